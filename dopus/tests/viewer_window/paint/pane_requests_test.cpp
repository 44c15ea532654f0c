// What the model pane asks of the render helper and shows of its answer,
// through the real helper on a real model: a hover of the orbit-centre pick
// asks for the hovered pixel and the helper's answer marks the point; a
// picked spot light with a pattern of its own projects it; the pixel look
// draws the pane small and shows it blown up in blocks.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/panels/ids/presentation_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/scene/ray_pick.h"
#include "tarnwick/script/node_refs.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/pane_menu/pane_menu.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/scene_edits/light_edits.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/verbs/control_edit.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::client_pixels;
using tarnwick::dopus::testing::pump_until;
using tarnwick::dopus::testing::send_move;
using tarnwick::dopus::testing::duck;
using tarnwick::dopus::testing::settled_frame_after;
using tarnwick::dopus::testing::window_showing;

#ifdef TW_RENDER_EXE
constexpr int32_t kFrameMs = 100000;  // a cold helper on a software device under wine

// A window showing the duck, its first frame landed; null when the sample
// or the window is missing.
struct DuckWindow {
    HWND w = nullptr;
    ViewerState* s = nullptr;
    DuckWindow() {
        SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
        const std::filesystem::path file = duck();
        if (file.empty()) return;
        w = window_showing(file, kFrameMs, 400, 300);
        if (w) s = viewer_state_of(w);
    }
    ~DuckWindow() {
        if (w) DestroyWindow(w);
    }
};

// The pane once the helper has nothing more to draw for the view as it is.
bool settle(ViewerState& s, HWND w) {
    InvalidateRect(w, nullptr, FALSE);
    const auto before = s.shown_frame;
    pump_until([] { return false; }, 300);
    if (s.pane_renderer && !s.pane_renderer->busy() && !s.pane_renderer->has_result() && s.shown_frame &&
        s.pane_frame.requested_key == s.pane_frame.shown_key && !s.pane_frame.refine_pending)
        return true;
    return settled_frame_after(s, before, kFrameMs) != nullptr;
}

// A pane point the model covers, nearest the pane's centre, and the model
// point the window's own ray finds there.
bool point_on_model(ViewerState& s, HWND w, int32_t& x, int32_t& y, Vec3& hit) {
    uint32_t pw = 0, ph = 0;
    pane_size(w, pw, ph);
    const Camera camera = view_camera_for(s, pw, ph);
    for (int32_t r = 0; r < int32_t(ph) / 2; r += 4)
        for (int32_t dy : {-r, r})
            for (int32_t dx : {-r, 0, r}) {
                x = int32_t(pw) / 2 + dx, y = int32_t(ph) / 2 + dy;
                if (ray_hit_point(s.scene, camera_ray_through_pixel(camera, pw, ph, float(x), float(y)), hit))
                    return true;
            }
    return false;
}

uint32_t pixel_word(int32_t x, int32_t y) { return uint32_t(x + 1) | (uint32_t(y + 1) << 16); }

// Rows that show something besides the background, and of them the ones
// equal to the row above: a picture blown up from fewer rows repeats them.
struct RowRepeats {
    size_t rows = 0, repeated = 0;
};

RowRepeats row_repeats(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height) {
    RowRepeats r;
    if (bgra.size() != size_t(width) * height * 4 || width == 0) return r;
    const auto* px = reinterpret_cast<const uint32_t*>(bgra.data());
    const uint32_t background = px[0];
    for (uint32_t y = 1; y < height; ++y) {
        const uint32_t* row = px + size_t(y) * width;
        bool content = false;
        for (uint32_t x = 0; x < width && !content; ++x) content = row[x] != background;
        if (!content) continue;
        ++r.rows;
        if (std::equal(row, row + width, row - width)) ++r.repeated;
    }
    return r;
}

platform::ControlAnswer apply_line(ViewerState& s, HWND w, const std::string& line) {
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Apply;
    r.text = line;
    return control_edit(s, w, r);
}

}  // namespace

