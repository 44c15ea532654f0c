// Painting weights with the pointer in a live window on a rigged
// tetrahedron: Ctrl over the model chooses the bone weighing most there, a
// press-drag-release is one stroke (one undo step, the draft written after
// it), Shift takes weight away, a press off the model is no stroke, and the
// brush circle follows the pointer only over the model and goes when the
// pointer leaves the window; Ctrl+wheel sizes the brush instead of zooming.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/motion_controls.h"
#include "tarnwick/viewer/state_record.h"
#include "tarnwick/viewer/window.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/tasks/paint_workers.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

LPARAM at(int32_t x, int32_t y) { return MAKELPARAM(x, y); }

// The pixel of the weight view that shows the model nearest where the
// model's first vertex is drawn, and the first on the middle row left of
// the middle that shows nothing.
bool model_pixels(const WeightView& view, POINT& on, POINT& off) {
    float vx = 0, vy = 0;
    if (view.posed.empty() || !project_to_pixel(view.camera, view.width, view.height, view.posed[0], vx, vy))
        return false;
    bool found_on = false;
    float best = -1;
    auto model = [&](int32_t x, int32_t y) { return view.triangle[size_t(y) * view.width + size_t(x)] != 0; };
    for (int32_t y = 0; y < int32_t(view.height); ++y)
        for (int32_t x = 0; x < int32_t(view.width); ++x) {
            if (!model(x, y)) continue;
            const float d = (float(x) - vx) * (float(x) - vx) + (float(y) - vy) * (float(y) - vy);
            if (best < 0 || d < best) best = d, on = {LONG(x), LONG(y)}, found_on = true;
        }
    const int32_t cx = int32_t(view.width) / 2, cy = int32_t(view.height) / 2;
    for (int32_t x = cx; x >= 0; --x)
        if (!model(x, cy)) {
            off = {LONG(x - 10 > 0 ? x - 10 : x), LONG(cy)};
            return found_on && !model(off.x, off.y);
        }
    return false;
}

float weight_of(const Scene& scene, uint32_t vertex, uint16_t bone) {
    const SkinInfluence& in = scene.skin[vertex];
    float w = 0;
    for (size_t k = 0; k < 4; ++k)
        if (in.bones[k] == bone) w += in.weights[k];
    return w;
}

