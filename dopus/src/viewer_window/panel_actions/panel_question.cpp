/*
 * Empties the stored requests and hides their prompt in one call, so neither outlives the other.
 */
#include "viewer_window/panel_actions/panel_question.h"

#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void dismiss_question(ViewerState& s, HWND window) {
    s.confirm.clear_all();
    s.display_panel.dismiss_prompt();
    invalidate_view(s, window);
}

}  // namespace tarnwick::dopus