// The orbit-centre pick's hover: each hovered pixel is asked of the helper
// with the frame (another key than the still's), the answer for the pixel
// still hovered marks the model point under it, and a pixel off the model
// takes the mark away.
TEST(PaneRequests, AHoverOfTheOrbitCentrePickIsAnsweredByTheHelper) {
    tw_test::Profile profile;
    DuckWindow d;
    if (duck().empty()) GTEST_SKIP() << "draco's samples are not at hand";
    ASSERT_TRUE(d.w);
    ViewerState& s = *d.s;
    HWND w = d.w;
    ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
    EXPECT_EQ(s.pane_frame.last_settings.pick_pixel, 0u) << "nothing hovered, nothing picked";
    const uint64_t still_key = s.pane_frame.shown_key;

    apply_panel_press(s, w, toolbar_ids::kOrbitCentre);
    ASSERT_TRUE(s.handles.pick_pivot);
    int32_t x = 0, y = 0;
    Vec3 ray_hit;
    ASSERT_TRUE(point_on_model(s, w, x, y, ray_hit)) << "no point of the pane shows the model";
    int32_t cw = 0, ch = 0;
    const std::vector<uint8_t> unmarked = client_pixels(w, cw, ch);
    send_move(w, 0, x, y);
    ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
    EXPECT_EQ(s.pane_frame.last_settings.pick_pixel, pixel_word(x, y));
    EXPECT_NE(s.pane_frame.shown_key, still_key) << "the hovered frame keys like the still";
    const PivotHover& h = s.pointer.pivot_hover;
    EXPECT_EQ(h.answered, pixel_word(x, y)) << "the helper's answer was not taken";
    EXPECT_TRUE(h.hit);
    // The helper's point is the one the window's ray finds, within the
    // model's size.
    const float gap = std::sqrt((h.point.x - ray_hit.x) * (h.point.x - ray_hit.x) +
                                (h.point.y - ray_hit.y) * (h.point.y - ray_hit.y) +
                                (h.point.z - ray_hit.z) * (h.point.z - ray_hit.z));
    const Vec3 size{s.scene.bounds.max_x - s.scene.bounds.min_x, s.scene.bounds.max_y - s.scene.bounds.min_y,
                    s.scene.bounds.max_z - s.scene.bounds.min_z};
    EXPECT_LT(gap, 0.05f * std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z));
    const float normal = std::sqrt(h.normal.x * h.normal.x + h.normal.y * h.normal.y + h.normal.z * h.normal.z);
    EXPECT_NEAR(normal, 1.0f, 0.05f) << "no surface normal came with the answer";
    // The marker shows where the click will land.
    const RECT marker = hover_marker_rect(s);
    ASSERT_FALSE(IsRectEmpty(&marker));
    const std::vector<uint8_t> marked = client_pixels(w, cw, ch);
    size_t changed = 0;
    for (LONG my = std::max<LONG>(marker.top, 0); my < std::min<LONG>(marker.bottom, ch); ++my)
        for (LONG mx = std::max<LONG>(marker.left, 0); mx < std::min<LONG>(marker.right, cw); ++mx)
            if (const size_t at = (size_t(my) * size_t(cw) + size_t(mx)) * 4;
                at + 4 <= marked.size() && std::memcmp(&marked[at], &unmarked[at], 4) != 0)
                ++changed;
    EXPECT_GT(changed, 20u) << "no marker shows at the hovered point";

    // Another pixel of the model is another request.
    const uint64_t first_key = s.pane_frame.shown_key;
    send_move(w, 0, x + 2, y);
    ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
    EXPECT_EQ(s.pane_frame.last_settings.pick_pixel, pixel_word(x + 2, y));
    EXPECT_NE(s.pane_frame.shown_key, first_key);

    // Off the model the answer names nothing and the marker goes.
    send_move(w, 0, 2, 2);
    ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
    EXPECT_EQ(s.pane_frame.last_settings.pick_pixel, pixel_word(2, 2));
    EXPECT_FALSE(s.pointer.pivot_hover.hit);
    const RECT gone = hover_marker_rect(s);
    EXPECT_TRUE(IsRectEmpty(&gone));

    // Once the pick ends the frames ask for no pixel.
    apply_panel_press(s, w, toolbar_ids::kOrbitCentre);
    ASSERT_FALSE(s.handles.pick_pivot);
    ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
    EXPECT_EQ(s.pane_frame.last_settings.pick_pixel, 0u);
}

