// A model's skeletal clip as editable keys: one bone curve per animated
// property, one key per frame, thinned per curve within a tolerance taken
// from the curve's own noise; and writing an edited pose into the model's
// one-frame "Pose" clip.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarnwick/anim/anim_document.h"

namespace tarnwick {

struct ClipImportStats {
    uint64_t curves = 0;
    uint64_t keys_before = 0;  // keys of the kept curves before thinning
    uint64_t keys_after = 0;
};

// The median of |v(i-1) - 2 v(i) + v(i+1)| over the interior keys; 0 for
// fewer than 3 keys.
float curve_noise(const Curve& curve);

// Thins the keys within three times the curve's noise (at least 3e-6),
// trying smaller reduction tolerances until every key the curve had is
// reproduced within it (six tries; the last is taken whatever its error).
// Returns the number of keys removed; curves of fewer than 3 keys stay.
size_t thin_curve(Curve& curve);

// Appends the track "Imported: <clip name>" holding the clip's animated
// bone curves (tx .. sz per bone, in bone order), thinned; the bones are
// converted on several threads. Adds nothing and returns zeros for a clip
// index that names no clip, a clip without frames, a scene without bones,
// a pose array shorter than bones x frames, or no animated curve.
ClipImportStats import_clip_as_track(const Scene& scene, int64_t clip_index, Timeline& timeline);

}  // namespace tarnwick
