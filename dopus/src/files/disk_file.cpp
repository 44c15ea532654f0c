/*
 * Reads a whole disk file into memory, up to a limit set by the caller. read_disk_file judges the
 * path by its text, then the opened handle by its type and size, and only then allocates and
 * reads. The outcome becomes read once the last byte has arrived; a read that fails or stops early
 * hands back no partial bytes.
 */
#include "tarnwick/viewer/disk_file.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <new>
#include <string>

namespace tarnwick::dopus {

namespace {

bool is_slash(wchar_t c) { return c == L'\\' || c == L'/'; }

// `text` begins with `lead`, ASCII case aside, slashes of either kind
// matching a backslash of `lead`.
bool begins_with(const wchar_t* text, const wchar_t* lead) {
    for (; *lead; ++text, ++lead) {
        if (!*text) return false;
        if (*lead == L'\\') {
            if (!is_slash(*text)) return false;
        } else if (std::towlower(*text) != std::towlower(*lead)) {
            return false;
        }
    }
    return true;
}

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

bool is_device_path(const wchar_t* path) {
    if (!path) return false;
    if (begins_with(path, L"\\\\.\\")) return true;
    if (begins_with(path, L"\\\\?\\GLOBALROOT")) {
        // The lead is 14 characters long, so index 14 is the first character after it or the
        // terminator. "\\?\GLOBALROOT\x" counts as a device path, while "\\?\GLOBALROOTS" does
        // not.
        const wchar_t after = path[14];
        return after == 0 || is_slash(after);
    }
    return false;
}

DiskFileRead read_disk_file(const wchar_t* path, uint64_t limit) {
    DiskFileRead out;
    if (!path || !*path) {
        out.reason = "no path";
        return out;
    }
    // Tested before the open, because merely opening a device can have an effect on it.
    if (is_device_path(path)) {
        out.reason = "a device path";
        return out;
    }
    Handle file;
    file.h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file.h == INVALID_HANDLE_VALUE) {
        out.reason = "cannot open, error " + std::to_string(GetLastError());
        return out;
    }
    // A plain-looking name can still open something other than a disk file, for example the
    // reserved name NUL, so the handle is checked too.
    if (GetFileType(file.h) != FILE_TYPE_DISK) {
        out.reason = "not a file on a disk";
        return out;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.h, &size) || size.QuadPart < 0) {
        out.reason = "no size, error " + std::to_string(GetLastError());
        return out;
    }
    out.size = uint64_t(size.QuadPart);
    // out.size is already set at this point, so the caller learns the real size of a file that is
    // over the limit.
    if (out.size > limit) {
        out.outcome = DiskFileRead::too_large;
        out.reason = "larger than " + std::to_string(limit) + " bytes";
        return out;
    }
    if (out.size == 0) {
        out.reason = "empty";
        return out;
    }
    // Matters where size_t is narrower than 64 bits; it keeps the cast in the resize from cutting
    // the size short.
    if (out.size > SIZE_MAX) {
        out.outcome = DiskFileRead::too_large;
        return out;
    }
    try {
        out.bytes.resize(size_t(out.size));
    } catch (const std::bad_alloc&) {
        out.bytes = {};
        out.reason = "not enough memory";
        return out;
    }
    uint64_t done = 0;
    while (done < out.size) {
        // One ReadFile moves at most 4 GiB - 1; 64 MiB steps keep each call short.
        const DWORD want = DWORD(std::min<uint64_t>(out.size - done, uint64_t(64) << 20));
        DWORD got = 0;
        if (!ReadFile(file.h, out.bytes.data() + done, want, &got, nullptr)) {
            out.reason = "read failed, error " + std::to_string(GetLastError());
            out.bytes = {};
            return out;
        }
        if (got == 0) break;  // the file shrank while it was read
        done += got;
    }
    if (done != out.size) {
        out.reason = "the file changed while it was read";
        out.bytes = {};
        return out;
    }
    out.outcome = DiskFileRead::read;
    return out;
}

}  // namespace tarnwick::dopus
