/*
 * Implements the file and waiting calls with Win32 handles and WaitOnAddress. A handle comes from
 * open, serves the reads and ends in close, which clears the struct so that a second close does
 * nothing. Wakes reach only threads of this process sleeping on the same address.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "passes/splat/stream_file.h"
#include "tarnwick/base/utf16.h"

namespace tarnwick::render {

bool stream_file_open(std::string_view path, Stream_File_Handle& out, uint32_t& error_code) {
    out = {};
    error_code = 0;
    if (!stream_path_allowed(path, true)) return false;
    const std::wstring wide = widen(path);
    // An empty result cannot name a file, so the open is refused with error code 0.
    if (wide.empty()) return false;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error_code = uint32_t(GetLastError());
        return false;
    }
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) || size.QuadPart < 0) {
        error_code = uint32_t(GetLastError());
        CloseHandle(h);
        return false;
    }
    out.handle = h;
    out.size = int64_t(size.QuadPart);
    return true;
}

void stream_file_close(Stream_File_Handle& file) {
    if (file.handle) CloseHandle(static_cast<HANDLE>(file.handle));
    file = {};
}

bool stream_read_at(const Stream_File_Handle& file, std::span<uint8_t> buffer, int64_t offset) {
    if (buffer.empty()) return true;
    if (!file.handle || offset < 0) return false;
    size_t done = 0;
    while (done < buffer.size()) {
        const DWORD want = DWORD(std::min<size_t>(buffer.size() - done, size_t(1) << 30));
        const uint64_t at = uint64_t(offset) + done;
        // The offset travels in the OVERLAPPED, not in the handle's file pointer: 5 GiB splits
        // into OffsetHigh 1 and Offset 0x40000000.
        OVERLAPPED o{};
        o.Offset = DWORD(at & 0xFFFFFFFFu);
        o.OffsetHigh = DWORD(at >> 32);
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(file.handle), buffer.data() + done, want, &got, &o) || got == 0)
            return false;
        done += got;
    }
    return true;
}

void stream_wait(std::atomic<int32_t>& word, int32_t seen, int32_t timeout_ms) {
    // Returns at once when the word no longer equals `seen`, so a change made just before the call
    // is not slept through.
    WaitOnAddress(&word, &seen, sizeof seen, timeout_ms < 0 ? INFINITE : DWORD(timeout_ms));
}

void stream_wake_one(std::atomic<int32_t>& word) { WakeByAddressSingle(&word); }
void stream_wake_all(std::atomic<int32_t>& word) { WakeByAddressAll(&word); }

}  // namespace tarnwick::render
