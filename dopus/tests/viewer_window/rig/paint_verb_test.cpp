// The paint verb in a live window on a rigged mesh: a batch begins, picks a
// bone, sets the brush, paints, undoes and ends; refusals name their line
// and end the batch (status 2, or 1 after an applied line); numbers that are
// not finite and lines of too many points are refused before anything is
// painted; ending with "draft" or "discard" puts the weights painting began
// from back.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/panels/display/motion_controls.h"
#include "tarnwick/panels/ids/weight_paint_ids.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/ray_pick.h"
#include "tarnwick/script/look_requests.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/paint_verb.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/look_pixels.h"
#include "viewer_window/tasks/paint_workers.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

std::vector<tarnwick::script::EditLine> batch(std::initializer_list<std::string> texts) {
    std::vector<tarnwick::script::EditLine> lines;
    int32_t n = 0;
    for (const std::string& text : texts) {
        tarnwick::script::EditLine l;
        l.line = ++n;
        l.text = text;
        std::istringstream words(text);
        for (std::string w; words >> w;) l.words.push_back(w);
        lines.push_back(std::move(l));
    }
    return lines;
}

std::string text_of(const platform::ControlAnswer& a) { return std::string(a.body.begin(), a.body.end()); }

const std::string kPaintForm =
    "paint begin [bone <name>] | bone <name> | brush ... | at x y z; ... [radius r] | look <id> x y; ... | "
    "fill x y z | fill look <id> x y | lock <bone> | unlock <bone> | undo | redo | end keep|draft|discard";
const std::string kBrush =
    "paint brush [draw|add|subtract|smooth|fill] [weight w] [strength s] [smoothing m] [radius <px>] "
    "[surface on|off] [mirror on|off]";

std::vector<SkinInfluence> skin_of(const Scene& s) { return {s.skin.begin(), s.skin.end()}; }
bool same_skin(const std::vector<SkinInfluence>& a, const std::vector<SkinInfluence>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SkinInfluence)) == 0;
}

struct Painted {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    fs::path model = dir.path() / "tetra.obj";
    HWND w = nullptr;
    ViewerState* s = nullptr;
    std::vector<SkinInfluence> bound;
    Painted() {
        write_tetrahedron_obj(model);
        w = window_showing(model);
        if (!w) return;
        s = viewer_state_of(w);
        if (!apply_rig_asset(s->scene, s->rig, two_bone_rig(s->scene))) s = nullptr;
        else bound = skin_of(s->scene);
    }
    ~Painted() {
        if (w) DestroyWindow(w);
    }
    platform::ControlAnswer run(std::initializer_list<std::string> texts) {
        const auto lines = batch(texts);
        return control_paint(*s, w, lines);
    }
    void begin() {
        ASSERT_EQ(run({"paint begin bone tip"}).status, 0u);
        ASSERT_TRUE(pump_until([&] { return take_ready_paint_surface(*s) != nullptr; }, 30000));
    }
};

TEST(PaintVerb, ABatchPaintsUndoesAndRefusesByLine) {
    Painted p;
    ASSERT_TRUE(p.s);
    ViewerState& s = *p.s;
    platform::ControlAnswer a = p.run({"paint at 0 0 0 radius 1"});
    EXPECT_EQ(a.status, 2u);
    EXPECT_EQ(text_of(a), "line 1: painting is not on; paint begin starts it\n");

    a = p.run({"paint begin bone tip"});
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(text_of(a), "painting tip\n");
    EXPECT_TRUE(s.weight_painting);
    ASSERT_TRUE(pump_until([&] { return take_ready_paint_surface(s) != nullptr; }, 30000));

    a = p.run({"paint brush draw weight 1 strength 1", "paint at -0.5 0 -0.3; 0.5 0 -0.3 radius 5", "paint undo",
               "paint undo"});
    EXPECT_EQ(a.status, 1u) << "partly applied";
    EXPECT_EQ(a.aux0, 3u);
    EXPECT_EQ(text_of(a),
              "painted tip: 3 vertices, the farthest 1.03 from its dab, stroke 1\n"
              "took back a stroke, 3 vertices\n"
              "line 4: nothing to undo\n");
    EXPECT_TRUE(same_skin(skin_of(s.scene), p.bound));

    a = p.run({"paint redo", "paint lock root", "paint bone root", "paint unlock root"});
    EXPECT_EQ(a.status, 0u) << text_of(a);
    EXPECT_EQ(text_of(a), "put back a stroke, 3 vertices\n");
    EXPECT_FALSE(same_skin(skin_of(s.scene), p.bound));
    EXPECT_EQ(s.painting.hand.bone, 0);
}

