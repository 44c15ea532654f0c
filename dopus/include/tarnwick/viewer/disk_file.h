// Reading a file the user opened into the viewer: only a regular file on a
// disk, through one handle, never more than the caller's limit. A path can
// name a pipe, a console, a device or a kernel object (\\.\PhysicalDrive0,
// \\?\GLOBALROOT\Device\...); reading one whole could block for ever or
// never end, so such paths are refused before anything is opened, and a
// handle whose type is not FILE_TYPE_DISK is closed unread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::dopus {

struct DiskFileRead {
    enum Outcome : uint8_t {
        read = 0,       // `bytes` hold the whole file (`size` bytes)
        unreadable,     // missing, not a regular file on a disk, a device path, empty, or a read failed
        too_large,      // `size` is past the limit; nothing was read
    };
    Outcome outcome = unreadable;
    uint64_t size = 0;  // from the same handle the bytes were read through
    std::vector<uint8_t> bytes;
    std::string reason;  // for the log: why the file was not read
};

// True for the paths that never name a file on a disk: the device
// namespace "\\.\" and the object-manager root "\\?\GLOBALROOT" (either
// slash, any case).
bool is_device_path(const wchar_t* path);

// Opens `path` for reading (sharing read, write and delete), requires
// FILE_TYPE_DISK and reads its whole length when that is at most `limit`
// bytes. Never throws; allocation failure reads as unreadable.
DiskFileRead read_disk_file(const wchar_t* path, uint64_t limit);

}  // namespace tarnwick::dopus
