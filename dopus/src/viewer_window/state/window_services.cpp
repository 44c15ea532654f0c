#include "viewer_window/state/window_services.h"

#include <windows.h>

namespace tarnwick::dopus {

bool remove_download_mark(const std::wstring& path) {
    if (path.empty()) return false;
    const std::wstring stream = path + L":Zone.Identifier";
    return DeleteFileW(stream.c_str()) != FALSE;
}

double seconds_now() {
    LARGE_INTEGER frequency{}, counter{};
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart == 0) return 0;
    if (!QueryPerformanceCounter(&counter)) return 0;
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

}  // namespace tarnwick::dopus