// A client's apply call checks each paint line once and runs the batch on
// what the checks read: every line paints with its own brush, points and
// radius, a dry run paints nothing, and a refused batch names each line.
TEST(PaintVerb, AnApplyCallRunsEachLineAsItsCheckReadIt) {
    Painted p;
    ASSERT_TRUE(p.s);
    p.begin();
    ViewerState& s = *p.s;
    Edited e = apply_batch(s, p.w, "paint brush draw weight 1 strength 1\npaint at -0.5 0 -0.3; 0.5 0 -0.3 radius 5\n", 1);
    EXPECT_EQ(e.status, 0u);
    EXPECT_EQ(e.text, "would apply 2 lines\n");
    EXPECT_TRUE(same_skin(skin_of(s.scene), p.bound));

    e = apply_batch(s, p.w, "paint at 0 0\npaint brush weight 2\npaint lock\n");
    EXPECT_EQ(e.status, 2u);
    EXPECT_EQ(e.text, "line 1: paint at x y z; x y z ... [radius r]\nline 2: " + kBrush + "\nline 3: paint lock <bone>\n");
    EXPECT_EQ(s.painting.painter.undo_depth(), 0u);

    e = apply_batch(s, p.w,
                    "paint brush draw weight 1 strength 1\npaint at -0.5 0 -0.3; 0.5 0 -0.3 radius 5\npaint undo\n"
                    "paint redo\npaint brush weight 0.5 radius 12\n");
    EXPECT_EQ(e.status, 0u) << e.text;
    EXPECT_EQ(e.text,
              "painted tip: 3 vertices, the farthest 1.03 from its dab, stroke 1\n"
              "took back a stroke, 3 vertices\n"
              "put back a stroke, 3 vertices\n");
    EXPECT_FALSE(same_skin(skin_of(s.scene), p.bound));
    EXPECT_EQ(s.painting.hand.brush.weight, 0.5f);
    EXPECT_EQ(s.painting.hand.brush.strength, 1.0f);
    EXPECT_EQ(s.painting.hand.brush.radius, 12.0f);
}

// A brush line sets the brush of the brush card, which the pointer paints
// with: "list paint" reads it back and the card's sliders show it, and what
// a later line leaves out stays as the card has it.
TEST(PaintVerb, ABrushLineSetsTheBrushTheCardShowsAndThePointerPaintsWith) {
    Painted p;
    ASSERT_TRUE(p.s);
    p.begin();
    ViewerState& s = *p.s;
    ASSERT_TRUE(s.display_panel.rc.brush_sliders[2]) << "the brush card is built";
    open_control_session(s.control, nullptr, {});
    struct Case {
        const char* line;
        const char* listed;
    };
    const Case cases[] = {
        {"paint brush subtract weight 0.25 strength 0.75 smoothing 0.3 radius 12 surface off mirror on",
         "brush subtract weight 0.25 strength 0.75 smoothing 0.3 radius 12px surface off mirror on\n"},
        {"paint brush weight 0.6",
         "brush subtract weight 0.6 strength 0.75 smoothing 0.3 radius 12px surface off mirror on\n"},
        {"paint brush draw radius 30 surface on mirror off",
         "brush draw weight 0.6 strength 0.75 smoothing 0.3 radius 30px surface on mirror off\n"},
    };
    for (const Case& c : cases) {
        const Edited e = apply_batch(s, p.w, std::string(c.line) + "\n");
        EXPECT_EQ(e.status, 0u) << c.line << ": " << e.text;
        const std::string listed = read_text(s, p.w, "list paint");
        EXPECT_NE(listed.find(c.listed), std::string::npos) << c.line << "\n" << listed;
    }
    EXPECT_EQ(s.display_panel.rc.brush_sliders[2]->value, 0.6f) << "the card's Weight slider";
    EXPECT_EQ(s.display_panel.rc.brush_sliders[0]->value, 30.0f) << "the card's Size slider";
}

