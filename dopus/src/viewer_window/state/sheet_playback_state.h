// The records the window state keeps for viewer_window/pane/sheet_playback.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

#include "tarnwick/image/image.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/viewer_records/templates/sheet_player.h"
#include "tarnwick/viewer_records/templates/sprite_sheet.h"

namespace tarnwick::dopus {

// Description files larger than this are not read.
inline constexpr uint64_t kSheetDescriptionLimit = 16ull << 20;

// What a picture pane keeps of a loaded sheet.
struct SheetPlayback {
    SheetPlayer player;
    Image sheet;  // the whole sheet picture while a sheet plays; empty otherwise
    static constexpr uint32_t kNoCell = 0xFFFFFFFFu;
    uint32_t shown_cell = kNoCell;
    // The user's grid choice, used when no description lies beside the picture.
    uint32_t grid_columns = 1, grid_rows = 1;
};

}  // namespace tarnwick::dopus
