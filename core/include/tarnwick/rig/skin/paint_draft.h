// The unsaved weight painting of one model (the rig as painted so far, the
// bone in hand, the locks and the brush) and its byte image, the draft file
// kept beside the model until the painting is kept or dropped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/rig/rig_file.h"

namespace tarnwick {

enum class BrushMode : uint8_t { Draw = 0, Add = 1, Subtract = 2, Smooth = 3, Fill = 4 };
inline constexpr uint32_t kBrushModeCount = 5;

struct BrushSettings {
    BrushMode mode = BrushMode::Draw;
    float weight = 1.0f;     // what Draw paints towards, Add and Subtract move by, Fill sets
    float strength = 0.5f;   // how much of the change one dab applies
    float smoothing = 0.5f;  // the same for Smooth
    // In a dab the radius in scene units; in a draft the panel's brush size.
    float radius = 0.05f;
    bool over_surface = true;  // distances along the skin, not straight through space
    bool mirror = false;       // every dab again on the other side, on the mirror bone
};

struct WeightPaintDraft {
    RigAsset rig;
    int32_t bone = -1;            // the bone being painted
    std::vector<uint8_t> locked;  // one per bone at most, nonzero locked
    BrushSettings brush;
    uint32_t strokes = 0;   // depth of the undo history when the draft was made
    uint64_t saved_at = 0;  // seconds since 1970-01-01 UTC
};

// The whole draft file (the rig image of write_rig inside it). Never fails.
std::string write_paint_draft_bytes(const WeightPaintDraft& draft);

// Reads a draft file image; false, `out` untouched, on a wrong magic, a
// version other than 1, a rig length beyond the file or a rig parse_rig
// refuses, more lock bytes than bones, a mode of 5 or more, a brush value
// that is not finite, or truncation. A bone at or past the bone count reads
// as -1.
bool parse_paint_draft(std::span<const uint8_t> bytes, WeightPaintDraft& out);

}  // namespace tarnwick
