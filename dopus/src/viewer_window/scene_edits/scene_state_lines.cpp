#include "viewer_window/scene_edits/scene_state_lines.h"

#include "tarnwick/scene_state/scene_state_lists.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void apply_scene_state_lines(ViewerState& s, HWND window, const SceneLines& lines) {
    (void)window;
    if (lines.empty()) return;
    s.scene_state = read_scene_state(lines, s.scene_state);
    s.display_panel.take_view(s.scene_state);
}

}  // namespace tarnwick::dopus
