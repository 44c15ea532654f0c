#include "viewer_window/state/capture_note.h"

#include "tarnwick/panels/display/display_panel.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void show_capture_note(ViewerState& s, std::u16string note) {
    s.display_panel.set_capture_note(note);
    s.display_panel.show_open_folder_buttons(!s.captures.last_capture_folder.empty());
    s.captures.note = std::move(note);
}

}  // namespace tarnwick::dopus
