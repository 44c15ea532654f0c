// "Auto key" in a real viewer window: a pressed panel control is keyed at
// the playhead into its settings channel when Auto key is on, and again
// with it off once it has keys; nothing while applied settings are taken in
// or for a press that names no control value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::rigged_tetrahedron;

constexpr uint32_t kFileLightsToggle = 502;
constexpr uint32_t kAutoKey = 641;
constexpr uint32_t kFirstClipTile = 0x18000;

size_t settings_keys(ViewerState& s, uint32_t id) {
    const Curve* c = settings_track(s.animation, int32_t(id), false);
    return c ? c->keys.size() : 0;
}

TEST(AutoKey, APressedControlIsKeyedWhenAutoKeyIsOnOrItHasKeys) {
    HWND w = make_viewer_window(0, 800, 600);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& p = s.display_panel;
    // The lighting card (the toggle's) and the timeline card (Auto key) are
    // built when first opened.
    for (int32_t card : {14, 511}) {
        p.toggle_popup(card, 0);
        p.close_popup();
    }
    ASSERT_TRUE(p.tc.auto_key) << "the timeline card holds Auto key";
    s.scene = rigged_tetrahedron();
    s.content_kind = ContentKind::model;
    sync_anim_clips(s, w);
    ControlValue toggle;
    ASSERT_TRUE(p.control_value(int32_t(kFileLightsToggle), toggle) && toggle.is_toggle);

    struct Step {
        const char* what;
        bool auto_key;
        bool applying;      // applied settings are being taken in
        uint32_t id;
        double time;
        size_t keys_after;  // of the toggle's channel
    };
    const std::vector<Step> steps = {
        {"Auto key off, never keyed: no key", false, false, kFileLightsToggle, 0.25, 0},
        {"Auto key on: keyed at the playhead", true, false, kFileLightsToggle, 0.5, 1},
        {"a press with no control value keys nothing", true, false, kFirstClipTile, 0.75, 1},
        {"applied settings are not keyed", true, true, kFileLightsToggle, 0.75, 1},
        {"Auto key off, keyed before: keyed again", false, false, kFileLightsToggle, 1.0, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (p.auto_key_on() != step.auto_key) apply_panel_action(s, w, int32_t(kAutoKey));
        ASSERT_EQ(p.auto_key_on(), step.auto_key);
        set_anim_time(s, step.time);
        s.settings_apply_busy = step.applying;
        apply_panel_action(s, w, int32_t(step.id));
        s.settings_apply_busy = false;
        EXPECT_EQ(settings_keys(s, kFileLightsToggle), step.keys_after);
    }
    const Curve* c = settings_track(s.animation, int32_t(kFileLightsToggle), false);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->keys.size(), 2u);
    EXPECT_FLOAT_EQ(c->keys[0].time, 0.5f);
    EXPECT_FLOAT_EQ(c->keys[1].time, 1.0f);
    ControlValue now;
    ASSERT_TRUE(p.control_value(int32_t(kFileLightsToggle), now));
    EXPECT_FLOAT_EQ(c->keys[1].value, now.value) << "the key holds the control's value";
    EXPECT_EQ(c->keys[1].interpolation, kInterpStep) << "a switch holds its value to the next key";
    EXPECT_EQ(settings_track(s.animation, int32_t(kFirstClipTile), false), nullptr);
    DestroyWindow(w);
}

}  // namespace
