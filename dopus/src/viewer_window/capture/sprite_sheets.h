// Sprite sheets of the shown model: one square cell per (direction, frame),
// rendered one at a time through the capture job into a sheet buffer, then
// the map passes (normal, depth, occlusion, id) into sheets of their own,
// and beside the sheet its strips and the descriptions other tools read.
// The model's box over the sampled frames and the sheet's name are found on
// a detached job (VWM_SPRITE_READY); the cameras are fitted so that the
// model stays inside every cell from every direction. A preview run renders
// small cells at one sample for the sprite card and writes nothing.
//
// Notes (the sprite card's): "%u × %u cells → %s", "The export was
// stopped.", "The export could not be started.", "The sheet could not be
// encoded.", "Neither folder could be written.", "That sheet is too large;
// use a smaller cell.". Log lines: WARN "sprite: press refused - ...",
// "sprite: no thread could be started for cell {} of {}", "sprite: cell {}
// of {} was rendered and would not go into the sheet", "sprite: refused,
// the sheet could not be encoded ({})", "sprite: refused, the sheet could
// not be written ({})", "sprite: {} could not be written", "sprite:
// refused, the sidecar could not be written ({})", "sprite: refused, no
// capture folder could be written ({})"; INFO "sprite: {}{} directions x {}
// frames of {} px at {} sample(s) into {}", "sprite: {} cells and {} map(s)
// written to {}, pivot ({:.2f}, {:.2f}) px", "sprite: preview of {} cells in
// {} ms".
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tarnwick/viewer_records/capture/capture_records.h"
#include "tarnwick/viewer_records/templates/sprite_sheet.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct SpriteCardFacts;
struct SpriteRun;
struct ViewerState;

// The sheet's grid from the view's sprite settings: 4, 8 or 16 directions
// (plus the poles), the frames a direction (1 unless a clip plays), the
// cell (a preview's at most 64 px).
SpriteGrid sprite_sheet_defaults(const ViewerState& state, bool animated, bool preview);
// The view's sprite options (projection, transparency, snap, maps, side
// files, lock and pitch, padding, scene light).
SheetOptions sprite_sheet_options(const ViewerState& state);

// The sprite card's values as the window's sprite settings: what changed on
// the card since it was last read (directions, poles, frames, cell,
// projection, background, front start, maps, side files, lock, tilt,
// padding, scene light) is copied, the settings are to be written, and while
// the card shows cells in a model pane the preview waits for the card to
// settle (timer 14, 350 ms). True when a value changed.
bool adopt_sprite_card(ViewerState& state, HWND window);
// Before the panel is painted: the card shows the window's sprite settings
// whenever they differ from the card as last read (the first read, settings
// read or a setup applied since). sprite_card_facts reads them from window
// `state` before the layout; note_sprite_card shows them on the window's
// display panel and notes them in its sprite run after it.
SpriteCardFacts sprite_card_facts(const ViewerState& state);
void note_sprite_card(DisplayPanel& panel, SpriteRun& run, const SpriteCardFacts& facts);
// Timer 14: a preview of the sheet once the card and the view have been
// still for 350 ms and nothing else holds the slot, the pointer or the
// clock; otherwise the timer waits again.
void sprite_preview_tick(ViewerState& state, HWND window);
// After each paint: while the cells show in the pane and no sheet run is
// under way, the key of what they would be rendered from (the scene, the
// sheet's camera, the cell's render settings and lights: the view's look,
// environment and lights) is compared with the key of the preview shown;
// a new key arms timer 14 once, so that the preview follows a change of
// the lights, the environment or the look as it follows the card.
// sprite_preview_key_due reads that key from window `state` (none while the
// cells are not in the view or a run or a preparation is under way);
// check_sprite_preview_key compares it with the window's sprite run
// (state.captures.sprite) and arms the timer.
std::optional<uint64_t> sprite_preview_key_due(const ViewerState& state);
void check_sprite_preview_key(SpriteRun& run, HWND window, std::optional<uint64_t> key);

// The sheet press, and the start of a preview: true when taken.
bool start_sprite_run(ViewerState& state, HWND window, bool preview);
// The sprite card's sheet button: stops a running sheet, cancels a preview
// and starts the sheet after it, else starts one.
bool sprite_press(ViewerState& state, HWND window);
// VWM_SPRITE_READY: the prepared box, name and buffer.
void sprite_ready_landed(ViewerState& state, HWND window, LPARAM lparam);
// A cell's product (destination 5).
void sprite_cell_landed(ViewerState& state, HWND window, CaptureProduct product);
// Ends a real run with the note (a preview's end goes to the sheet's end);
// a pending control "sprite" job is finished.
void end_sprite_run(ViewerState& state, HWND window, const std::u16string& note);

// VWM_CLIP_PLACED for a placing a sheet waits for (`tag` is the placing's
// fourth passed value): the clip held in place, the press goes on; a failed
// or stale placing ends the press. Nothing for another tag.
void sprite_clip_placed(ViewerState& state, HWND window, uint64_t tag, bool ok);

// A sheet job's count of cells over every pass (the picture, then each
// map): done and of how many. Until the job's own run renders (its box is
// still being found, or a preview holds the run) it is 0 of the sheet the
// window's sprite settings give, never the count of another sheet.
struct SheetCellCount {
    uint64_t done = 0;
    uint64_t total = 0;
};
SheetCellCount sprite_job_cells(const ViewerState& state);

// "%u × %u cells → %s": the sheet's columns, rows and file name.
std::u16string sheet_summary(const ViewerState& state);
// The map kind of the current pass (-1 the picture, also past the list).
int32_t current_map_kind(const ViewerState& state);
// The current pass's file: the sheet, or beside it the sheet's stem with
// the map's suffix.
std::wstring sprite_map_path(const ViewerState& state);

}  // namespace tarnwick::dopus
