// The pose card's body presets and hand shapes on the shown model: the
// preset's pose built from the model's rest pose, and the hand that a held
// joint belongs to.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/anim/pose_presets.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct HandCardState;
struct ViewerState;

// The preset's pose of the shown model (build_pose_preset); false, `pose`
// the rest pose, when the model's body has no facing.
bool apply_pose_preset(const ViewerState& s, const PosePreset& entries, std::vector<BonePose>& pose);

// The held joint when it is "hand_l" or "hand_r" (by standard name), else
// its nearest such ancestor, else -1.
int32_t hand_of_held_joint(const ViewerState& s);

// The hand card's sliders moved: the shape last applied with each curl
// moved by the change of "Curl" and the new "Spread"; false, nothing kept,
// when both equal the values last applied. `kept` is the window's shape
// last applied and the slider values it was applied at, which follow.
bool follow_hand_sliders(HandCardState& kept, float curl, float spread, HandShape& shape);

}  // namespace tarnwick::dopus
