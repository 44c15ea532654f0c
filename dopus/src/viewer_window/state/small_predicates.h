// Small tests on the window's lights and poses that several of its parts
// ask: whether a light (or a glowing surface) gives enough light to count,
// and whether a pose is the skeleton's own rest pose.
#pragma once

#include <span>

#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

// The Rec. 709 luminance of the colour (0.2126 R + 0.7152 G + 0.0722 B)
// times the strength (negative or NaN taken as 0) is at least 0.02: exactly
// 0.02 counts, 0.0199 does not.
bool luminance_counts(float r, float g, float b, float strength);
// A light whose colour times its intensity gives that much.
bool light_is_lit(const SceneLight& light);

// One entry per bone, each exactly that bone's rest transform (a NaN never
// equals; -0 equals 0).
bool pose_equals_bind(std::span<const BonePose> pose, std::span<const Bone> bones);

}  // namespace tarnwick::dopus
