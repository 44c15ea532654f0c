// Carrying a timeline's bone curves onto another skeleton: each curve moves
// to the matching bone and its keys are re-expressed so the motion looks the
// same in world space (absolute tracks keep the world rotation change from
// the rest pose, additive tracks their offsets, translations their offset
// from the rest position).
#pragma once

#include <cstddef>
#include <vector>

#include "tarnwick/anim/anim_document.h"

namespace tarnwick {

// Per bone, the normalised product of its parent's entry (when the parent
// precedes it) and its rest rotation.
std::vector<Vec4> rest_world_rotations(const std::vector<Bone>& bones);

// Moves every bone curve of the tracks from old_scene's skeleton onto
// new_scene's (bones matched by name, then by joint, the joints guessed from
// the shape where names say nothing). Curves of other targets stay. Returns
// how many bone curves with keys were dropped: a bone index that names no
// bone of the old skeleton, or a bone without a match.
size_t retarget_timeline_tracks(Timeline& tracks, const Scene& old_scene, const Scene& new_scene);

}  // namespace tarnwick
