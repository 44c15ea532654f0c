// Read-only access to a whole file as one contiguous byte span: files of at
// least 64 KiB on a local fixed disk are mapped, everything else is read into
// memory that the object owns.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/base/result.h"
#include "tarnwick/base/win_handles.h"

namespace tarnwick::platform {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile() { close(); }
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Errors: "MappedFile::open: CreateFileW failed (GetLastError=N)",
    // "... GetFileSizeEx failed (GetLastError=N)", "file open: the file is
    // empty", "... ReadFile failed partway through the file",
    // "... CreateFileMappingW failed (GetLastError=N)", "... MapViewOfFile
    // failed (GetLastError=N)", "... backing storage became unavailable while
    // mapping (EXCEPTION_IN_PAGE_ERROR)". Nothing is logged here.
    static Result<MappedFile> open(const wchar_t* path);

    // The file's bytes; empty for a closed object.
    std::span<const uint8_t> bytes() const { return {data_, size_t(size_)}; }
    bool is_mapped() const { return mapping_.valid(); }

    // Lets the pages of a mapped file wholly before `offset` leave memory,
    // for a caller that reads none of those bytes again (a decode that reads
    // forward). It acts in steps of at least a megabyte, so it may be told
    // after every row. Nothing happens to a file read into memory.
    void drop_pages_before(uint64_t offset);

    // Unmaps the view, closes the mapping and frees the in-memory copy.
    void close();

private:
    SectionHandle mapping_;
    MappedView view_;  // of mapping_, when the file is mapped
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    uint64_t dropped_ = 0;  // pages before this offset were let go
    std::vector<uint8_t> bytes_;
};

// Whether the path lies on a local fixed disk: false for UNC, device and
// long-path prefixes, paths without a root and every other drive type.
bool is_on_fixed_drive(const wchar_t* path);

}  // namespace tarnwick::platform
