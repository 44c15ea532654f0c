// The skeleton in the model pane: the settings ask the helper to draw it for
// a rig without a body and while "Show rig" is on, the look's heavy effects
// are asked unless a moving frame is too slow, a frame asked before "Show
// rig" flipped is not shown, and, through the real render helper, the bones
// show in the pane, from the first frame after the switch while a clip plays.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tarnwick/viewer/pane.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/paint/frame_arrival.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/pane_frames.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
using tarnwick::dopus::testing::rigged_tetrahedron;
using tarnwick::dopus::testing::tetrahedron;

// A standing figure's rig with no body: a spine of three bones and two arms,
// with one clip that holds the rest pose (a motion file's shape).
Scene bare_rig() {
    Scene s;
    const Vec3 joints[6] = {{0, 0, 0}, {0, 0.4f, 0}, {0, 0.8f, 0}, {0, 1.2f, 0}, {0.35f, 1.0f, 0}, {-0.35f, 1.0f, 0}};
    const int32_t parents[6] = {-1, 0, 1, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        Bone b;
        b.name = "joint" + std::to_string(i);
        b.parent = parents[i];
        const Vec3 from = parents[i] < 0 ? Vec3{0, 0, 0} : joints[parents[i]];
        b.rest.translation = {joints[i].x - from.x, joints[i].y - from.y, joints[i].z - from.z};
        b.inverse_bind.m[12] = -joints[i].x;
        b.inverse_bind.m[13] = -joints[i].y;
        b.inverse_bind.m[14] = -joints[i].z;
        s.bones.push_back(b);
    }
    AnimClip clip;
    clip.name = "stand";
    clip.duration = 1;
    clip.frame_count = 2;
    auto& poses = clip.poses.write();
    for (int f = 0; f < 2; ++f)
        for (const Bone& b : s.bones) poses.push_back(b.rest);
    s.clips.push_back(clip);
    s.bounds = Bounds{-0.35f, 0, -0.05f, 0.35f, 1.2f, 0.05f};
    s.revision = 1;
    return s;
}

// The same rig standing on a flat body at its feet that follows the root.
// The body is wider than the rig is tall, so every bone is short enough
// against the scene's size to be drawn.
Scene rig_on_a_body() {
    Scene s;
    s.positions = SharedVec<Vec3>(
        std::vector<Vec3>{{-0.9f, 0, -0.9f}, {0.9f, 0, -0.9f}, {0, 0, 1.0f}, {0, -0.05f, 0}});
    s.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3});
    s = validate_mesh(std::move(s), nullptr, nullptr, 1).value();
    const Scene rig = bare_rig();
    s.bones = rig.bones;
    s.clips = rig.clips;
    auto& skin = s.skin.write();
    skin.assign(s.positions.size(), SkinInfluence{});
    for (SkinInfluence& i : skin) i.weights[0] = 1;
    s.bounds = Bounds{-0.9f, -0.05f, -0.9f, 0.9f, 1.2f, 1.0f};
    return s;
}

struct ModelWindow {
    HWND w = nullptr;
    ViewerState* s = nullptr;
    ModelWindow(Scene scene, int32_t width, int32_t height, bool visible = false) {
        w = make_viewer_window(0, width, height, visible);
        s = viewer_state_of(w);
        s->scene = std::move(scene);
        s->content_kind = ContentKind::model;
        sync_anim_clips(*s, w);
    }
    ~ModelWindow() { DestroyWindow(w); }
};

bool skeleton_flag(const wire::RenderSettings& settings) { return (settings.flags & kShowSkeletonFlag) != 0; }

TEST(PaneSkeleton, TheFlagFollowsTheBodyAndShowRig) {
    // A rig without a body shows its skeleton from the first frame on.
    EXPECT_TRUE(skeleton_flag(pane_frame_settings(bare_rig(), 2.2f, 320, 240)));
    EXPECT_FALSE(skeleton_flag(pane_frame_settings(rigged_tetrahedron(), 2.2f, 320, 240)));

    // A body with clips: "Show rig" turns the skeleton on over it and off
    // again.
    {
        ModelWindow m(rigged_tetrahedron(), 200, 150);
        ViewerState& s = *m.s;
        EXPECT_FALSE(skeleton_flag(pane_render_settings(s, 200, 150)));
        ASSERT_TRUE(apply_panel_action(s, m.w, 326));
        EXPECT_TRUE(s.scene_state.anim_skeleton);
        EXPECT_TRUE(skeleton_flag(pane_render_settings(s, 200, 150)));
        ASSERT_TRUE(apply_panel_action(s, m.w, 326));
        EXPECT_FALSE(s.scene_state.anim_skeleton);
        EXPECT_FALSE(skeleton_flag(pane_render_settings(s, 200, 150)));
    }
    // Without clips the switch is refused and nothing changes.
    {
        ModelWindow m(tetrahedron(), 200, 150);
        EXPECT_FALSE(apply_panel_action(*m.s, m.w, 326));
        EXPECT_FALSE(m.s->scene_state.anim_skeleton);
        EXPECT_FALSE(skeleton_flag(pane_render_settings(*m.s, 200, 150)));
    }
    // A rig without a body: the switch reads on and cannot be turned off;
    // the skeleton stays.
    {
        ModelWindow m(bare_rig(), 200, 150);
        EXPECT_TRUE(m.s->display_panel.show_rig());
        apply_panel_action(*m.s, m.w, 326);
        EXPECT_TRUE(m.s->display_panel.show_rig());
        EXPECT_TRUE(skeleton_flag(pane_render_settings(*m.s, 200, 150)));
    }
}

