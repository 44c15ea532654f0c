// Small questions about the scene being edited that the pane and the cards
// ask.
#pragma once

#include <cstdint>
#include <memory>

namespace tarnwick {
struct Scene;
}

namespace tarnwick::dopus {

struct ViewerState;

// True when the edited pose holds at least one bone pose and the selected
// clip names one of the shown model's clips.
bool pose_on_selected_clip(const ViewerState& state);

// The starting weight of a value of the given kind: 0 for kinds 2 to 5, 1
// for every other kind.
float kind_default_weight(int32_t kind);

// A new shared scene made from `scene` without its clips, then given a copy
// of clip `clip` when that names one of them (else it holds no clip). The
// clips are moved aside for the copy, so that a scene with long clips is not
// copied whole for one; `scene` holds all of them again on return, also
// when the copy throws.
void scene_with_clip(std::shared_ptr<Scene>& out, Scene& scene, int64_t clip);

}  // namespace tarnwick::dopus
