#include "app_window/activity_window.h"

#include "tarnwick/base/log.h"

namespace tarnwick::app {

HWND open_activity_window(HWND, const std::string&, bool) {
    TW_WARN("app: the activity window is not available in this build");
    return nullptr;
}

}  // namespace tarnwick::app
