// The control ids of the Effects card, shared by the panel that builds the
// card and the window that handles its presses. The aperture, line style
// and antialiasing tiles and the ink colour are families (look_cards.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::effects_ids {

enum : int32_t {
    kCard = 41,
    kBloomStrength = 42,
    kBloomThreshold = 43,
    kBloomSize = 44,
    kOcclusionStrength = 45,  // AMBIENT OCCLUSION
    kOcclusionRadius = 46,
    kDepthOfField = 47,  // the section's switch
    kFocus = 57,
    kRange = 58,
    kStrength = 59,  // the depth of field's
    kApertureRotation = 60,
    kSilhouettes = 136,  // LINES
    kCreases = 137,
    kAgainstBackground = 138,
    kLineThickness = 139,
    kLineOpacity = 141,
    kLineAngle = 142,
    kBackgroundGlows = 287,  // the bloom's
    kBouncedLight = 393,  // GLOBAL ILLUMINATION
};

}  // namespace tarnwick::dopus::effects_ids
