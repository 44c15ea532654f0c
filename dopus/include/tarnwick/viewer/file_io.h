// Whole-file reading and atomic replacement for the viewer side.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/base/files.h"
#include "tarnwick/platform/mapped_file.h"

namespace tarnwick::dopus {

inline constexpr uint64_t whole_file = ~uint64_t(0);
inline constexpr uint64_t write_ceiling = saved_file_ceiling;  // 64 MiB; exactly 64 MiB is allowed

// Either a read-only mapping of a file or an owned copy of (a prefix of) it,
// always seen through one byte view cut to `limit`.
struct FileBytes {
    platform::MappedFile mapping;
    bool mapped = false;
    std::vector<uint8_t> bytes;
    uint64_t limit = whole_file;

    std::span<const uint8_t> view() const;
    bool empty() const { return view().empty(); }
};

// Reads a file, whole (cap = whole_file) or at most `cap` bytes of it. Never
// throws; an unreadable file gives an empty view and a DEBUG log line
// "dopus: cannot open <path>: <reason>".
FileBytes read_file_bytes(const wchar_t* path, uint64_t cap);

// At most `length` bytes from the start of the file; empty when it cannot
// be opened. Allocates no more than the file holds.
std::vector<uint8_t> read_file_prefix(const wchar_t* path, uint64_t length);

// Replaces the file atomically through the core replace_file (a flushed
// temporary "<path>.<thread id>.part" beside it, renamed over the file);
// true when the file now holds exactly `bytes`. On any failure the previous
// file is untouched and no temporary remains; unless `quiet`, a WARN line
// "dopus: <path> not saved - <reason>" says why.
bool write_file_atomic(const std::wstring& path, std::span<const uint8_t> bytes, bool quiet);

// UTF-8 for messages; "<unprintable path>" when conversion gives nothing.
std::string printable_path(const wchar_t* path);

// The part before the last '\' or '/' as UTF-8 (empty when there is none, or
// only a leading one).
std::string folder_of_utf8(const wchar_t* path);

// True when the handle is not null and is signalled now.
bool is_signalled(HANDLE handle);

}  // namespace tarnwick::dopus
