/*
 * Gathers the sheet player's state, the grid choice and the onion skin into one record for the
 * card. sheet_kind_info does not ask sheet_loaded first, so it also has to give sound values for a
 * player without cells.
 */
#include "viewer_window/state/sheet_frames.h"

#include <string>
#include <string_view>

#include "tarnwick/base/utf16.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool sheet_loaded(const ViewerState& s) {
    return s.content_kind == ContentKind::picture && s.sheet_playback.player.cells.size() >= 2 && s.sheet_playback.sheet.valid();
}

image::FramesState sheet_kind_info(const ViewerState& s) {
    image::FramesState f;
    const SheetPlayback& p = s.sheet_playback;
    const SheetPlayer& player = p.player;
    const std::string_view kind = sheet_kind_name(player.kind);
    f.kind.assign(kind.begin(), kind.end());
    f.frame_count = uint32_t(player.cells.size());
    // current_cell() is asked only when there are two cells or more.
    f.frame_index = player.cells.size() >= 2 ? player.current_cell() : 0;
    for (const SheetAnimation& a : player.animations) {
        std::wstring wide = widen(a.name);
        f.clips.emplace_back(wide.begin(), wide.end());
    }
    f.clip = player.animation;
    f.playing = player.playing && player.cells.size() > 1;
    f.loop = player.loop;
    f.speed = player.speed;
    // Kind none counts as a grid too, so the layout flag is set even before a sheet has a kind.
    f.sheet_layout = player.kind == SheetKind::none || player.kind == SheetKind::grid;
    f.columns = p.grid_columns;
    f.rows = p.grid_rows;
    f.onion_skin = s.image_view.onion_skin;
    return f;
}

}  // namespace tarnwick::dopus
