// The settings changes' store on Windows: viewer.ini in the user store's
// two roots; and the notice an ask posts to its window.
#include <windows.h>

#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/user_store.h"
#include "tarnwick/viewer/viewer_ini.h"

namespace tarnwick::dopus {

ViewerIniStore platform_viewer_ini_store() {
    ViewerIniStore store;
    store.path = [] { return store_path(roaming_store_root(), L"viewer.ini"); };
    store.load = [] { return load_viewer_ini(); };
    store.write = [](const std::function<std::string()>& text_for_root) {
        return write_user_store(L"viewer.ini", StoreTransform([&](const std::string&) { return text_for_root(); }));
    };
    store.now_ticks = [] { return unix_ticks_now(); };
    return store;
}

void post_settings_notice(void* window, unsigned message) {
    PostMessageW(static_cast<HWND>(window), message, 0, 0);
}

}  // namespace tarnwick::dopus
