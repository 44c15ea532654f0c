// Attaching an object to another: the follower picked first (the follow
// pick), then the target clicked in the pane or chosen in the scene list.
// On a character the follower rides the joint nearest the clicked point; on
// anything else it follows the whole object. Either way it stays where it
// is in the world at the moment of attaching.
//
// Notices: "Attached. It follows the whole object.", "Attached to the
// nearest joint of the character.", "That object cannot be followed from
// here."
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/composition/objects/scene_objects.h"

namespace tarnwick::dopus {

struct ViewerState;

// Attaches the object of the follow pick to `target` (`hit`: the clicked
// world point on it, or null) with the object list's own edits
// (follow_object, attach_to_joint) on the shown scene's node placements.
// The pick is consumed either way; false, with the refusal notice, when it
// cannot be done: the opened file, a group or a piece as the follower, a
// group as the target, a target that follows the follower.
// `joint` (a bone of the scene, -1 none) names the joint the follower rides
// instead of the one nearest `hit`; it must be one of the target's.
bool attach_follow(ViewerState& state, HWND window, int32_t target, const Vec3* hit, int32_t joint = -1);
// The object stops following its parent and stays where it is in the
// world: one that followed the whole parent at once (re-posed), one that
// rode a joint through a new composition. False, nothing changed, for the
// opened file, an object that follows nothing, a piece, a carrier without
// that joint, or a refused composition.
bool detach_follower(ViewerState& state, HWND window, int32_t index);
// Where an object stands in the world now: for one that rides a joint of
// its parent, its placement on that joint in the pose the pane shows (the
// joint's skin and the carrier's edit included); for any other object, and
// one whose carrier or joint is not in the scene, its placement as stored.
Mat4 attached_world_matrix(const ViewerState& state, int32_t index);
// A pane click while a follow pick waits: the object under (x, y) becomes
// the target; a click on nothing cancels the pick.
bool follow_pick_at(ViewerState& state, HWND window, float x, float y);

}  // namespace tarnwick::dopus