TEST(WeightPaintPointer, PressDragAndReleasePaintOneStroke) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir.path() / "tetra.obj";
    write_tetrahedron_obj(model);
    HWND w = make_viewer_window(0, 800, 600);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }));
    ASSERT_TRUE(open_file(s, w, model.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model && !s.file_path.empty(); }, 60000));
    ASSERT_TRUE(apply_rig_asset(s.scene, s.rig, two_bone_rig(s.scene)));
    s.rig.paint_bone = -1;
    ASSERT_TRUE(enter_weight_paint(s, w));
    ASSERT_EQ(s.painting.hand.bone, -1);
    ASSERT_TRUE(pump_until([&] { return take_ready_paint_surface(s) && s.paint_workers->latest(); }, 30000));
    const std::shared_ptr<const WeightView> view = s.paint_workers->latest();
    POINT on{}, off{};
    ASSERT_TRUE(model_pixels(*view, on, off));
    uint32_t vertex = 0;
    Vec3 point;
    ASSERT_TRUE(brush_hit(s, float(on.x), float(on.y), vertex, point));

    // The circle shows over the model and goes off it; the brush card reads
    // the influences under it meanwhile.
    SendMessageW(w, WM_MOUSEMOVE, 0, at(on.x, on.y));
    EXPECT_TRUE(s.painting.cursor_shown);
    ASSERT_NE(s.display_panel.rc.brush_note, nullptr);
    EXPECT_EQ(s.display_panel.rc.brush_note->text, brush_readout(s, vertex));
    EXPECT_FALSE(s.display_panel.rc.brush_note->text.empty());
    SendMessageW(w, WM_MOUSEMOVE, 0, at(off.x, off.y));
    EXPECT_FALSE(s.painting.cursor_shown);
    EXPECT_TRUE(s.display_panel.rc.brush_note->text.empty()) << "off the model";
    // It goes as well when the pointer leaves the window over the model.
    SendMessageW(w, WM_MOUSEMOVE, 0, at(on.x, on.y));
    ASSERT_TRUE(s.painting.cursor_shown);
    SendMessageW(w, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(s.painting.cursor_shown) << "the pointer left the window";

    // Ctrl chooses the bone that weighs most under the pointer; no stroke.
    const uint16_t heaviest = weight_of(s.scene, vertex, 1) > weight_of(s.scene, vertex, 0) ? 1 : 0;
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, at(on.x, on.y));
    EXPECT_NE(s.pane_drag, int32_t(Drag_Brush));
    SendMessageW(w, WM_LBUTTONUP, 0, at(on.x, on.y));
    EXPECT_EQ(s.painting.hand.bone, int32_t(heaviest));
    EXPECT_EQ(s.painting.painter.undo_depth(), 0u);

    // A stroke of the other bone at full weight: one undo step, the draft.
    const uint16_t painted = heaviest == 1 ? 0 : 1;
    ASSERT_TRUE(apply_panel_action(s, w, kBonePickBase + painted)) << "the bone list's row";
    EXPECT_EQ(s.painting.hand.bone, int32_t(painted));
    // The brush card's Size, Strength and Weight, drawing.
    for (const auto* slider : s.display_panel.rc.brush_sliders) ASSERT_NE(slider, nullptr);
    s.display_panel.rc.brush_sliders[0]->value = 200;  // pixels: most of the small model
    s.display_panel.rc.brush_sliders[1]->value = 1;
    s.display_panel.rc.brush_sliders[2]->value = 1;
    ASSERT_EQ(pointer_brush(s).mode, BrushMode::Draw);
    const float before = weight_of(s.scene, vertex, painted);
    // The state query's skin value moves with every stroke.
    const auto skin_value = [&] {
        ViewerStateRecord r = blank_state_record();
        EXPECT_EQ(send_viewer_request(w, kStateQueryMessage, 0, &r), 1);
        return state_field<uint64_t>(r, state_record::kSkinDigest);
    };
    const uint64_t skin_before = skin_value();
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(on.x, on.y));
    ASSERT_EQ(s.pane_drag, int32_t(Drag_Brush));
    EXPECT_TRUE(s.painting.painter.stroke_active());
    SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, at(on.x + 2, on.y + 1));
    EXPECT_EQ(s.painting.painter.undo_depth(), 0u) << "the stroke is open until the release";
    SendMessageW(w, WM_LBUTTONUP, 0, at(on.x + 2, on.y + 1));
    EXPECT_EQ(s.pane_drag, int32_t(Drag_None));
    EXPECT_EQ(s.painting.painter.undo_depth(), 1u);
    const float raised = weight_of(s.scene, vertex, painted);
    EXPECT_GT(raised, before);
    EXPECT_TRUE(s.painting.draft) << "the stroke wrote the draft";
    EXPECT_GT(skin_value(), skin_before) << "the stroke changed the skin";

    // Shift takes weight away from the same bone.
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(on.x, on.y));
    SendMessageW(w, WM_LBUTTONUP, 0, at(on.x, on.y));
    EXPECT_EQ(s.painting.painter.undo_depth(), 2u);
    EXPECT_LT(weight_of(s.scene, vertex, painted), raised);

    // Off the model a press is the view's, not the brush's.
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(off.x, off.y));
    EXPECT_NE(s.pane_drag, int32_t(Drag_Brush));
    SendMessageW(w, WM_LBUTTONUP, 0, at(off.x, off.y));
    EXPECT_EQ(s.painting.painter.undo_depth(), 2u);

    ASSERT_TRUE(undo_paint_stroke(s));
    EXPECT_FLOAT_EQ(weight_of(s.scene, vertex, painted), raised);
    EXPECT_TRUE(leave_weight_painting(s));
    EXPECT_FALSE(s.painting.cursor_shown);

    // The readout's text: bones of the model only, weights in whole percent.
    ASSERT_EQ(s.scene.bones.size(), 2u);
    const std::u16string a = utf8_to_utf16(s.scene.bones[0].name), b = utf8_to_utf16(s.scene.bones[1].name);
    const struct {
        SkinInfluence in;
        std::u16string want;
    } readouts[] = {
        {{{0, 1, 0, 0}, {0.75f, 0.25f, 0, 0}}, a + u" 75%  \u00b7  " + b + u" 25%"},
        {{{1, 0, 0, 0}, {1, 0, 0, 0}}, b + u" 100%"},
        {{{7, 0, 0, 0}, {0.5f, 0.5f, 0, 0}}, a + u" 50%"},  // bone 7 is not the model's
        {{{0, 1, 0, 0}, {0.333f, 0.667f, 0, 0}}, b + u" 67%  \u00b7  " + a + u" 33%"},  // heaviest first
        {{{0, 0, 0, 0}, {0, 0, 0, 0}}, u""},
    };
    std::vector<SkinInfluence> skin(s.scene.skin.begin(), s.scene.skin.end());
    for (const auto& c : readouts) {
        skin[0] = c.in;
        s.scene.skin = SharedVec<SkinInfluence>(skin);
        EXPECT_EQ(brush_readout(s, 0), c.want);
    }
    EXPECT_EQ(brush_readout(s, uint32_t(skin.size())), u"") << "past the skin";
    DestroyWindow(w);
    ASSERT_TRUE(writes_settled());
}

