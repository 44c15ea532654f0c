/*
 * Turns the sprite fields of the scene state into the grid and options a sheet is drawn with,
 * clamping frame count and cell size on the way, and works out camera elevation and playback rate.
 */
#include "tarnwick/viewer_records/templates/sprite_records.h"

#include <algorithm>

namespace tarnwick::dopus {

namespace {

constexpr float degrees_to_radians = float(3.14159265358979323846 / 180.0);
// Just short of straight down, where the sheet camera's up vector would fold.
constexpr float highest_sheet_elevation = 1.5697963f;
constexpr uint32_t preview_cell = 64;

}  // namespace

SpriteGrid sprite_grid_from_state(const SceneState& state, bool animated, bool preview) {
    SpriteGrid grid;
    switch (state.sprite_directions) {
    case 0: grid.directions = 4; break;
    case 2: grid.directions = 16; break;
    default: grid.directions = 8; break;
    }
    // The two pole views are part of the count, so 8 becomes 10; poles records that the extra two
    // are there.
    if (state.sprite_poles) grid.directions += 2;
    grid.frames = animated ? std::clamp<uint32_t>(state.sprite_frames, 2, 24) : 1;
    // The state holds a power of two: 6 to 11 gives cells of 64 to 2048 pixels, so the preview cap
    // below comes out at 64 whatever was stored.
    grid.cell = 1u << std::clamp<uint32_t>(state.sprite_cell, 6, 11);
    if (preview) grid.cell = std::min(grid.cell, preview_cell);
    grid.poles = state.sprite_poles ? 1 : 0;
    return grid;
}

SheetOptions sheet_options_from_state(const SceneState& state) {
    SheetOptions options;
    options.projection = state.sprite_parallel ? 1 : 0;
    options.transparent = state.sprite_transparent;
    options.snap = state.sprite_snap;
    options.maps = state.sprite_maps;
    options.engines = state.sprite_engines;
    options.lock = state.sprite_lock;
    options.pitch = state.sprite_pitch;
    options.padding = state.sprite_padding;
    options.scene_light = state.sprite_scene_light;
    return options;
}

float sheet_elevation(float pitch_degrees) {
    const float radians = pitch_degrees * degrees_to_radians;
    // NaN fails both comparisons of clamp's contract; it means no pitch.
    if (!(radians > 0)) return 0.0f;
    return std::min(radians, highest_sheet_elevation);
}

// 12 frames over 1.5 seconds give 8 per second; a zero, negative or NaN length gives 0.
float sheet_rate(const SpriteGrid& grid, float clip_seconds) {
    return clip_seconds > 0 ? float(grid.frames) / clip_seconds : 0.0f;
}

}  // namespace tarnwick::dopus
