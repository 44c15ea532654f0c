// The request of a sprite-sheet run: the sheet's cell grid, the Sprites
// card's rendering options and what the run renders, and how the window
// derives them from the scene state's stored Sprites choices.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/scene_state/scene_state.h"

namespace tarnwick::dopus {

struct SpriteGrid {
    uint32_t directions = 8;  // views around the model
    uint32_t frames = 8;      // per direction
    uint32_t cell = 256;      // pixels
    uint32_t poles = 0;       // adds the two pole views (a flag in a 32-bit slot)
};

struct SheetOptions {
    int32_t projection = 1;  // 1 parallel, anything else perspective
    bool transparent = true;
    bool snap = false;
    uint32_t maps = 0;       // extra maps beside the sheet, bits 0 to 3
    uint32_t engines = 0;
    bool lock = true;        // the sheet camera's elevation follows the pitch
    float pitch = 26.56505f;  // degrees
    uint32_t padding = 2;
    bool scene_light = true;
};

struct SpriteSheetSpec {
    SpriteGrid grid;
    SheetOptions options;
    float elevation = 0.0f;   // radians; with lock set, sheet_elevation of the pitch
    std::string sheet_name;   // file name of the output path, UTF-8
    std::string source_name;  // file name of the shown file, UTF-8
    std::string clip_name;    // with two or more frames and a valid clip
    std::vector<float> values;
    float sheet_rate = 0.0f;  // frames / clip duration, 0 when the duration is not above 0
    bool flags[2] = {false, false};
    uint64_t value = 0;
    std::vector<std::pair<std::string, std::string>> pairs;

    SpriteSheetSpec() = default;
    SpriteSheetSpec(const SpriteSheetSpec&) = delete;
    SpriteSheetSpec& operator=(const SpriteSheetSpec&) = delete;
    SpriteSheetSpec(SpriteSheetSpec&&) noexcept = default;
    SpriteSheetSpec& operator=(SpriteSheetSpec&&) noexcept = default;
};

// The grid from the Sprites card's stored values: directions 4, 8 or 16 for
// the choice 0, 1 or 2 (8 for any other), plus 2 with poles; frames the
// stored count clamped to 2 .. 24, or 1 when nothing in the view is animated;
// cell 2 to the stored exponent clamped to 6 .. 11; a preview caps the cell
// at 64 pixels.
SpriteGrid sprite_grid_from_state(const SceneState& state, bool animated, bool preview);

// The options from the scene state's sprite values.
SheetOptions sheet_options_from_state(const SceneState& state);

// The sheet camera's elevation for a locked pitch: the pitch in radians,
// clamped to 0 .. 1.5697963.
float sheet_elevation(float pitch_degrees);

// Frames per second of the sheet: the grid's frames over the clip's
// duration, 0 when the duration is not above 0.
float sheet_rate(const SpriteGrid& grid, float clip_seconds);

}  // namespace tarnwick::dopus