TEST(PaneSkeleton, HeavyEffectsFollowTheLookUnlessAMovingFrameIsTooSlow) {
    ModelWindow m(tetrahedron(), 200, 150);
    ViewerState& s = *m.s;
    struct Case {
        const char* name;
        bool volumetric, accum, gi;
        bool interactive;
        int32_t low_rate;
        uint32_t heavy;
    };
    const Case cases[] = {
        {"none on", false, false, false, false, 0, 0},
        {"volumetric light", true, false, false, false, 0, 0x4},
        {"accumulation", false, true, false, false, 0, 0x8},
        {"global illumination", false, false, true, false, 0, 0x10},
        {"all three, still and slow", true, true, true, false, 1, 0x1C},
        {"all three, moving and fast enough", true, true, true, true, 0, 0x1C},
        {"all three, moving and slow", true, true, true, true, 1, 0},
    };
    for (const Case& c : cases) {
        s.scene_state.look.volumetric.on = c.volumetric;
        s.scene_state.look.accum.on = c.accum;
        s.scene_state.look.gi.on = c.gi;
        s.pane_frame.low_frame_rate = c.low_rate;
        EXPECT_EQ(pane_heavy_effects(s, c.interactive), c.heavy) << c.name;
    }
}

// A frame drawn for the pane, as the render worker hands it back, asked with
// or without the skeleton.
std::unique_ptr<PaneFrame> drawn_frame(const ViewerState& s, uint64_t key, bool skeleton) {
    auto request = std::make_shared<PaneRequest>();
    request->key = key;
    request->scene_id = s.scene.scene_id;
    request->path = s.file_path;
    request->width = 200;
    request->height = 150;
    if (skeleton) request->settings.flags |= kShowSkeletonFlag;
    auto frame = std::make_unique<PaneFrame>();
    frame->snapshot = request;
    frame->outcome.pixels.assign(size_t(200) * 150 * 4, uint8_t(60));
    return frame;
}

TEST(PaneSkeleton, AFrameAskedBeforeShowRigFlippedIsNotShown) {
    struct Case {
        const char* name;
        bool show_rig, frame_skeleton, shown;
    };
    const Case cases[] = {
        {"switched on, a frame without bones", true, false, false},
        {"switched off, a frame with bones", false, true, false},
        {"on, a frame with bones", true, true, true},
        {"off, a frame without bones", false, false, true},
    };
    for (const Case& c : cases) {
        ModelWindow m(rigged_tetrahedron(), 200, 150);
        ViewerState& s = *m.s;
        s.scene.scene_id = 7;
        s.scene_state.anim_skeleton = c.show_rig;
        s.pane_frame.requested_key = 5;
        land_pane_frame(s, m.w, drawn_frame(s, 5, c.frame_skeleton));
        EXPECT_EQ(s.shown_frame != nullptr, c.shown) << c.name;
        EXPECT_EQ(s.pane_frame.shown_key, c.shown ? 5u : 0u) << c.name;
        // A frame not shown leaves the view to be asked again.
        if (!c.shown) { EXPECT_EQ(s.pane_frame.requested_key, 0u) << c.name; }
    }
    // A rig without a body always shows its skeleton: a frame without it is
    // stale whatever the switch says.
    ModelWindow m(bare_rig(), 200, 150);
    m.s->scene.scene_id = 7;
    land_pane_frame(*m.s, m.w, drawn_frame(*m.s, 5, false));
    EXPECT_EQ(m.s->shown_frame, nullptr);
}

#ifdef TW_RENDER_EXE

constexpr int32_t kFrameMs = 100000;  // a cold helper on a software device under wine

// Pane pixels beside the side panel that are amber (red well above blue), as
// the skeleton is drawn; the pane is BGRA.
int64_t amber_pixels(const ViewerState& s) {
    const OffscreenDC& f = s.pane_dcs[0];
    const auto* p = static_cast<const uint8_t*>(f.bits);
    if (!p) return 0;
    int64_t n = 0;
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) {
            if (s.display_panel.over_panel(x, y, 24)) continue;
            const uint8_t* px = p + (size_t(y) * size_t(f.width) + size_t(x)) * 4;
            if (int(px[2]) - int(px[0]) > 60 && px[1] > 60) ++n;
        }
    return n;
}

