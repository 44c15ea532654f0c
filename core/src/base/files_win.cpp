/*
 * Carries out File and the free functions over Win32 handles, stored as intptr_t so that the
 * shared header needs no windows.h. Each failure is read from GetLastError before another system
 * call can replace it. The contract is the one the shared flows in files.cpp rely on: partial
 * reads and writes are normal, and those flows loop over them.
 */
#include <windows.h>

#include "base/files_platform.h"

namespace tarnwick::files_platform {

namespace {
HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
constexpr intptr_t closed_handle = -1;  // INVALID_HANDLE_VALUE
}  // namespace

bool File::open_read(const std::filesystem::path& path, uint32_t& error) {
    close();
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

bool File::create_new(const std::filesystem::path& path, uint32_t& error) {
    close();
    // Share mode 0 keeps every other opener out until the handle closes, and CREATE_NEW fails if
    // the name exists. The handle must therefore be closed before rename_over moves the file.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

bool File::regular_size(uint64_t& size) const {
    if (GetFileType(as_handle(handle_)) != FILE_TYPE_DISK) return false;
    LARGE_INTEGER value{};
    if (!GetFileSizeEx(as_handle(handle_), &value) || value.QuadPart < 0) return false;
    size = uint64_t(value.QuadPart);
    return true;
}

int64_t File::read_some(std::span<uint8_t> into, uint32_t& error) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a larger span is cut to 1 GiB. A plain cast would turn a
    // span of exactly 4 GiB into a request for 0 bytes, which looks like the end of the file.
    const DWORD ask = into.size() > (1u << 30) ? DWORD(1u << 30) : DWORD(into.size());
    if (ReadFile(as_handle(handle_), into.data(), ask, &got, nullptr)) return got;
    const DWORD e = GetLastError();
    // A pipe whose writer has closed its end reports an error here; for the reader that is the
    // ordinary end of the data.
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
    error = e;
    return -1;
}

int64_t File::write_some(std::span<const uint8_t> from, uint32_t& error) {
    DWORD put = 0;
    const DWORD ask = from.size() > (1u << 30) ? DWORD(1u << 30) : DWORD(from.size());
    if (!WriteFile(as_handle(handle_), from.data(), ask, &put, nullptr)) {
        error = GetLastError();
        return -1;
    }
    // Success with nothing written would make the caller's loop spin, so it becomes a failure with
    // error 0.
    if (put == 0) {
        error = 0;
        return -1;
    }
    return put;
}

bool File::flush(uint32_t& error) {
    if (FlushFileBuffers(as_handle(handle_))) return true;
    error = GetLastError();
    return false;
}

bool File::close(uint32_t& error) {
    if (handle_ == closed_handle) return true;
    const bool closed = CloseHandle(as_handle(handle_));
    // Cleared before the result is looked at, so the destructor cannot close the same handle
    // twice.
    handle_ = closed_handle;
    if (closed) return true;
    error = GetLastError();
    return false;
}

void File::close() {
    if (handle_ != closed_handle) CloseHandle(as_handle(handle_));
    handle_ = closed_handle;
}

bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to, uint32_t& error) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
    // which could be seen half done.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    error = GetLastError();
    return false;
}

bool name_taken(uint32_t error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

void remove_file(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

}  // namespace tarnwick::files_platform
