// Playing a sprite sheet (or the frames of an animated picture) in the
// pane: the cells, the named sequences, the position and the time spent in
// the current cell; cutting one cell out of the sheet picture (a trimmed
// cell goes back to its untrimmed size, a rotated one is turned back); the
// grid used when no description lies beside the picture; and the onion
// skin that shows the previous cell faintly under the current one.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/image/image.h"
#include "tarnwick/viewer_records/templates/sprite_sheet.h"

namespace tarnwick::dopus {

struct SheetPlayer {
    SheetKind kind = SheetKind::none;
    std::vector<SheetCell> cells;
    std::vector<SheetAnimation> animations;
    int32_t animation = -1;  // -1: every cell in order
    uint32_t position = 0;   // into the played sequence
    bool playing = true;
    bool loop = true;
    float speed = 1.0f;
    double elapsed = 0;  // milliseconds spent in the current cell

    // The cell indices played: the chosen animation's, else every cell.
    std::vector<uint32_t> sequence() const;
    // The sequence's entry at the position (held to its end); 0 when empty.
    uint32_t current_cell() const;
    // Moves on by `seconds` x speed through the cells' durations (below 2 ms
    // read as 1 ms); past the end it wraps, or stops on the last cell when
    // not looping. True when the shown cell changed.
    bool advance(double seconds);
    // An index outside the animations selects every cell; the position and
    // time start again.
    void select_animation(int32_t index);
    // Pauses and moves by `count` entries, wrapping both ways.
    void step(int32_t count);
    // The panel's play button: toggles playing when there are two cells or
    // more, rewinding a stopped non-looping player that sits on its last
    // entry first.
    void toggle_play();
};

// The cell as its own picture, at its untrimmed size (at least the stored
// one), transparent where the cell holds nothing.
Image extract_cell(const Image& sheet, const SheetCell& cell);
// A grid of columns x rows (each held to 1..64) over the picture, row by
// row, each cell lasting `duration_ms`; no cells when a cell side would be 0.
SheetRead grid_sheet(uint32_t width, uint32_t height, uint32_t columns, uint32_t rows, int32_t duration_ms);
// Blends the previous cell under the current one at 35% where the current
// is not opaque; nothing when the sizes differ.
void blend_onion_skin(Image& current, const Image& previous);

}  // namespace tarnwick::dopus
