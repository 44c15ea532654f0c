// The control ids of the pose card, shared by the panel that builds the card
// and the window that handles its presses. The tool tiles are a family
// (`kPoseToolBase`, motion_controls.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::pose_ids {

enum : int32_t {
    kCard = 423,
    kChain = 425,
    kUndo = 426,
    kClearPose = 427,
    kKeyPose = 582,
    kResetJoint = 583,
    kMirror = 584,
    kAngleBase = 585,  // the held joint's angle about axis a: base + a, a below 3
    kFalloff = 773,
    kPinJoint = 787,
    kCurl = 788,
    kSpread = 789,
    kFist = 790,
    kOpen = 791,
    kPoint = 792,
    kStand = 793,  // the five whole-body postures: kStand + index, in this order
    kSit = 794,
    kWalk = 795,
    kTPose = 796,
    kAPose = 797,
    kParent = 798,
    kChild = 799,
    kJoints = 800,
    kJointTree = 801,
};

}  // namespace tarnwick::dopus::pose_ids
