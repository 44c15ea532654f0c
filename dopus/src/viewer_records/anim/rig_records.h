// The rig records of a viewer window: a model's rig (RigAsset), the reach of
// each bone handed to the skin bind, the records posted to the rig writers,
// what a rig save takes from the window, and the unsaved weight painting
// (WeightPaintDraft) with the rules by which a draft read back is accepted
// and a kept draft is taken back. Bones and skin influences are the core's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stores/side_records.h"
#include "tarnwick/base/result.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

// A rig file holding more extra values than this is not read.
inline constexpr size_t rig_extra_limit = 131070;

// The rig of one model. A rig with no bones stands for no rig: posting it to
// a rig writer removes the side file.
struct RigAsset {
    uint64_t position_digest = 0;  // ties the rig to its mesh's vertex positions
    uint32_t vertex_count = 0;     // vertices of the mesh the rig was made for
    std::vector<Bone> bones;       // parents before children
    std::vector<SkinInfluence> influences;  // one per vertex
    std::vector<uint32_t> extra;
    bool flag = true;
    uint32_t value = 0;
};

// The reach of one bone for the skin bind; its meaning is the bind's.
struct BoneReach {
    float values[2] = {1.0f, 1.0f};
};

// Posted to the kept-rig and painted-weight rig writers.
struct RigRecord {
    std::wstring model_path;
    RigAsset rig;
};

// Posted to the own-file choice writers.
struct RigChoiceRecord {
    std::wstring model_path;
    OwnFile own_file = OwnFile::Rig;
    OwnFileChoice choice;
};

// What a rig save takes from the window.
struct RigSaveSource {
    std::wstring text;
    uint8_t kind = 0;
    uint64_t value = 0;
    std::vector<Bone> bones;  // the skeleton to save
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // saved as the rig's `extra`
    bool flag = true;         // saved as the rig's `flag`
};

// The rig a save writes: `base` (digest, vertex count, influences and value
// from the save's own inputs) with the source's bones, its pairs flattened
// into `extra` (first and second value of each in turn) and its flag. Fails
// with "rig: too many extra values to save (at most 131070)" when the file
// could not be read back.
Result<RigAsset> rig_from_save_source(const RigSaveSource& source, RigAsset base);

// The weight-paint surface of a model, built from its welded topology and
// held shared and read-only; defined with its builder.
struct WeightPaintSurface;

// The unsaved weight painting of one model.
struct WeightPaintDraft {
    RigAsset rig;  // the rig with the weights as painted so far
    int32_t bone = -1;
    std::vector<uint8_t> locked;  // one per bone, 1 locked; never more than the rig's bones
    uint8_t tool = 0;  // 0 draw, 1 add, 2 subtract, 3 smooth, 4 fill
    float weight = 1.0f;
    float strength = 0.5f;
    float smoothing = 0.5f;
    float size = 0.05f;
    bool on_surface = true;  // "Over the surface"
    bool mirror = false;
    uint32_t stroke_count = 0;
    uint64_t saved_at = 0;  // seconds since 1970-01-01 UTC
};

// Accepts a draft read back from its side file: false when `tool` is 5 or
// more, a brush number is not finite or `locked` has more entries than the
// rig has bones; otherwise true, with a `bone` not below the bone count set
// to -1.
bool accept_read_draft(WeightPaintDraft& draft);

// What a kept draft must match to be taken back.
struct PaintedModel {
    std::wstring_view path;      // the shown model
    std::span<const Bone> bones;
    uint32_t vertex_count = 0;
    uint64_t position_digest = 0;
};

// True while the draft fits the shown model: it was kept for that path, has
// one influence per vertex, the model's digest and vertex count, the same
// bone names in the same order, and no influence with a positive weight
// names a bone at or beyond the bone count.
bool draft_fits_model(const WeightPaintDraft& draft, std::wstring_view kept_for, const PaintedModel& model);

}  // namespace tarnwick::dopus
