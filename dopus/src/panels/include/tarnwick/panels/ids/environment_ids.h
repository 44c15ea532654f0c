// The control ids of the Environment card, shared by the panel that builds
// the card and the window that handles its presses. The environment,
// backdrop and colour tiles are families (`kEnvironmentTileBase` and the
// rest).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::environment_ids {

enum : int32_t {
    kSun = 4,
    kEnvironments = 12,  // the gallery of environments
    kCard = 13,
    kLightsTheModel = 48,  // "Lights the model", and the pane menu's "Environment lighting"
    kStrength = 49,
    kAddHdris = 61,
    kRemoveHdri = 62,
    kBackdropBlend = 155,
    kBackdropStops = 156,
    kBackdropBlur = 157,
    kBackdropFalloff = 158,
    kAddBackdropImages = 159,
    kBackdropImages = 327,  // the grid of the user's backdrop images
};

}  // namespace tarnwick::dopus::environment_ids