// While painting, Ctrl+wheel over the model sizes the brush by 1.15 a
// notch within the Size slider's range, and the card's value follows; the
// view does not zoom. Without Ctrl the wheel zooms and the brush stays.
TEST(WeightPaintPointer, CtrlWheelSizesTheBrushAndLeavesTheViewAlone) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir.path() / "tetra.obj";
    write_tetrahedron_obj(model);
    HWND w = make_viewer_window(0, 800, 600);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }));
    ASSERT_TRUE(open_file(s, w, model.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model && !s.file_path.empty(); }, 60000));
    ASSERT_TRUE(apply_rig_asset(s.scene, s.rig, two_bone_rig(s.scene)));
    ASSERT_TRUE(enter_weight_paint(s, w));
    ASSERT_TRUE(pump_until([&] { return take_ready_paint_surface(s) && s.paint_workers->latest(); }, 30000));
    POINT on{}, off{};
    ASSERT_TRUE(model_pixels(*s.paint_workers->latest(), on, off));
    ClientToScreen(w, &on);
    auto* size = s.display_panel.rc.brush_sliders[0];
    const auto* shown = s.display_panel.rc.brush_values[0];
    ASSERT_TRUE(size && shown);
    ASSERT_EQ(size->minimum, 4.0f);
    ASSERT_EQ(size->maximum, 200.0f);
    const float zoom = s.view_cameras.orbit_target.zoom;
    struct Case {
        float from;
        int16_t delta;
        float to;
    };
    const Case cases[] = {
        {40, 120, 46},
        {40, -240, 40 / (1.15f * 1.15f)},
        {40, 40, 46},    // part of a notch still steps once
        {40, -40, 40 / 1.15f},
        {190, 120, 200}, // held at the top
        {200, 120, 200},
        {4.2f, -120, 4}, // and at the bottom
    };
    for (const Case& c : cases) {
        size->value = c.from;
        SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WORD(c.delta)), MAKELPARAM(on.x, on.y));
        EXPECT_NEAR(size->value, c.to, 1e-3f) << c.from << " " << c.delta;
        EXPECT_EQ(pointer_brush(s).radius, size->value) << "the brush paints with the size";
        EXPECT_EQ(shown->label, size->format(size->value)) << "the card shows the size";
        EXPECT_EQ(s.view_cameras.orbit_target.zoom, zoom) << "the view did not zoom";
    }
    size->value = 40;
    SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(120)), MAKELPARAM(on.x, on.y));
    EXPECT_EQ(size->value, 40.0f);
    EXPECT_NE(s.view_cameras.orbit_target.zoom, zoom) << "without Ctrl the wheel zooms";
    EXPECT_TRUE(leave_weight_painting(s));
    DestroyWindow(w);
    ASSERT_TRUE(writes_settled());
}

