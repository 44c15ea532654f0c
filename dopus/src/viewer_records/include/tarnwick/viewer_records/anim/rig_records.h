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

#include "tarnwick/base/result.h"
#include "tarnwick/rig/rig_file.h"
#include "tarnwick/rig/skin/paint_draft.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/stores/side_record_kinds.h"

namespace tarnwick::dopus {

// The rig of one model and its file are the core's; a rig with no bones
// stands for no rig: posting it to a rig writer removes the side file.
using tarnwick::RigAsset;
using tarnwick::BrushSettings;
using tarnwick::WeightPaintDraft;

// A rig file holding more reach values than this is not read.
inline constexpr size_t rig_extra_limit = kRigMaxReachValues;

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
    std::vector<std::pair<float, float>> pairs;  // reach and falloff per bone, saved as `bone_reach`
    bool flag = true;         // saved as the rig's `rigid`
};

// The rig a save writes: `base` (digest, vertex count, influences and source
// from the save's own inputs) with the source's bones, its pairs flattened
// into `bone_reach` (first and second value of each in turn) and its flag as
// `rigid`. Fails with "rig: too many extra values to save (at most 131070)"
// when the file could not be read back.
Result<RigAsset> rig_from_save_source(const RigSaveSource& source, RigAsset base);

// The weight-paint surface of a model, built from its welded topology and
// held shared and read-only; defined with its builder.
struct WeightPaintSurface;

// The rig side files' and the draft's codecs for the side-record store: the
// byte images of write_rig and write_paint_draft_bytes. A rig without bones
// holds nothing (its record is removed); so does a draft whose rig has none.
RecordCodec<RigAsset> rig_record_codec();
RecordCodec<WeightPaintDraft> paint_draft_codec();

}  // namespace tarnwick::dopus
