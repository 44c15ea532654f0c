#include "path_beside_module.h"

#include <windows.h>

namespace tarnwick::app {

std::wstring path_beside_module(const std::wstring& name) {
    std::wstring path(260, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (got == 0) return {};
        if (got < path.size()) {
            path.resize(got);
            break;
        }
        // Cut short: a long-path system; ask again with twice the room.
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    const size_t cut = path.rfind(L'\\');
    if (cut == std::wstring::npos) return {};
    return path.substr(0, cut + 1) + name;
}

}  // namespace tarnwick::app
