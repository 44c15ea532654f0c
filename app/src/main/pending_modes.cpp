/*
 * Each function logs a warning and returns its failure value, exit code 1 or a null window,
 * without reading its arguments, so callers take their ordinary failure path.
 */
#include "main/pending_modes.h"

#include "tarnwick/base/log.h"

namespace tarnwick::app {

int run_call(const std::vector<std::wstring>&, const RouteOptions&) {
    TW_WARN("app: --call is not available in this build");
    return 1;
}

int run_mcp(const RouteOptions&) {
    TW_WARN("app: --mcp is not available in this build");
    return 1;
}

int run_agent() {
    TW_WARN("app: --agent is not available in this build");
    return 1;
}

HWND open_activity_window(HWND, const std::string&, bool) {
    TW_WARN("app: the activity window is not available in this build");
    return nullptr;
}

}  // namespace tarnwick::app