// The weights a readout names, in the order it names them.
std::vector<int> percents_of(const std::u16string& text) {
    std::vector<int> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        size_t b = i;
        while (b > 0 && text[b - 1] >= u'0' && text[b - 1] <= u'9') --b;
        out.push_back(std::stoi(std::string(text.begin() + ptrdiff_t(b), text.begin() + ptrdiff_t(i))));
    }
    return out;
}

// An imported walker keeps its file's slot order, which need not put the
// heaviest bone first; the readout under the brush names the bones from the
// heaviest down all the same, wherever the pointer rests on the model.
TEST(WeightPaintPointer, TheReadoutNamesTheHeaviestBoneFirstOnAnImportedSkin) {
    const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    const fs::path walker = dir.empty() ? fs::path() : dir / "CesiumMan" / "glTF_Binary" / "CesiumMan.glb";
    if (walker.empty() || !fs::exists(walker)) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = make_viewer_window(0, 800, 600);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }));
    ASSERT_TRUE(open_file(s, w, walker.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model && !s.file_path.empty(); }, 60000));
    ASSERT_FALSE(s.scene.bones.empty());
    ASSERT_TRUE(enter_weight_paint(s, w));
    ASSERT_TRUE(pump_until([&] { return take_ready_paint_surface(s) && s.paint_workers->latest(); }, 30000));
    const std::shared_ptr<const WeightView> view = s.paint_workers->latest();

    size_t read = 0, unsorted_slots = 0;
    for (uint32_t y = 4; y < view->height; y += 6)
        for (uint32_t x = 4; x < view->width; x += 6) {
            if (view->triangle[size_t(y) * view->width + x] == 0) continue;
            uint32_t vertex = 0;
            Vec3 point;
            if (!brush_hit(s, float(x), float(y), vertex, point) || vertex >= s.scene.skin.size()) continue;
            const SkinInfluence& in = s.scene.skin[vertex];
            for (size_t k = 1; k < 4; ++k)
                if (in.weights[k] > in.weights[k - 1] + 0.01f) ++unsorted_slots;
            SendMessageW(w, WM_MOUSEMOVE, 0, at(int32_t(x), int32_t(y)));
            ASSERT_NE(s.display_panel.rc.brush_note, nullptr);
            const std::u16string text = s.display_panel.rc.brush_note->text;
            const std::vector<int> percents = percents_of(text);
            ++read;
            for (size_t k = 1; k < percents.size(); ++k)
                ASSERT_GE(percents[k - 1], percents[k]) << "at " << x << ", " << y << ": " << utf16_to_utf8(text);
        }
    EXPECT_GT(read, 50u) << "the pointer rested on the model";
    EXPECT_GT(unsorted_slots, 0u) << "the walker's file holds slots lighter before heavier";
    EXPECT_TRUE(leave_weight_painting(s));
    DestroyWindow(w);
    ASSERT_TRUE(writes_settled());
}

}  // namespace

// The influences under the brush: each bone of the model with its weight in
// whole percent, heaviest first; influences of no weight or of a bone the
// model lacks are left out.
TEST(WeightPaintPointer, TheBrushReadsTheInfluencesOfAVertex) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.scene = rigged_tetrahedron();
    auto& skin = s.scene.skin.write();
    skin[0] = SkinInfluence{{0, 1, 0, 0}, {0.76f, 0.24f, 0, 0}};
    skin[1] = SkinInfluence{{1, 7, 0, 0}, {0.5f, 0.5f, 0, 0}};
    skin[2] = SkinInfluence{{0, 0, 0, 0}, {0, 0, 0, 0}};
    const struct {
        uint32_t vertex;
        std::u16string text;
    } cases[] = {
        {0, u"root 76%  \u00b7  tip 24%"},
        {1, u"tip 50%"},
        {2, u""},
        {3, u"tip 100%"},
        {4, u""},
    };
    for (const auto& c : cases) EXPECT_EQ(brush_readout(s, c.vertex), c.text) << c.vertex;
    DestroyWindow(w);
}
