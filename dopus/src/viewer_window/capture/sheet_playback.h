// A sprite sheet shown in a picture pane: the description found beside the
// picture (or the user's grid), the player that walks its cells, and the
// current cell cut out of the sheet into the pane's picture, with the
// previous cell faintly under it when the onion skin is on. The frames card
// of the image panel shows where the player stands and drives it.
// find_picture_sheet runs on the decode job; the rest on the UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/image/image.h"
#include "tarnwick/viewer_records/templates/sheet_player.h"
#include "tarnwick/viewer_records/templates/sprite_sheet.h"
#include "viewer_window/state/sheet_playback_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// The first description beside `picture` (its side files in order) that
// reads with more than one cell against a width x height sheet; kind none
// when there is none. Only regular disk files up to the limit are read.
SheetRead find_picture_sheet(const std::wstring& picture, uint32_t width, uint32_t height);

// An animated picture (a GIF, an APNG, an animated WebP or an Aseprite
// sprite of two frames or more) as a sheet of its frames laid one under the
// other: frame i is the cell at x 0, y i x the frame's height, with its
// duration; Aseprite's tags become the sheet's animations. The kind is
// aseprite for a ".aseprite" or ".ase" path (any case), else animated; none
// when the bytes hold no such animation. `strip` takes the frames' picture
// when a sheet is answered. Runs on the decode job.
SheetRead animated_picture_sheet(const std::wstring& path, std::span<const uint8_t> bytes, Image& strip);

// After a whole picture became the pane's: takes the found description, or
// the user's grid when it has two cells or more, and shows the first cell;
// otherwise the player is emptied and the picture shown as it is.
void adopt_picture_sheet(ViewerState& state, HWND window, SheetRead found);

// Forgets the loaded sheet (its picture too), keeping the user's grid.
void drop_picture_sheet(ViewerState& state);
// True while a picture pane shows a sheet of two cells or more.
bool sheet_loaded(const ViewerState& state);
// Shows the player's current cell when it is not the one shown (see the
// header); `force` forgets the shown cell first.
void show_sheet_cell(ViewerState& state, HWND window, bool force = false);
// The frame tick: advances by dt seconds and shows the new cell. True when
// the shown cell changed.
bool tick_sheet(ViewerState& state, HWND window, double dt_seconds);
// True while the loaded sheet plays (the tick timer must run).
bool sheet_playing(const ViewerState& state);

// The frames card's presses on a loaded sheet: play and pause, back and
// next, loop, onion skin and the animation tiles. False when the press is
// not the sheet's (no sheet loaded, or another id); `present` tells whether
// the pane must be shown again.
bool sheet_panel_press(ViewerState& state, HWND window, int32_t id, bool& present);

// The frames card's sliders: the speed is the loaded sheet's player's; the
// columns and rows (each held to 1..64) are the user's grid, which cuts a
// picture without a description into cells again (1 x 1 shows it whole).
// A sheet read from a description keeps its cells. True when the pane's
// picture changed.
bool sheet_sliders_moved(ViewerState& state, HWND window, float speed, int32_t columns, int32_t rows);

// The loaded sheet as the frames card shows it: its kind's name, the cell
// count, the current cell (0 below two cells), the animation names, the
// chosen one, playing (only with two cells or more), loop, speed, whether
// it is a plain grid and the grid's columns and rows, and the onion skin.
image::FramesState sheet_kind_info(const ViewerState& state);

}  // namespace tarnwick::dopus
