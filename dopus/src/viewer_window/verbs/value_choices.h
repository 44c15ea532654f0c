// The names and stored values a choice-valued scene key takes, as a control
// caller writes them: "list envs" answers them and an edit line's value is
// matched against them.
#pragma once

#include <string_view>

#include "tarnwick/script/controls.h"

namespace tarnwick::dopus {

struct ViewerState;

// "env.id": "none" (0), then each environment of the gallery by its display
// name (1, 2, ...); "floor.material": the 13 floor materials (0 to 12);
// "floor.user_hash": "none" (0), then each of the user's floors by its name
// (its 64-bit hash in decimal); "scene.variant": "none" (-1), then each
// material variant of the shown model (0, 1, ...); "scene.display_mode": the
// 24 display modes (0 to 23). Any other key: two empty lists.
script::NamedChoices scene_value_choices(const ViewerState& state, std::string_view key);

// True while an "env.id" value cannot be matched yet: the gallery has not
// been listed and the window holds no environment.
bool environments_still_listing(const ViewerState& state);

}  // namespace tarnwick::dopus
