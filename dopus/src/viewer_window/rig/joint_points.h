// The shown skeleton's joints where the pane shows them: every bone's world
// matrix in the pose the pane shows (rig/skeleton_edits.h's
// collect_joint_points), and the selected bone's world position. UI thread
// only.
#pragma once

#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick::dopus {

struct ViewerState;

// World matrices of the shown skeleton's bones in the pose the pane shows
// (the rest pose when that pose does not fit the skeleton), carried by the
// pending transform of the node that owns each bone, as the skinning
// carries its vertices. Empty without bones.
void bone_points(const ViewerState& state, std::vector<Mat4>& out);

// The world position of the selected bone at the current joint points;
// false when no bone is selected.
bool selected_joint_position(const ViewerState& s, Vec3& position);

}  // namespace tarnwick::dopus
