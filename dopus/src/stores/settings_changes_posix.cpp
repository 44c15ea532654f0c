// Natively there is no user store: viewer_ini_path is empty, reads find
// nothing and writes are refused, unless a test puts a store in; and there
// are no windows to post to.
#include <chrono>

#include "tarnwick/viewer/settings_changes.h"

namespace tarnwick::dopus {

ViewerIniStore platform_viewer_ini_store() {
    ViewerIniStore store;
    store.path = [] { return std::wstring(); };
    store.load = [] { return ViewerIniText{}; };
    store.write = [](const std::function<std::string()>&) { return false; };
    store.now_ticks = [] {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
    };
    return store;
}

void post_settings_notice(void*, unsigned) {}

}  // namespace tarnwick::dopus
