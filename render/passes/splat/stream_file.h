// The streamed capture's file and waiting calls: the capture is opened for
// reading only when its path is a local absolute path naming a file on a
// disk, its bytes are read with positioned reads (each thread with a handle
// of its own, so no file position is shared), and the stream's threads sleep
// on a 32-bit word until another thread raises it.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnwick::render {

// True when `path` may be opened as a capture: with `windows` rules a drive
// letter, a colon and a slash of either kind; otherwise a path starting with
// one "/". Never a UNC path (two leading slashes of either kind), a "\\?\"
// or "\\.\" prefix, a device name as any component, a NUL, or a relative
// path.
bool stream_path_allowed(std::string_view path, bool windows);

struct Stream_File_Handle {
    void* handle = nullptr;  // null when not open
    int64_t size = 0;
};

// Opens the capture read-only (sharing read and delete) when the path is
// allowed on this platform and names a regular file on a disk. False with
// the platform's error code otherwise (0 for a refused path or a file that
// is no disk file).
bool stream_file_open(std::string_view path, Stream_File_Handle& out, uint32_t& error_code);
void stream_file_close(Stream_File_Handle& file);

// Fills the whole buffer from `offset` with positioned reads of at most
// 1 GiB each; false when a read fails or gives 0 bytes, or the offset is
// negative. True at once for an empty buffer.
bool stream_read_at(const Stream_File_Handle& file, std::span<uint8_t> buffer, int64_t offset);

// Sleeps while `word` holds `seen`, at most `timeout_ms` (negative: no
// limit); may return early. Wakes one or all sleepers on the word.
void stream_wait(std::atomic<int32_t>& word, int32_t seen, int32_t timeout_ms);
void stream_wake_one(std::atomic<int32_t>& word);
void stream_wake_all(std::atomic<int32_t>& word);

}  // namespace tarnwick::render
