// The panel-action dispatch on a window's model: the prompt's OK and cancel,
// auto-key, the clip list and play toggle, keying, and the presses whose
// actions are still to come answering refused.
#include <gtest/gtest.h>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "viewer_window/anim/clip_time.h"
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
using tarnwick::dopus::testing::tetrahedron;

size_t keys_in(const ViewerState& s) {
    size_t n = 0;
    for (const Track& t : s.animation.tracks)
        if (!is_imported(t))  // the clip's own converted keys are not the user's
            for (const Curve& c : track_curves(t)) n += c.keys.size();
    return n;
}

bool press(ViewerState& s, HWND w, uint32_t id) { return apply_panel_action(s, w, int32_t(id)); }

struct ModelWindow {
    HWND w = nullptr;
    ViewerState* s = nullptr;
    explicit ModelWindow(Scene scene) {
        w = make_viewer_window(0, 200, 150, false);
        s = viewer_state_of(w);
        s->scene = std::move(scene);
        s->content_kind = ContentKind::model;
        // No side record is read or written for a model the tests make up:
        // the pane is not given a path until a test wants one.
        sync_anim_clips(*s, w);
    }
    ~ModelWindow() { DestroyWindow(w); }
};

TEST(PanelDispatch, ThePromptServesOneRequestAndCancelEmptiesAll) {
    ModelWindow m(rigged_tetrahedron());
    ViewerState& s = *m.s;
    // OK with nothing waiting only dismisses the prompt.
    EXPECT_TRUE(press(s, m.w, 469));
    EXPECT_FALSE(s.display_panel.prompt_shown);

    ASSERT_TRUE(press(s, m.w, 516));
    const size_t keyed = keys_in(s);
    EXPECT_GT(keyed, 0u) << "with only the opened model \"Add key\" keys without asking";

    ASSERT_TRUE(press(s, m.w, 696));
    EXPECT_TRUE(s.display_panel.prompt_shown);
    EXPECT_TRUE(s.confirm.clear_all_keys);
    EXPECT_TRUE(press(s, m.w, 470));
    EXPECT_FALSE(s.confirm.clear_all_keys);
    EXPECT_FALSE(s.display_panel.prompt_shown);
    EXPECT_EQ(keys_in(s), keyed) << "cancel cleared nothing";

    ASSERT_TRUE(press(s, m.w, 696));
    EXPECT_TRUE(press(s, m.w, 469));
    EXPECT_EQ(keys_in(s), 0u);
    EXPECT_FALSE(s.confirm.clear_all_keys);

    // An action waiting runs before the clearing that also waits, and
    // only it.
    int ran = 0;
    s.confirm.clear_all_keys = true;
    s.confirm.action = [&ran](ViewerState& state, HWND) {
        ++ran;
        EXPECT_TRUE(state.confirm.running);
    };
    ASSERT_TRUE(press(s, m.w, 516));
    const size_t before = keys_in(s);
    EXPECT_TRUE(press(s, m.w, 469));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(s.confirm.running);
    EXPECT_TRUE(s.confirm.clear_all_keys) << "the clearing still waits";
    EXPECT_EQ(keys_in(s), before);
}

TEST(PanelDispatch, AutoKeyClipsPlayAndKeys) {
    ModelWindow m(rigged_tetrahedron());
    ViewerState& s = *m.s;
    TimelineControls& tc = s.display_panel.tc;
    if (tc.auto_key) {
        const bool was = tc.auto_key->on;
        EXPECT_TRUE(press(s, m.w, 641));
        EXPECT_NE(tc.auto_key->on, was);
    } else {
        EXPECT_TRUE(press(s, m.w, 641));
    }
    EXPECT_EQ(keys_in(s), 0u) << "auto-key keys nothing itself";

    EXPECT_TRUE(press(s, m.w, 0x18000));
    EXPECT_FALSE(press(s, m.w, 0x18000 + 1)) << "beyond the model's clips";
    EXPECT_FALSE(press(s, m.w, 0x18000 + 640)) << "beyond the family";

    EXPECT_TRUE(press(s, m.w, 321));
    EXPECT_TRUE(s.ticks.playback.playing);
    EXPECT_TRUE(press(s, m.w, 321));
    EXPECT_FALSE(s.ticks.playback.playing);
    EXPECT_EQ(s.frame_loop.pacer.retains(), 0);

    // Keys land at the playhead; "Remove key" takes them away again.
    set_anim_time(s, 0.5);
    ASSERT_TRUE(press(s, m.w, 516));
    const size_t keyed = keys_in(s);
    ASSERT_GT(keyed, 0u);
    for (const Track& t : s.animation.tracks)
        for (const Curve& c : track_curves(t))
            for (const CurveKey& k : c.keys) EXPECT_FLOAT_EQ(k.time, 0.5f);
    set_anim_time(s, 0.25);
    EXPECT_TRUE(press(s, m.w, 554));
    EXPECT_EQ(keys_in(s), keyed) << "no key stands at 0.25 s";
    set_anim_time(s, 0.5);
    EXPECT_TRUE(press(s, m.w, 554));
    EXPECT_EQ(keys_in(s), 0u);
}

TEST(PanelDispatch, AModelWithoutClipsRefusesPlayAndRefusedIdsChangeNothing) {
    ModelWindow m(tetrahedron());
    ViewerState& s = *m.s;
    EXPECT_FALSE(press(s, m.w, 321));
    EXPECT_FALSE(s.ticks.playback.playing);
    EXPECT_EQ(s.frame_loop.pacer.retains(), 0);
    EXPECT_FALSE(press(s, m.w, 0x18000));

    // Presses refused on a model without bones or with no such motion, and
    // ids nothing claims.
    const uint32_t refused[] = {rig_ids::kPaintWeights, 0x33000, 0x33001, 0xFFFFF, 0x7FFFFFFF};
    for (const uint32_t id : refused) {
        EXPECT_FALSE(press(s, m.w, id)) << std::hex << id;
        EXPECT_EQ(apply_panel_press(s, m.w, id), 0) << std::hex << id;
    }
    EXPECT_EQ(keys_in(s), 0u);
    EXPECT_EQ(apply_panel_press(s, m.w, 469), 2);
    // "Adjust joints" is taken, and without bones adjusts nothing.
    EXPECT_TRUE(press(s, m.w, rig_ids::kAdjustJoints));
    EXPECT_FALSE(s.rig.manual_placement);
}

TEST(PanelDispatch, KeyEverythingAsksWhenSeveralObjectsCouldBeKeyed) {
    ModelWindow m(tetrahedron());
    ViewerState& s = *m.s;
    for (int i = 0; i < 2; ++i) {
        SceneObjectSource o;
        o.name = i ? "second" : "first";
        o.id = i + 1;
        s.objects.push_back(o);
    }
    ASSERT_TRUE(press(s, m.w, 516));
    EXPECT_TRUE(s.display_panel.prompt_shown);
    EXPECT_TRUE(s.confirm.key_everything);
    EXPECT_EQ(keys_in(s), 0u) << "nothing is keyed before the user agrees";
    ASSERT_TRUE(press(s, m.w, 469));
    EXPECT_FALSE(s.confirm.key_everything);
    EXPECT_GT(keys_in(s), 0u);
}

}  // namespace
