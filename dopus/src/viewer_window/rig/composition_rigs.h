// The rigs of a composed scene's objects: the rig each object's file gives
// it, whether the composition's rigs moved away from those (a rig fitted or
// edited on the composition, a kept rig an added model wears, an edited rig
// of the opened file's object), and putting the files' rigs back, which the
// rig card's "Remove skeleton" does on a composed scene.
//
// "The opened file's own rig" is the rig as the file gave it (AsReadRig);
// it applies to an object of the opened file whose mesh has as many
// vertices as the mesh it was read with.
#pragma once

#include <windows.h>

#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/viewer_records/composition/history_step.h"

namespace tarnwick::dopus {

struct ViewerState;

// The rig object's file gives it: none for an object without a file (or
// not a model); for an object of the opened file whose mesh the file's own
// rig fits, that rig (its bones and skin version, with the object's own
// weights when its bones are the rig's, else the rig's weights); else,
// unless the object wears a kept rig, the rig its model carries; an object
// that wears a kept rig gives a rig of no bones.
NodeRig file_rig(const ViewerState& state, const SceneObjectSource& object);
// file_rig of every scene object, in order.
std::vector<NodeRig> file_rigs(const ViewerState& state);

// False with no scene objects, no model shown, or the opened file's own rig
// fitting the shown mesh (a scene of the opened file alone). Otherwise true
// when an object of the opened file no longer wears that file's rig (other
// skin version or other bones), when an object that wears a kept rig has
// bones, or when the shown scene's bones or skin version are no longer
// those it was composed with.
bool composition_rigs_changed(const ViewerState& state);

// Puts every composed object's file rig back: playback stops, a running
// skin bind is cancelled, the shown skeleton is kept among the earlier ones
// (for the undo), the objects take their file rigs, the kept rigs of the
// files whose objects wore one are forgotten with the opened file's kept
// and override rigs, the rig's editing state goes back to its start, and
// the scene is composed again; once adopted the animation is saved, the
// pose card's availability and the binding refreshed and one undo step
// made. False, nothing changed, without objects or when the composition is
// refused.
bool restore_composition_rigs(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
