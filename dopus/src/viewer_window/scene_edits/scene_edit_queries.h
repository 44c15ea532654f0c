// Small questions about the scene being edited that the pane and the cards
// ask.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// True when the edited pose holds at least one bone pose and the selected
// clip names one of the shown model's clips.
bool pose_on_selected_clip(const ViewerState& state);

// The starting weight of a value of the given kind: 0 for kinds 2 to 5, 1
// for every other kind.
float kind_default_weight(int32_t kind);

}  // namespace tarnwick::dopus
