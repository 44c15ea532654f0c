// The image path of another process, for the log lines that name a peer.
#pragma once

#include <windows.h>

#include <iterator>
#include <string>

#include "tarnwick/base/utf16.h"
#include "tarnwick/base/win_handles.h"

namespace tarnwick::platform {

// The full image path of `process_id` (UTF-8), empty when it cannot be read.
inline std::string process_image_path(DWORD process_id) {
    const ProcessHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) return {};
    wchar_t path[MAX_PATH * 2];
    DWORD length = DWORD(std::size(path));
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &length)) return {};
    return narrow(std::wstring_view(path, length));
}

}  // namespace tarnwick::platform
