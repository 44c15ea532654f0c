// Placing the composed scene's objects against the floor: the model turned
// so that its largest flat face (measured by placement/lay_flat.h) rests on
// the floor, an object dropped onto the floor, the picked object's pivot
// moved to the centre or the bottom of its bounds without moving it. Each
// poses the scene and hands the move card the picked object's transform:
// each writes the window's objects, the composed scene, the frame request,
// the content serial and the move card, reading the scene through the
// window as it goes, so each takes the window. All work in the model's up
// axis: Z for a Z-up scene, else Y. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// Turns object 0 so the measured face points down and drops it onto the
// floor, as one history step. False unless a face was measured and a model
// is shown with at least one object.
bool lay_flat(ViewerState& state, HWND window);
// The same turn and drop without a history step of its own (an edit batch
// makes one step of all its lines). The object list may be seeded first
// (into the window's composition records).
bool turn_onto_flat_face(ViewerState& state, HWND window);

// Moves the object by minus its height above the floor along up and poses
// the scene; false when it has no geometry or is already within 1e-4. The
// height comes through the window's placement.height.
bool drop_object_to_floor(ViewerState& state, HWND window, int32_t object);

// The picked object's pivot to the centre of its world bounds (with the
// bottom variant at their lowest Y) while it stays in place. False for no
// pick, a group, a light or bounds that are not valid.
bool set_pivot_to_bounds(ViewerState& state, HWND window, bool bottom);

}  // namespace tarnwick::dopus
