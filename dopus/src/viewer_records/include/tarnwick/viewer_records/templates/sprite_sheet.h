// A sprite sheet's layout and its description files. The layout: one square
// cell per (direction, frame), index = direction x frames + frame, packed
// row by row from the top-left; with several frames a direction is a row,
// with one frame the directions wrap over a near-square block. The files:
// the own JSON ("tarnwick-sprite-sheet" version 3), the Aseprite JSON, the
// TexturePacker JSON and the Godot SpriteFrames resource, built as one
// string each (UTF-8, line feeds, numbers in fixed notation); and the
// reading back of the three JSON kinds for playback.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/viewer_records/templates/sprite_records.h"

namespace tarnwick::dopus {

struct SheetRect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

// The grid's layout (SpriteGrid: directions with the poles, frames a
// direction, the cell side, poles).
uint32_t sheet_columns(const SpriteGrid& grid);
uint32_t sheet_rows(const SpriteGrid& grid);
uint32_t sheet_width_px(const SpriteGrid& grid);
uint32_t sheet_height_px(const SpriteGrid& grid);
SheetRect sheet_cell_rect(const SpriteGrid& grid, uint32_t index);
uint64_t sheet_bytes(const SpriteGrid& grid);
// Every count non-zero, each side at most `limit`, at most 256 MiB.
bool sheet_fits(const SpriteGrid& grid, uint32_t limit);
// Directions less the two poles (when poles are on and there are more than 2).
uint32_t regular_directions(const SpriteGrid& grid);
// A compass point when the regular count divides 16, "top", "bottom", or "".
const char* direction_name(const SpriteGrid& grid, uint32_t direction);
float direction_yaw_degrees(uint32_t direction, uint32_t regular);
float direction_pitch_degrees(const SpriteGrid& grid, uint32_t direction, float pitch_radians);

// Copies a cell's cell x cell x 4 bytes into the sheet (width_px x
// height_px x 4); false, copying nothing, for counts of 0, a direction or
// frame out of range or a short buffer.
bool blit_cell(std::span<uint8_t> sheet, const SpriteGrid& grid, uint32_t direction, uint32_t frame,
               std::span<const uint8_t> cell);

struct SheetMap {
    std::string name;  // "normal", "depth", ...
    std::string file;  // its PNG's file name
};

// What every sheet writer reads.
struct SpriteSheetInfo {
    SpriteGrid grid;
    int32_t projection = 1;  // 1 orthographic
    bool transparent = true;
    bool snapped = false;
    float pitch = 0.0f;  // radians
    std::string image;   // the sheet PNG's file name
    std::string model;
    std::string clip;
    std::vector<float> seconds;  // clip time of each frame column
    float fps = 0.0f;
    bool in_place = false;
    bool loops = false;
    float pivot_x = 0.0f, pivot_y = 0.0f;
    std::vector<SheetMap> maps;
};

// Read back: the cell's rectangle (w x h unrotated; a rotated cell occupies
// h x w), its untrimmed size and offset, its duration.
struct SheetCell {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool rotated = false;
    int32_t source_w = 0, source_h = 0;
    int32_t offset_x = 0, offset_y = 0;
    int32_t duration_ms = 0;
};

struct SheetAnimation {
    std::string name;
    std::vector<uint32_t> cells;
};

enum class SheetKind : uint8_t { none = 0, own = 1, aseprite = 2, texturepacker = 3, grid = 4, animated = 5 };
// "Tarnwick sheet", "Aseprite", "TexturePacker", "Grid", "Animated", else "".
const char* sheet_kind_name(SheetKind kind);

struct SheetRead {
    SheetKind kind = SheetKind::none;
    std::vector<SheetCell> cells;
    std::vector<SheetAnimation> animations;
    bool ok = false;
};

// "%.*f" of the value.
std::string format_fixed(double value, int decimals);
// The own file's escape: \t \n \r \" \\, other control bytes as a space.
std::string json_escape_sheet(std::string_view text);
// The export files' escape: \" \\, control bytes dropped.
std::string json_escape_export(std::string_view text);

std::string write_sheet_json(const SpriteSheetInfo& info);
std::string write_aseprite_json(const SpriteSheetInfo& info);
std::string write_texturepacker_json(const SpriteSheetInfo& info);
std::string write_godot_sprite_frames(const SpriteSheetInfo& info);

// stem + "_" + index + ".png", the stem being the image name before its last dot.
std::string cell_file_name(const SpriteSheetInfo& info, uint32_t index);
// The clip name after its last '|', every byte but [A-Za-z0-9_-] as '_'.
std::string clip_tag_prefix(std::string_view clip);
// One animation a direction: prefix_name (or the name alone; "d" + index
// for an unnamed direction) over that direction's cells.
std::vector<SheetAnimation> sheet_animations(const SpriteSheetInfo& info);

// The largest untrimmed cell side a description may name (the viewer shows
// no picture wider or taller).
inline constexpr int32_t kMaxSheetCellSide = 8192;

// Any of the three JSON kinds against the picture's size; ok false for a
// bad document, a cell outside the picture, a cell larger than the largest
// side or no cell.
SheetRead read_sprite_sheet(std::string_view text, uint32_t width, uint32_t height);

// The description files tried beside a sheet picture, in order: stem +
// ".json", stem + "_aseprite.json", stem + "_texturepacker.json".
std::vector<std::wstring> sheet_side_files(const std::wstring& picture);

}  // namespace tarnwick::dopus
