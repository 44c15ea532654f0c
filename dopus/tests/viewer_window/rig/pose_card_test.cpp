// The pose card's window side on a small hand-made skeleton: the limbs a
// solve could not reach (never while the pelvis chain is held), the hand a
// held joint belongs to, and the hand sliders moving the shape last applied.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "stores/profile.h"
#include "viewer_window/rig/pose_presets_window.h"
#include "viewer_window/rig/pose_solve.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

std::vector<Bone> bones_of(std::initializer_list<std::pair<const char*, int32_t>> rows) {
    std::vector<Bone> bones;
    for (const auto& [name, parent] : rows) {
        Bone b;
        b.name = name;
        b.parent = parent;
        b.rest.translation = {0, 0.1f, 0};
        bones.push_back(b);
    }
    return bones;
}

TEST(PoseCard, LimbsOutOfReachHandsAndSliders) {
    tw_test::Profile profile;
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pump_until([w] { return viewer_state_of(w)->opening.ready; }, 20000));
    ViewerState& s = *viewer_state_of(w);
    s.scene.bones = bones_of({{"root", -1}, {"pelvis", 0}, {"spine_01", 1}, {"thigh_l", 1}, {"upperarm_l", 2},
                              {"lowerarm_l", 4}, {"hand_l", 5}, {"index_01_l", 6}, {"index_02_l", 7}});

    const float reach[6] = {0.1f, 0.25f, 0.3f, 0.0f, 1.0f, 0.2499f};
    struct Case {
        int32_t held;
        std::array<bool, 6> flags;
    } cases[] = {
        {3, {true, false, false, true, false, true}},  // a thigh: a reach of exactly 0.25 is in reach
        {-1, {true, false, false, true, false, true}},
        {1, {}},  // the pelvis
        {0, {}},  // the pelvis's ancestor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        s.rig.held_joint = c.held;
        mark_limbs_out_of_reach(s, s.limb_out_of_reach, reach);
        EXPECT_EQ(s.limb_out_of_reach, c.flags);
    }

    const std::pair<int32_t, int32_t> hands[] = {{8, 6}, {6, 6}, {4, -1}, {-1, -1}, {40, -1}};
    for (const auto& [held, hand] : hands) {
        s.rig.held_joint = held;
        EXPECT_EQ(hand_of_held_joint(s), hand) << held;
    }

    // After "Point", "Curl" shows 0.76; moving it to 0.96 raises every curl
    // by 0.2, clamped at 1. The same values again apply nothing.
    s.hand_card.shape = *hand_shape_for(792);
    s.hand_card.curl = hand_shape_curl(s.hand_card.shape);
    s.hand_card.spread = s.hand_card.shape.spread;
    HandShape shape;
    ASSERT_TRUE(follow_hand_sliders(s.hand_card, 0.96f, 0.0f, shape));
    const float expected[5] = {1, 0.2f, 1, 1, 1};
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(shape.curls[i], expected[i], 1e-6f) << i;
    EXPECT_FALSE(follow_hand_sliders(s.hand_card, 0.96f, 0.0f, shape));
    DestroyWindow(w);
}

}  // namespace
