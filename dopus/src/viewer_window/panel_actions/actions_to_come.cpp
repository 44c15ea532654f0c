#include "viewer_window/panel_actions/actions_to_come.h"

namespace tarnwick::dopus {

bool choose_clip_file(ViewerState&, HWND) { return false; }

}  // namespace tarnwick::dopus
