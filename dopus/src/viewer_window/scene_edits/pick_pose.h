// The picked scene object and the pose of the composed model: storing a
// pick (codes of rows that are not objects pick nothing), handing the move
// card the picked object's transform, posing the composed model from the
// objects' transforms and the timeline at the playhead, and the hash that
// tells whether that pose changed.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

#include "viewer_window/state/small_predicates.h"

namespace tarnwick {
struct Scene;
}

namespace tarnwick::dopus {

struct ViewerState;

// Codes from here up name rows that are not objects (lights, cameras,
// cards).
inline constexpr int32_t kFirstNonObjectCode = 0x10000;

// The pick becomes `index` when that is below 0x10000, else nothing; the
// tree's selected special row is cleared either way.
void set_picked_index(ViewerState& state, int32_t index);

// Picks the first object (in list order) whose first row of the composed
// model is `part`, then the scene tree, the timeline's rows and the move
// card follow; nothing happens when no object has that part. True when one
// was picked.
bool pick_object_of_part(ViewerState& state, HWND window, int64_t part);

// Whether the object with `id` is a placed light that casts shadows.
bool light_casts_shadow(const ViewerState& state, int32_t id);

// The move card's nine values for the picked object: translation, rotation
// as Euler angles in degrees, scale; false (with 0, 0 and 1) when no valid
// object is picked.
bool pick_transform_values(const ViewerState& state, std::array<float, 9>& values);

// Hands the move card the picked object's transform, or tells it that
// nothing is picked.
void sync_pick_transform(ViewerState& state);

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