// A stroke line paints with the brush the card shows: a slider set or a
// mode pressed on the card after the last brush line counts, as the same
// brush given on a brush line would.
TEST(PaintVerb, AStrokePaintsWithTheBrushTheCardShows) {
    Painted p;
    ASSERT_TRUE(p.s);
    p.begin();
    ViewerState& s = *p.s;
    ASSERT_TRUE(s.display_panel.rc.brush_sliders[2]) << "the brush card is built";
    const std::string brush = "paint brush draw weight 1 strength 1";
    const std::string stroke = "paint at -0.5 0 -0.3; 0.5 0 -0.3 radius 5";
    const auto painted = [&](const std::function<void()>& on_the_card, const std::string& line) {
        EXPECT_EQ(p.run({brush}).status, 0u);
        if (on_the_card) on_the_card();
        const auto lines = line.empty() ? batch({stroke}) : batch({line, stroke});
        const platform::ControlAnswer a = control_paint(s, p.w, lines);
        EXPECT_EQ(a.status, 0u) << text_of(a);
        const std::vector<SkinInfluence> skin = skin_of(s.scene);
        EXPECT_EQ(p.run({"paint undo"}).status, 0u);
        return skin;
    };
    const std::vector<SkinInfluence> plain = painted({}, "");
    EXPECT_FALSE(same_skin(plain, p.bound));
    struct Case {
        const char* what;
        std::function<void()> on_the_card;
        std::string line;  // the same brush as a brush line
    };
    const Case cases[] = {
        {"the Weight slider set to 0.25",
         [&] { ASSERT_TRUE(s.display_panel.set_control_value(weight_paint_ids::kWeight, 0.25f)); },
         "paint brush weight 0.25"},
        {"the Strength slider set to 0.3",
         [&] { ASSERT_TRUE(s.display_panel.set_control_value(weight_paint_ids::kStrength, 0.3f)); },
         "paint brush strength 0.3"},
        {"Subtract pressed",
         [&] { apply_panel_press(s, p.w, uint32_t(kBrushModeBase + int32_t(BrushMode::Subtract))); },
         "paint brush subtract"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<SkinInfluence> by_card = painted(c.on_the_card, "");
        EXPECT_FALSE(same_skin(by_card, plain)) << "the card's brush painted";
        EXPECT_TRUE(same_skin(by_card, painted({}, c.line)));
    }
}

// Every batch leaves the window to repaint, whether a line asked for it (a
// stroke, undo or redo) or none did, and a line's request in one batch does
// not stand for the next: the window is painted between them.
TEST(PaintVerb, EveryBatchLeavesTheWindowToRepaint) {
    Painted p;
    ASSERT_TRUE(p.s);
    p.begin();
    const std::initializer_list<std::string> batches[] = {
        {"paint brush draw weight 1 strength 1", "paint at -0.5 0 -0.3; 0.5 0 -0.3 radius 5"},
        {"paint brush weight 0.5"},
        {"paint undo"},
        {"paint lock root"},
        {"paint redo", "paint unlock root"},
        {"paint at 40 40 40 radius 0.01"},
        {"paint bone root"},
    };
    for (const auto& lines : batches) {
        SCOPED_TRACE(*lines.begin());
        ASSERT_TRUE(ValidateRect(p.w, nullptr));
        ASSERT_FALSE(GetUpdateRect(p.w, nullptr, FALSE));
        const platform::ControlAnswer a = p.run(lines);
        EXPECT_EQ(a.status, 0u) << text_of(a);
        EXPECT_TRUE(GetUpdateRect(p.w, nullptr, FALSE));
    }
}

TEST(PaintVerb, NumbersThatAreNotFiniteAndTooManyPointsAreRefusedUnpainted) {
    Painted p;
    ASSERT_TRUE(p.s);
    p.begin();
    std::string many = "paint at";
    for (int i = 0; i < 4097; ++i) many += " 0 0 0;";
    struct Case {
        std::string line, answer;
    };
    const Case cases[] = {
        {"paint brush weight nan", "line 1: " + kBrush + "\n"},
        {"paint brush strength inf", "line 1: " + kBrush + "\n"},
        {"paint brush radius -inf", "line 1: " + kBrush + "\n"},
        {"paint at 0 0 0 radius nan", "line 1: radius is a size in world units, last on the line\n"},
        {"paint at 0 nan 0 radius 1", "line 1: paint at x y z; x y z ... [radius r]\n"},
        {many, "line 1: paint: a line paints at most 4096 points\n"},
        {"paint at 0 0 radius 1", "line 1: paint at x y z; x y z ... [radius r]\n"},
        {"paint bone nobody", "line 1: no bone is called nobody; list bones names them\n"},
        {"paint end later", "line 1: paint end keep|draft|discard\n"},
    };
    for (const Case& c : cases) {
        const auto lines = batch({c.line});
        const platform::ControlAnswer a = control_paint(*p.s, p.w, lines);
        EXPECT_EQ(a.status, 2u) << c.answer;
        EXPECT_EQ(text_of(a), c.answer);
    }
    EXPECT_TRUE(same_skin(skin_of(p.s->scene), p.bound));
    EXPECT_EQ(p.s->painting.painter.undo_depth(), 0u);
}

TEST(PaintVerb, EndingWithDraftOrDiscardPutsTheOldWeightsBack) {
    for (const char* end : {"draft", "discard"}) {
        SCOPED_TRACE(end);
        Painted p;
        ASSERT_TRUE(p.s);
        p.begin();
        const platform::ControlAnswer a =
            p.run({"paint brush weight 1 strength 1", "paint at -0.5 0 -0.3 radius 5", std::string("paint end ") + end});
        ASSERT_EQ(a.status, 0u) << text_of(a);
        EXPECT_FALSE(p.s->weight_painting);
        EXPECT_TRUE(same_skin(skin_of(p.s->scene), p.bound));
        ASSERT_TRUE(writes_settled());
        const bool kept = fs::exists(p.profile.roaming() / rig_record_name(p.model.wstring(), RigFile::Draft));
        EXPECT_EQ(kept, std::string(end) == "draft") << "a discard writes back the draft held at the start: none";
    }
}


// Dabs given as pixels of a kept look: cast through the look's camera onto
// the model; a look that is not kept, a bad id and a bad pixel list are
// refused before anything is painted.
TEST(PaintVerb, PixelsOfAKeptLookPaintWhereTheyMeetTheModel) {
    Painted p;
    ASSERT_TRUE(p.s);
    p.begin();
    ViewerState& s = *p.s;
    open_control_session(s.control, nullptr, {});
    tarnwick::script::KeptLook look;
    look.id = 7;
    look.camera = view_camera_for(s, 64, 64);
    look.picture_width = look.frame_width = 64;
    look.picture_height = look.frame_height = 64;
    tarnwick::script::keep_look(s.control->kept_looks, look);
    struct Case {
        std::string line, answer;
    };
    const Case refused[] = {
        {"paint look 0 10 20", "line 1: a look is named by its id\n"},
        {"paint look x 10 20", "line 1: a look is named by its id\n"},
        {"paint look 7 10", "line 1: paint look <id> x y; x y ...\n"},
        {"paint look 7 10 20; 30", "line 1: paint look <id> x y; x y ...\n"},
        {"paint look 7 10 nan", "line 1: paint look <id> x y; x y ...\n"},
        {"paint fill look 7 10", "line 1: paint fill look <id> x y\n"},
        {"paint fill look 7 10 20 30 40", "line 1: paint fill look takes one pixel\n"},
        {"paint look 9 10 20", "line 1: no look 9 is kept\n"},
        // Each pixel must meet the model: the corner is background, and a
        // pixel on the model does not paint while another of the line
        // meets nothing.
        {"paint look 7 0 0", "line 1: nothing is under 0 0 in look 7\n"},
        {"paint look 7 32 32; 0 0", "line 1: nothing is under 0 0 in look 7\n"},
        {"paint fill look 7 64 10", "line 1: the pixel lies outside look 7\n"},
        {"paint look 7 -1 10", "line 1: the pixel lies outside look 7\n"},
    };
    for (const Case& c : refused) {
        const auto lines = batch({c.line});
        const platform::ControlAnswer a = control_paint(s, p.w, lines);
        EXPECT_EQ(a.status, 2u) << c.line;
        EXPECT_EQ(text_of(a), c.answer) << c.line;
    }
    EXPECT_TRUE(same_skin(skin_of(s.scene), p.bound));
    EXPECT_EQ(s.painting.painter.undo_depth(), 0u);

    // The middle of the look meets the framed model; a "radius" ends the
    // pixels.
    const platform::ControlAnswer a = p.run({"paint brush weight 1 strength 1 radius 400", "paint look 7 32 32 radius 5"});
    ASSERT_EQ(a.status, 0u) << text_of(a);
    EXPECT_EQ(text_of(a).rfind("painted tip: ", 0), 0u) << text_of(a);
    EXPECT_FALSE(same_skin(skin_of(s.scene), p.bound));
    EXPECT_EQ(s.painting.painter.undo_depth(), 1u);
}

// A pixel of a look stands for the point of the model at rest under it: with
// the model's node moved 0.1 along x, the point under the look's middle is
// the hit there less the move; a contact sheet holds no such point.
TEST(PaintVerb, APixelOfALookIsThePointAtRestUnderIt) {
    Painted p;
    ASSERT_TRUE(p.s);
    ViewerState& s = *p.s;
    if (s.scene.nodes.empty()) {
        SceneNode whole;
        whole.triangle_count = uint32_t(s.scene.indices.size() / 3);
        s.scene.nodes.push_back(whole);
    }
    open_control_session(s.control, nullptr, {});
    tarnwick::script::KeptLook look;
    look.id = 7;
    look.camera = view_camera_for(s, 64, 64);
    look.picture_width = look.frame_width = 64;
    look.picture_height = look.frame_height = 64;
    tarnwick::script::keep_look(s.control->kept_looks, look);
    s.scene.nodes[0].pending_transform.m[12] += 0.1f;
    PickHit hit;
    ASSERT_TRUE(pick_scene(s.scene, camera_ray_through_pixel(look.camera, 64, 64, 32.5f, 32.5f), hit));
    Vec3 rest;
    std::string error;
    ASSERT_TRUE(rest_point_under_look_pixel(s.control.get(), s.scene, LookPixel{7, 32, 32}, rest, error)) << error;
    EXPECT_NEAR(rest.x, hit.point.x - 0.1f, 1e-4f);
    EXPECT_NEAR(rest.y, hit.point.y, 1e-4f);
    EXPECT_NEAR(rest.z, hit.point.z, 1e-4f);

    look.id = 8;
    look.contact_sheet = true;
    tarnwick::script::keep_look(s.control->kept_looks, look);
    EXPECT_FALSE(rest_point_under_look_pixel(s.control.get(), s.scene, LookPixel{8, 32, 32}, rest, error));
    EXPECT_EQ(error, "look 8 is a contact sheet");
}

// Each line's check, as the batch makes it before anything paints: the
// forms, the ranges, the bones, and the number groups with their ";".
TEST(PaintVerb, EachLineIsCheckedAsItsFormSays) {
    Painted p;
    ASSERT_TRUE(p.s);
    const std::string at_form = "paint at x y z; x y z ... [radius r]";
    const std::string radius = "radius is a size in world units, last on the line";
    struct Case {
        std::string line, refusal;  // empty: sound
    };
    const Case cases[] = {
        {"paint", kPaintForm},
        {"paint stroke", kPaintForm},
        {"paint undo now", kPaintForm},
        {"paint begin", ""},
        {"paint begin bone tip", ""},
        {"paint begin bone 0", ""},
        {"paint begin tip", kPaintForm},
        {"paint begin bone nobody", "no bone is called nobody; list bones names them"},
        {"paint lock", "paint lock <bone>"},
        {"paint unlock root tip", "paint unlock <bone>"},
        {"paint bone root", ""},
        {"paint end save", "paint end keep|draft|discard"},
        {"paint end keep", ""},
        {"paint redo", ""},
        {"paint brush", ""},
        {"paint brush subtract radius 12 mirror on", ""},
        {"paint brush weight 1.5", kBrush},
        {"paint brush weight -0.1", kBrush},
        {"paint brush smoothing 1 strength 0 weight 0.5 surface off", ""},
        {"paint brush radius", kBrush},
        {"paint brush radius 0", kBrush},
        {"paint brush mirror maybe", kBrush},
        {"paint brush size 4", kBrush},
        {"paint at 0 1 0; 0 1.1 0 radius 0.1", ""},
        {"paint at 0 1 0 0 1.1 0", ""},
        {"paint at 0 1 0 radius 0.1 extra", radius},
        {"paint at 0 1 0 radius 0", radius},
        {"paint at 0 1 0 radius", radius},
        {"paint at 0 1", at_form},
        {"paint at 0 1 0 ;", at_form},
        {"paint at 0 1; 0", at_form},
        {"paint at 0 1 0x", at_form},
        {"paint at 0 inf 0", at_form},
        {"paint at radius 1", at_form},
        {"paint fill 0 1 0", ""},
        {"paint fill 0 1 0; 0 2 0", "paint fill takes one point"},
        {"paint fill 0 1", "paint fill x y z"},
        {"paint look 0 10 20", "a look is named by its id"},
        {"paint look 3 10 20; 30 40", ""},
        {"paint look 3 10 20 radius 5", ""},
        {"paint look 3 1e30 20", "paint look <id> x y; x y ..."},
        {"paint fill look 3 10 20 30 40", "paint fill look takes one pixel"},
        {"paint fill look 3 10 20", ""},
    };
    for (const Case& c : cases) {
        const auto lines = batch({c.line});
        EXPECT_EQ(check_paint_line(*p.s, lines[0]), c.refusal) << c.line;
    }
}

TEST(PaintVerb, ABatchWithRefusedLinesPaintsNothingAndNamesEachOne) {
    Painted p;
    ASSERT_TRUE(p.s);
    p.begin();
    const platform::ControlAnswer a =
        p.run({"paint brush weight 1 strength 0.25", "paint at 0 0 0 radius 5", "paint brush weight 2", "paint lock"});
    EXPECT_EQ(a.status, 2u);
    EXPECT_EQ(text_of(a), "line 3: " + kBrush + "\nline 4: paint lock <bone>\n");
    EXPECT_TRUE(same_skin(skin_of(p.s->scene), p.bound));
    EXPECT_EQ(p.s->painting.painter.undo_depth(), 0u);
    EXPECT_NE(p.s->painting.hand.brush.strength, 0.25f) << "the first line did not run either";

    // A model without a skeleton has no skin to paint.
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    const auto begin = batch({"paint begin", "paint bone root"});
    EXPECT_EQ(check_paint_line(v.s, begin[0]), "the model has no skin to paint");
    EXPECT_EQ(check_paint_line(v.s, begin[1]), "the model has no skeleton");
}

TEST(PaintVerb, NumberGroups) {
    struct Case {
        std::vector<std::string> words;
        size_t n;
        bool read;
        size_t groups;
    };
    const Case cases[] = {
        {{"1", "2", "3"}, 3, true, 1},
        {{"1", "2", "3;", "4", "5", "6"}, 3, true, 2},
        {{"1", "2", "3", "4", "5", "6"}, 3, true, 2},
        {{"1", "2;", "3"}, 3, false, 0},          // closed early
        {{"1", "2", "3", ";"}, 3, false, 0},      // a ";" of its own after a full group
        {{"1", "2"}, 3, false, 0},                // left open
        {{}, 3, false, 0},                        // none
        {{"radius", "1", "2", "3"}, 3, false, 0}, // the list ends at once
        {{"1", "2", "radius", "3"}, 2, true, 1},
        {{"1", "nan"}, 2, false, 0},
        {{"1", "2abc"}, 2, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"paint", "at"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::vector<std::vector<float>> groups;
        EXPECT_EQ(parse_number_groups(words, 2, c.n, groups), c.read) << ::testing::PrintToString(c.words);
        if (c.read) { EXPECT_EQ(groups.size(), c.groups) << ::testing::PrintToString(c.words); }
    }
}

}  // namespace