// A placed spot light, picked, projects its pattern when it has one and
// casts its shadow: its frame names it as the projector, at its distance
// from the camera; without the pattern, without its shadow or unpicked it
// is no projector.
TEST(PaneRequests, APickedSpotWithAPatternIsTheFramesProjector) {
    tw_test::Profile profile;
    DuckWindow d;
    if (duck().empty()) GTEST_SKIP() << "draco's samples are not at hand";
    ASSERT_TRUE(d.w);
    ViewerState& s = *d.s;
    HWND w = d.w;
    s.control = make_control_session();
    ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
    const Vec3 c{(s.scene.bounds.min_x + s.scene.bounds.max_x) / 2, s.scene.bounds.max_y * 2,
                 (s.scene.bounds.min_z + s.scene.bounds.max_z) / 2};
    const std::string at = std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z);
    const platform::ControlAnswer added = apply_line(s, w, "add light spot at " + at + " aim 0 0 0");
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
    ASSERT_GE(s.pointer.picked_object, 0) << std::string(added.body.begin(), added.body.end());
    const int32_t light = s.pointer.picked_object;
    ASSERT_TRUE(s.objects[size_t(light)].light) << "the added object is no light";

    struct Case {
        const char* what;
        int32_t gobo;
        bool shadows;
        bool picked;
        bool projector;
    } cases[] = {
        {"a spot without a pattern", 0, true, true, false},
        {"stripes", 2, true, true, true},
        {"leaves", 6, true, true, true},
        {"stripes without the shadow", 2, false, true, false},
        {"stripes, not picked", 2, true, false, false},
    };
    // The frames of the stripes picked and of the stripes not picked.
    std::shared_ptr<const std::vector<uint8_t>> projected, unpicked;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PlacedLightEdit edit;
        edit.kind = 1;
        edit.intensity = 5;
        edit.gobo = k.gobo;
        edit.shadows = k.shadows;
        ASSERT_TRUE(apply_placed_light_edit(s, w, light, edit));
        ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
        const std::string select =
            k.picked ? "select " + script::node_id_text(uint32_t(s.objects[size_t(light)].id)) : "select none";
        apply_line(s, w, select);
        ASSERT_EQ(s.pointer.picked_object, k.picked ? light : -1) << select;
        ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
        if (k.gobo == 2 && k.shadows) (k.picked ? projected : unpicked) = s.shown_frame;
        const wire::RenderSettings& asked = s.pane_frame.last_settings;
        EXPECT_EQ(asked.projector_key != 0, k.projector) << asked.projector_key;
        EXPECT_EQ(s.pane_frame.projector_key, asked.projector_key) << "the panels see another projector";
        if (!k.projector) {
            EXPECT_EQ(asked.projector_reach, 0.0f);
            continue;
        }
        const Vec3 eye = s.pane_frame.frame_camera.eye;
        const float reach = std::sqrt((eye.x - c.x) * (eye.x - c.x) + (eye.y - c.y) * (eye.y - c.y) +
                                      (eye.z - c.z) * (eye.z - c.z));
        EXPECT_NEAR(asked.projector_reach, reach, 1e-3f * reach);
    }
    // The helper draws the projector's beams over the picture only while
    // the light is picked.
    ASSERT_TRUE(projected && unpicked);
    ASSERT_EQ(projected->size(), unpicked->size());
    size_t beams = 0;
    for (size_t i = 0; i + 3 < projected->size(); i += 4) {
        int most = 0;
        for (size_t k = 0; k < 3; ++k) most = std::max(most, std::abs(int((*projected)[i + k]) - int((*unpicked)[i + k])));
        if (most > 24) ++beams;
    }
    EXPECT_GT(beams, 1000u) << "the projector's picture does not show";
}

// The pixel look: the pane is drawn at the look's height (the width in
// proportion, one sample a pixel) and the pane shows that picture blown up,
// its rows repeated; off again, the pane is drawn at its own size.
TEST(PaneRequests, ThePixelLookDrawsThePaneSmallAndShowsItInBlocks) {
    tw_test::Profile profile;
    DuckWindow d;
    if (duck().empty()) GTEST_SKIP() << "draco's samples are not at hand";
    ASSERT_TRUE(d.w);
    ViewerState& s = *d.s;
    HWND w = d.w;
    s.control = make_control_session();
    ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
    uint32_t pw = 0, ph = 0;
    pane_size(w, pw, ph);
    ASSERT_GT(ph, 64u);
    const RowRepeats smooth = row_repeats(*s.shown_frame, pw, ph);
    ASSERT_GT(smooth.rows, 20u) << "the pane shows no model";

    const platform::ControlAnswer on = apply_line(s, w, "pixel.on = 1\npixel.height = 48");
    ASSERT_TRUE(s.scene_state.look.pixel.on) << std::string(on.body.begin(), on.body.end());
    ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
    const wire::RenderSettings& asked = s.pane_frame.last_settings;
    EXPECT_EQ(asked.output_height, 48u);
    EXPECT_EQ(asked.output_width, uint32_t(std::lround(48.0 * pw / ph)));
    EXPECT_EQ(asked.supersample, 1u);
    EXPECT_EQ(asked.flags & (0x2u | 0x40000000u | 0x80000000u), 0u) << "the look's hard edges are softened";
    ASSERT_EQ(uint32_t(s.frame_width), pw) << "the pane shows the small picture unscaled";
    ASSERT_EQ(uint32_t(s.frame_height), ph);
    const RowRepeats blocky = row_repeats(*s.shown_frame, pw, ph);
    ASSERT_GT(blocky.rows, 20u) << "the pane shows no model";
    // 48 rows over the pane's: all but about one in (ph / 48) repeat.
    EXPECT_GT(double(blocky.repeated), 0.5 * double(blocky.rows)) << blocky.repeated << " of " << blocky.rows;
    EXPECT_LT(double(smooth.repeated), 0.2 * double(smooth.rows)) << smooth.repeated << " of " << smooth.rows;

    apply_line(s, w, "pixel.on = 0");
    ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
    EXPECT_EQ(s.pane_frame.last_settings.output_height, ph);
}
// Pixels of two pane frames of one size that differ by more than 24 levels
// in some colour channel.
size_t differing_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return a.size() / 4;
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a[i + c]) - int(b[i + c])) > 24) {
                ++n;
                break;
            }
    return n;
}

