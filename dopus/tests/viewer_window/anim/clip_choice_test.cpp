// A clip chosen on the animation card poses the pane's composed request
// with that clip, and a playhead dragged on the timeline moves the time the
// request poses it at.
#include <gtest/gtest.h>

#include <array>

#include "viewer_window/anim/clip_time.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

TEST(ClipChoice, TheChosenClipPosesTheComposedRequest) {
    HWND w = dopus::testing::make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene = dopus::testing::rigged_tetrahedron();
    s.scene.clips.push_back(s.scene.clips[0]);
    s.scene.clips[1].name = "second";
    s.scene.clips[1].duration = 4;
    s.scene.clips[1].frame_count = 121;
    s.content_kind = ContentKind::model;
    sync_anim_clips(s, w);
    ASSERT_EQ(s.display_panel.motion.clips.size(), 2u);

    set_anim_time(s, 0.5);
    const wire::RenderSettings first = pane_render_settings(s, 200, 150);
    ASSERT_NE(first.flags & (1u << 27), 0u);
    EXPECT_EQ(first.anim_clip, 0u);

    ASSERT_TRUE(apply_panel_action(s, w, kClipTileBase + 1));
    EXPECT_EQ(s.current_clip, 1);
    EXPECT_EQ(s.display_panel.tc.clip_grid->selected_id, kClipTileBase + 1);
    const wire::RenderSettings second = pane_render_settings(s, 200, 150);
    EXPECT_NE(second.flags & (1u << 27), 0u);
    EXPECT_EQ(second.anim_clip, 1u) << "the request poses the chosen clip";
    EXPECT_FLOAT_EQ(second.anim_time, 0.0f) << "from the start of its range";
    // At the range's start only the forward buttons lead anywhere.
    const std::array<ui::IconButton*, 7>& transport = s.display_panel.tc.transport;
    EXPECT_FALSE(transport[0]->enabled || transport[2]->enabled);
    EXPECT_TRUE(transport[3]->enabled && transport[4]->enabled && transport[6]->enabled);

    // A playhead dragged on the track view: the time follows to the frame,
    // and the request poses the clip there.
    s.display_panel.tc.tracks->playhead = 1.0f;
    s.display_panel.tc.tracks->playhead_changed = true;
    on_panel_edit(s, w);
    EXPECT_DOUBLE_EQ(s.anim_time, 1.0);
    const wire::RenderSettings moved = pane_render_settings(s, 200, 150);
    EXPECT_EQ(moved.anim_clip, 1u);
    EXPECT_FLOAT_EQ(moved.anim_time, 1.0f);
    EXPECT_FALSE(s.display_panel.tc.tracks->playhead_changed);
    EXPECT_TRUE(transport[0]->enabled && transport[2]->enabled) << "past the start";
    set_anim_time(s, 4.0);
    EXPECT_FALSE(transport[4]->enabled || transport[6]->enabled) << "at the end";
    EXPECT_TRUE(transport[0]->enabled);

    ASSERT_TRUE(apply_panel_action(s, w, kClipTileBase + 0));
    EXPECT_EQ(pane_render_settings(s, 200, 150).anim_clip, 0u);
    EXPECT_FALSE(apply_panel_action(s, w, kClipTileBase + 2)) << "no third clip";
    EXPECT_EQ(s.current_clip, 0);
    DestroyWindow(w);
}

}  // namespace
