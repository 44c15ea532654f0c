// The pane's picked scene object as the window's folders below its edits
// keep and show it: storing a pick (codes of rows that are not objects pick
// nothing) and handing the move card the picked object's transform. The
// edits of the pick and the pose of the composed model are
// scene_edits/pick_pose.h. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarnwick::dopus {

class DisplayPanel;
struct PointerState;
struct SceneObjectSource;
struct SceneTreeState;
struct ViewerState;

// Codes from here up name rows that are not objects (lights, cameras,
// cards).
inline constexpr int32_t kFirstNonObjectCode = 0x10000;

// The pick becomes `index` when that is below 0x10000, else nothing; the
// tree's selected special row is cleared either way.
void set_picked_index(PointerState& pointer, SceneTreeState& tree, int32_t index);

// The move card's nine values for the picked object: translation, rotation
// as Euler angles in degrees, scale; false (with 0, 0 and 1) when no valid
// object is picked.
bool pick_transform_values(const ViewerState& state, std::array<float, 9>& values);

// The same for the object `picked` (the window's pointer.picked_object) of
// `objects` (the window's).
bool pick_transform_values(int32_t picked, const std::vector<SceneObjectSource>& objects,
                           std::array<float, 9>& values);

// Hands the move card (of `panel`, the window's display panel) the
// transform of the object `picked` of `objects` (the window's pick and
// objects), or tells it that nothing is picked.
void sync_pick_transform(int32_t picked, const std::vector<SceneObjectSource>& objects, DisplayPanel& panel);

}  // namespace tarnwick::dopus
