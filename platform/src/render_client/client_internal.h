// What the units of the render client share: the clock, text conversion and
// the few facts about pipes and exit codes that more than one unit needs.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "tarnwick/base/utf16.h"

namespace tarnwick::platform::render_client {

// The longest wait on the pipe while a cancel callback is polled.
inline constexpr uint32_t SLICE_MS = 25;
// Exit codes this client gives a helper it terminates.
inline constexpr DWORD EXIT_UNACKNOWLEDGED_CANCEL = 5;
inline constexpr DWORD EXIT_PENDING_READ = 6;
inline constexpr DWORD EXIT_WOULD_NOT_EXIT = 7;
inline constexpr uint32_t HELLO_BYTES = 64;

inline uint64_t now_ms() { return GetTickCount64(); }

inline bool file_exists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The errors that mean the helper's end of the pipe is gone.
inline bool pipe_gone_error(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA;
}

}  // namespace tarnwick::platform::render_client
