// The picked scene object's edits and the pose of the composed model:
// picking the object of a part, taking the move card's typed transform,
// posing the composed model from the objects' transforms and the timeline
// at the playhead. Storing the pick and showing it on the move card are
// state/picked_object.h.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

#include "viewer_window/state/picked_object.h"
#include "viewer_window/state/small_predicates.h"

namespace tarnwick {
struct Scene;
}

namespace tarnwick::dopus {

struct ViewerState;

// Picks the first object (in list order) whose first row of the composed
// model is `part`, then the scene tree, the timeline's rows and the move
// card follow; nothing happens when no object has that part. True when one
// was picked.
bool pick_object_of_part(ViewerState& state, HWND window, int64_t part);

// Whether the object with `id` is a placed light that casts shadows.
bool light_casts_shadow(const ViewerState& state, int32_t id);

// Takes a transform typed or stepped into the move card into the picked
// object: each field the user changed since the card was last read that
// holds a finite number (a scale other than 0) replaces that component (a
// rotation field the rotation, from the card's angles in degrees); then the
// scene is posed at the playhead and the step kept for undo. False when
// nothing is picked or no field was changed.
bool apply_pick_card_transform(ViewerState& state, HWND window);

// Poses the composed model: every object's transform into its part, then
// the timeline's keys at the playhead. Nothing moves while a composition is
// in flight. The move card follows. True when a placement changed.
bool pose_scene_at_playhead(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
