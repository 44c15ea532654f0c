#include "viewer_window/panel_actions/actions_to_come.h"

namespace tarnwick::dopus {

}  // namespace tarnwick::dopus
