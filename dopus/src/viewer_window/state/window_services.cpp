#include "viewer_window/state/window_services.h"

#include <windows.h>

namespace tarnwick::dopus {

bool remove_download_mark(const std::wstring& path) {
    if (path.empty()) return false;
    const std::wstring stream = path + L":Zone.Identifier";
    return DeleteFileW(stream.c_str()) != FALSE;
}

}  // namespace tarnwick::dopus
