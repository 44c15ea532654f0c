/*
 * Passes one note to both the capture card and the window's records.
 */
#include "viewer_window/state/capture_note.h"

#include "tarnwick/panels/display/display_panel.h"
#include "viewer_window/state/capture_state.h"

namespace tarnwick::dopus {

void show_capture_note(CaptureActivity& captures, DisplayPanel& panel, std::u16string note) {
    panel.set_capture_note(note);
    panel.show_open_folder_buttons(!captures.last_capture_folder.empty());
    // Moved last, since the panel call above still reads `note`.
    captures.note = std::move(note);
}

}  // namespace tarnwick::dopus
