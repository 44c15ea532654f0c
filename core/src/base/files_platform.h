// The system calls under the file service: one body for Windows
// (files_win.cpp), one for POSIX (files_posix.cpp). The flows that use them
// (whole-file read, atomic replace) are shared in files.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace tarnwick::files_platform {

// An open file, closed by its destructor.
class File {
public:
    File() = default;
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing file for reading, others may read and write it
    // meanwhile; false with `error` set on failure.
    bool open_read(const std::filesystem::path& path, uint32_t& error);
    // Creates a new file for writing, shared with nobody; an existing file
    // of the name is never opened (`error` then says name_taken).
    bool create_new(const std::filesystem::path& path, uint32_t& error);
    // The size of a regular file opened for reading; false for anything else
    // (a pipe), which is read until its end.
    bool regular_size(uint64_t& size) const;
    // Reads up to `into.size()` bytes: the count, 0 at the end, -1 with
    // `error` on failure.
    int64_t read_some(std::span<uint8_t> into, uint32_t& error);
    // Writes a part of `from`: the count written (at least 1), or -1 with
    // `error` (0 when the system wrote nothing without an error).
    int64_t write_some(std::span<const uint8_t> from, uint32_t& error);
    // Flushes the file's data to the disk.
    bool flush(uint32_t& error);
    // Closes the file; false with `error` when the close reports a failure.
    bool close(uint32_t& error);
    void close();

private:
    intptr_t handle_ = -1;
};

// Renames `from` over `to`, replacing it, written through to the disk.
bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to, uint32_t& error);
// The error of a create_new whose name was taken.
bool name_taken(uint32_t error);
// Removes a file; failures are ignored.
void remove_file(const std::filesystem::path& path);

}  // namespace tarnwick::files_platform
