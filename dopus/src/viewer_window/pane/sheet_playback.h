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

#include "tarnwick/image/image.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/viewer/picture_sheets.h"
#include "tarnwick/viewer_records/templates/sheet_player.h"
#include "tarnwick/viewer_records/templates/sprite_sheet.h"
#include "viewer_window/state/sheet_frames.h"
#include "viewer_window/state/sheet_playback_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// After a whole picture became the pane's: takes the found description, or
// the user's grid when it has two cells or more, and shows the first cell;
// otherwise the player is emptied and the picture shown as it is.
void adopt_picture_sheet(ViewerState& state, HWND window, SheetRead found);

// Forgets the loaded sheet (its picture too), keeping the user's grid.
void drop_picture_sheet(SheetPlayback& playback);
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

}  // namespace tarnwick::dopus
