#include <windows.h>

#include "tarnwick/viewer_records/capture/movie_files.h"

namespace tarnwick::dopus {

namespace {

// WriteFile takes at most 1 GiB a call here.
constexpr size_t write_piece = size_t(1) << 30;

HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool write_whole(HANDLE file, const uint8_t* p, size_t n, uint64_t offset) {
    while (n > 0) {
        OVERLAPPED at{};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        const DWORD piece = DWORD(n < write_piece ? n : write_piece);
        DWORD done = 0;
        if (!WriteFile(file, p, piece, &done, &at) || done == 0) return false;
        p += done;
        n -= done;
        offset += done;
    }
    return true;
}

HANDLE create_new(const std::filesystem::path& path, DWORD access, DWORD flags, bool& taken) {
    const HANDLE file = CreateFileW(path.c_str(), access, 0, nullptr, CREATE_NEW, flags, nullptr);
    const DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return file;
}

}  // namespace

bool ScratchFile::create(const std::filesystem::path& path) {
    close();
    bool taken = false;
    // Deleted on close by the system, so a crash leaves no frames behind.
    const HANDLE file = create_new(path, GENERIC_READ | GENERIC_WRITE,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, taken);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<intptr_t>(file);
    path_ = path;
    return true;
}

bool ScratchFile::write_at(uint64_t offset, std::span<const uint8_t> bytes) {
    return handle_ != -1 && write_whole(as_handle(handle_), bytes.data(), bytes.size(), offset);
}

bool ScratchFile::read_at(uint64_t offset, std::span<uint8_t> into) {
    if (handle_ == -1) return false;
    size_t got = 0;
    while (got < into.size()) {
        OVERLAPPED at{};
        const uint64_t from = offset + got;
        at.Offset = DWORD(from);
        at.OffsetHigh = DWORD(from >> 32);
        const size_t left = into.size() - got;
        DWORD done = 0;
        if (!ReadFile(as_handle(handle_), into.data() + got, DWORD(left < write_piece ? left : write_piece), &done,
                      &at) ||
            done == 0)
            return false;
        got += done;
    }
    return true;
}

void ScratchFile::close() {
    if (handle_ == -1) return;
    CloseHandle(as_handle(handle_));
    handle_ = -1;
    path_.clear();
}

bool create_new_file(const std::filesystem::path& path, bool& taken) {
    const HANDLE file = create_new(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, taken);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

bool write_new_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, bool& taken) {
    const HANDLE file = create_new(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, taken);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool written = write_whole(file, bytes.data(), bytes.size(), 0) && FlushFileBuffers(file);
    const bool closed = CloseHandle(file) != 0;
    if (written && closed) return true;
    DeleteFileW(path.c_str());
    return false;
}

bool move_to_new_name(const std::filesystem::path& from, const std::filesystem::path& to, bool& taken) {
    // No MOVEFILE_REPLACE_EXISTING: a file that appeared under the name
    // meanwhile stays, and the next name is tried.
    taken = false;
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    return false;
}

void delete_file(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

}  // namespace tarnwick::dopus
