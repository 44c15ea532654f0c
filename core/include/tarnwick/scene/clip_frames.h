// Small operations on a scene's animation clips: the root-motion switch
// (play a walk cycle in place, and undo it), the frame a still of a clip
// shows, a one-frame copy of a clip, and the material a variant selects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

// extract = true pins the clip's root bone to its first-frame position on
// the ground (the vertical motion stays) and keeps the original translations
// in the clip's root track; false puts them back. True when the clip
// changed; then the revision is raised and the cache validity cleared.
// False for a clip index out of range, a clip already in the asked state,
// no moving root bone within the clip's bones, or a root track that does
// not hold one entry per frame.
bool extract_clip_root_motion(Scene& scene, size_t clip, bool extract);

// The frame a still of the clip shows: a third of the way in (0 for a clip
// index out of range or a clip without frames).
uint32_t thumbnail_frame_of_clip(const Scene& scene, size_t clip);

// A scene of the skeleton (bones and up axis) and, when the clip is complete,
// a one-frame clip holding frame min(frame, last) of it.
Scene scene_with_clip_frame(const Scene& scene, size_t clip, uint32_t frame);

// The mapping's material for the variant; its default material for -1 or an
// index past its per-variant list.
uint32_t variant_material(const VariantMapping& mapping, int32_t variant);

}  // namespace tarnwick
