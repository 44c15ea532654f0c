// The selected clip's keys on the timeline: a detached job converts the
// clip into a track of bone keys ("Imported: " and the clip's name) and
// leaves it in the window's latest-wins slot with a bare VWM_CLIP_KEYS; the
// window adopts it only while it still fits the model shown. Keys from
// scratch switches the converted keys off. UI thread only, but for the job.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// Starts the fetch of the selected clip's keys (for the edited clip, those
// of the clip it was baked over) unless they are on the timeline already,
// being fetched, or keys from scratch is on; a model without bones or
// without clip frames fetches nothing. The window's animation state takes
// the fetch; a layer of another clip leaves its tracks and the panel's
// camera list follows.
void request_clip_keys(ViewerState& state, HWND window);

// The handler of VWM_CLIP_KEYS: takes the slot's result and puts its track
// at the front of the tracks when it still belongs to the model shown, its
// clip still has the frames it had, the track has channels and no track of
// that name exists; with bake on arrival set, the keys are baked into the
// edited clip at once and the layer lets them go. A result of the shown
// model made for a skeleton it has no more is dropped and the keys are
// fetched again. The camera list is refreshed after an adoption. The result
// is freed in every case.
void adopt_clip_keys(ViewerState& state, HWND window);

// Keys from scratch on: the converted track of the clip goes and the layer
// is emptied; off: the clip's keys are fetched again. Nothing when
// unchanged.
void set_keys_from_scratch(ViewerState& state, HWND window, bool on);

// The index of the timeline track that holds the selected clip's converted
// keys as they came (named as the layer and equal to it), or -1: no clip,
// an empty layer, or a track edited since.
int32_t current_clip_track(const ViewerState& state);

// After the skeleton was replaced (a fit, a rig from a file) and with it
// the clips: the clip's converted keys leave the timeline and the layer is
// emptied; the selected clip (the first when it is gone) is chosen again at
// the same time and plays on when it played. Without clips playback stops.
void refresh_clips_after_skeleton_change(ViewerState& state);

// "Clip to keys" (the timeline's button): with an animated clip shown, the
// clip's keys on the timeline become the user's own (the layer lets them
// go and the edited clip is baked over that clip); while they are not on
// the timeline yet they are fetched.
void clip_to_keys(ViewerState& state, HWND window);

// Whether "Clip to keys" can act: an animated clip of a model with bones.
bool clip_to_keys_possible(const ViewerState& state);

}  // namespace tarnwick::dopus