// The pane's picture to look at, with TW_WRITE_PANE_SKELETON set.
void keep_pane(const ViewerState& s, const char* suffix) { tarnwick::dopus::testing::keep_pane(s, "TW_WRITE_PANE_SKELETON", suffix); }

bool frame_shown(HWND w, ViewerState& s, uint64_t before) { return tarnwick::dopus::testing::frame_shown(w, s, before, kFrameMs); }

TEST(PaneSkeletonPicture, ARigWithoutABodyShowsItsBonesAndShowRigDrawsThemOverTheBody) {
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    {
        ModelWindow m(bare_rig(), 320, 240, true);
        ViewerState& s = *m.s;
        // One still frame is enough.
        set_clip_playing(s, m.w, false);
        InvalidateRect(m.w, nullptr, FALSE);
        UpdateWindow(m.w);
        ASSERT_TRUE(frame_shown(m.w, s, 0)) << "the card says: " << std::string(s.pane_frame.helper_text);
        keep_pane(s, "-rig.ppm");
        EXPECT_GT(amber_pixels(s), 40) << "the rig's bones are not in the pane";
    }
    ModelWindow m(rig_on_a_body(), 320, 240, true);
    ViewerState& s = *m.s;
    InvalidateRect(m.w, nullptr, FALSE);
    UpdateWindow(m.w);
    ASSERT_TRUE(frame_shown(m.w, s, 0)) << "the card says: " << std::string(s.pane_frame.helper_text);
    // The still frame that follows the first one.
    pump_until([] { return false; }, 3000);
    UpdateWindow(m.w);
    const int64_t plain = amber_pixels(s);  // the body's own warm shading
    ASSERT_TRUE(apply_panel_action(s, m.w, 326));
    const bool shown = pump_until(
        [&] {
            UpdateWindow(m.w);
            return amber_pixels(s) > plain + 100;
        },
        kFrameMs);
    keep_pane(s, "-show-rig.ppm");
    EXPECT_TRUE(shown) << "\"Show rig\" did not draw the skeleton: " << amber_pixels(s) << " amber pixels, "
                       << plain << " without";

    // Off again: the bones go.
    ASSERT_TRUE(apply_panel_action(s, m.w, 326));
    EXPECT_TRUE(pump_until(
        [&] {
            UpdateWindow(m.w);
            return amber_pixels(s) < plain + 20;
        },
        kFrameMs))
        << amber_pixels(s) << " amber pixels, " << plain << " without the skeleton";

    // A still frame of an accumulating look asks 64 samples.
    s.scene_state.look.accum.on = true;
    s.scene_state.look.accum.flags = 1;
    s.pane_frame.requested_key = 0;
    InvalidateRect(m.w, nullptr, FALSE);
    UpdateWindow(m.w);
    EXPECT_EQ(s.pane_frame.asked_samples, 64u);
}


TEST(PaneSkeletonPicture, WhileAClipPlaysTheFirstFrameAfterShowRigFollowsIt) {
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    ModelWindow m(rig_on_a_body(), 320, 240, true);
    ViewerState& s = *m.s;
    InvalidateRect(m.w, nullptr, FALSE);
    UpdateWindow(m.w);
    ASSERT_TRUE(frame_shown(m.w, s, 0)) << "the card says: " << std::string(s.pane_frame.helper_text);
    // A playing clip's frames follow each other without being superseded.
    set_clip_playing(s, m.w, true);
    uint32_t seen = s.pane_frame.frame_count;
    ASSERT_TRUE(pump_until([&] { return s.pane_frame.frame_count >= seen + 2; }, kFrameMs));
    UpdateWindow(m.w);
    const int64_t plain = amber_pixels(s);
    for (const bool on : {true, false}) {
        // The switch flips while a frame of the old state is being drawn.
        ASSERT_TRUE(pump_until([&] { return s.pane_renderer && s.pane_renderer->busy(); }, kFrameMs));
        seen = s.pane_frame.frame_count;
        ASSERT_TRUE(apply_panel_action(s, m.w, 326));
        ASSERT_EQ(s.scene_state.anim_skeleton, on);
        ASSERT_TRUE(pump_until([&] { return s.pane_frame.frame_count != seen; }, kFrameMs));
        UpdateWindow(m.w);
        keep_pane(s, on ? "-playing-on.ppm" : "-playing-off.ppm");
        const int64_t amber = amber_pixels(s);
        if (on)
            EXPECT_GT(amber, plain + 100) << "the first frame after \"Show rig\" has no bones: " << amber
                                          << " amber pixels, " << plain << " without";
        else
            EXPECT_LT(amber, plain + 20) << "the first frame after \"Show rig\" went off still has bones: " << amber
                                         << " amber pixels, " << plain << " without";
    }
}

#endif

}  // namespace