// The rail's "Scale reference" and "Origin and axes": each click draws its
// guide over the duck and the pane menu ticks it; a second click takes it
// away again.
TEST(PaneRequests, TheRailsGuidesAreDrawnAndTickedInTheMenu) {
    tw_test::Profile profile;
    DuckWindow d;
    if (duck().empty()) GTEST_SKIP() << "draco's samples are not at hand";
    ASSERT_TRUE(d.w);
    ViewerState& s = *d.s;
    HWND w = d.w;
    ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
    const std::vector<uint8_t> plain = *s.shown_frame;
    const auto ticked = [&](int32_t id) {
        const PaneMenu menu = build_pane_menu(pane_menu_inputs(s));
        for (size_t k = 0; k < menu.actions.size(); ++k)
            if (menu.actions[k] == id) return (menu.flags[k] & kMenuTicked) != 0;
        ADD_FAILURE() << "the menu has no entry " << id;
        return false;
    };
    for (const int32_t id : {int32_t(toolbar_ids::kScaleReference), int32_t(toolbar_ids::kOriginAndAxes)}) {
        SCOPED_TRACE(id);
        ASSERT_FALSE(ticked(id));
        apply_panel_press(s, w, unsigned(id));
        EXPECT_TRUE(ticked(id));
        ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
        const size_t drawn = differing_pixels(plain, *s.shown_frame);
        EXPECT_GT(drawn, size_t(12)) << "no guide was drawn";
        apply_panel_press(s, w, unsigned(id));
        EXPECT_FALSE(ticked(id));
        ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
        EXPECT_LT(differing_pixels(plain, *s.shown_frame), drawn / 4) << "the guide stayed";
    }
}
// The turntable's view changes every tick; the pane still shows the model
// turning, frame after frame: a frame in flight is not stopped by the next
// tick's request (when it was, a frame landed only when one render happened
// to end within a tick).
TEST(PaneRequests, TheTurntableShowsTheModelTurning) {
    tw_test::Profile profile;
    DuckWindow d;
    if (duck().empty()) GTEST_SKIP() << "draco's samples are not at hand";
    ASSERT_TRUE(d.w);
    ViewerState& s = *d.s;
    HWND w = d.w;
    ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
    const std::vector<uint8_t> still = *s.shown_frame;
    apply_panel_press(s, w, unsigned(presentation_ids::kTurntable));
    ASSERT_TRUE(s.handles.turntable_on);
    // Frames that differ from the one before, over five seconds of turning.
    int32_t changes = 0;
    auto last = s.shown_frame;
    pump_until(
        [&] {
            if (s.shown_frame && s.shown_frame != last) {
                if (differing_pixels(*last, *s.shown_frame) > 0) ++changes;
                last = s.shown_frame;
            }
            return false;
        },
        5000);
    EXPECT_GE(changes, 3) << "the pane kept its picture while the view turned; the helper says: "
                          << s.pane_frame.helper_text;
    EXPECT_GT(differing_pixels(still, *s.shown_frame), still.size() / 4 / 50) << "the model shows no turn";
    apply_panel_press(s, w, unsigned(presentation_ids::kTurntable));
    EXPECT_FALSE(s.handles.turntable_on);
}
#endif
