#include "viewer_window/scene_edits/scene_state_lines.h"

#include "tarnwick/scene_state/scene_state_lists.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

void apply_scene_state_lines(ViewerState& s, HWND window, const SceneLines& lines) {
    if (lines.empty()) return;
    s.scene_state = read_scene_state(lines, s.scene_state);
    DisplayPanel& panel = s.display_panel;
    panel.take_view(s.scene_state);
    // The cards of the shown model show what the lines chose.
    panel.refresh_variants();
    panel.refresh_mannequin();
    // What the lines set reaches the scene as a press of the panel would:
    // the panel's values come back into the window, and with them the
    // material variant the model shows; a named setup the panel holds
    // chosen is applied.
    const HWND shown = window ? window : s.hwnd;
    adopt_panel_settings(s, shown);
    apply_panel_setup(s, shown);
    // The view, playback and the first object's placement are the window's
    // own, not the panel's: the lines that name them move them.
    apply_view_lines(s, shown, lines);
}

}  // namespace tarnwick::dopus
