// The codec library's zip reader over archives held in memory: whole-archive
// lookup of one entry by name (stored or deflated), and the central
// directory with ZIP64 records for readers that match many names against
// one list and read stored entries through byte windows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tarnwick/codecs/base/memory.h"

namespace tarnwick::codecs {

// One central-directory header, in directory order.
struct ZipEntry {
    std::string_view name;  // points into ZipCentral::directory: no copy of its own
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint64_t local_offset = 0;  // of the local header, from the start of the archive
    uint16_t method = 0;
    uint8_t reserved[6] = {};
};

// The entry list of `read_central` and the copy of the directory that the
// names point into; both come from `allocator` (heap when null).
struct ZipCentral {
    ByteArray directory;
    ZipEntry* entries = nullptr;
    int64_t count = 0;
    int64_t capacity = 0;
    Allocator* allocator = nullptr;

    // Releases both arrays and zeroes the record, keeping the allocator.
    void free();
};

// Entries larger than this are refused rather than cut short.
constexpr uint64_t zip_entry_max = 0x20000000;  // 512 MiB
constexpr int64_t zip_max_entries = 65536;
constexpr uint64_t zip_max_name = 4096;

// Looks `name` up in a whole archive (32-bit fields only; a saturated field
// is not followed into ZIP64 records) and sets `bytes` to the entry's data:
// stored entries in place, deflated ones inflated into a new array from
// `scratch` (meant to be an arena: the array goes with it). True only when
// the entry was found and its sizes agree; when they disagree the bytes are
// still given, with false; every other false leaves `bytes` empty. Entries
// declaring more than zip_entry_max bytes are refused (false, empty).
bool zip_entry(std::span<const uint8_t> archive, std::string_view name, Allocator& scratch,
               std::span<const uint8_t>& bytes);

// Reads the central directory of an archive whose last bytes are `tail`,
// which start at archive offset `base` (0 for a whole archive). The end
// record is searched for in the last 65,557 bytes of `tail`; ZIP64 records
// are followed where 32-bit fields are saturated. Appends to `central`.
// Returns "" or one of: "file is too small to be a zip archive", "no
// end-of-central-directory record", "the ZIP64 locator is not there", "the
// ZIP64 locator is malformed", "the ZIP64 end-of-central-directory record
// lies outside the bytes given", "the ZIP64 end-of-central-directory record
// is malformed", "the central directory starts before the bytes given",
// "central directory lies outside the file", "archive declares more parts
// than any model has", "an entry name is impossibly long", "an entry name
// lies outside the central directory", "an entry's ZIP64 sizes are not
// there", "out of memory", and with by_declared_count "a central-directory
// entry is malformed". What was appended before a refusal stays.
//
// How many headers are read: by_signature walks headers while they carry the
// central signature (the declared count is not used); by_declared_count
// reads exactly the declared number (refusing more than 65,536 up front) and
// gives "a central-directory entry is malformed" when fewer are there.
enum class ZipWalk { by_signature, by_declared_count };

// The central directory's offset, size and declared entry count in the
// archive, from the end record (and ZIP64 records) found in `tail` as
// read_central finds them; "" or read_central's texts up to the ZIP64
// record. The span is not checked against the archive.
std::string_view zip_directory_span(std::span<const uint8_t> tail, uint64_t base, uint64_t& offset,
                                   uint64_t& size, uint64_t& count);
std::string_view read_central(std::span<const uint8_t> tail, uint64_t base, ZipCentral& central,
                              ZipWalk walk = ZipWalk::by_signature);

// The data of a stored entry from `window`, a view of the archive starting
// at archive offset `window_offset`. Returns "" or one of: "the entry lies
// before the bytes given", "the entry's local header lies outside the bytes
// given", "the entry has no local header", "the entry runs past the bytes
// given", "the entry is compressed; a streamed archive stores its parts".
std::string_view entry_bytes(std::span<const uint8_t> window, uint64_t window_offset,
                             const ZipEntry& entry, std::span<const uint8_t>& data);

// The window through which a streamed reader reads one entry: from its local
// offset, min(archive length - local offset, name length + compressed size
// + 542) bytes; empty when the offset is at or past the end.
std::span<const uint8_t> entry_window(std::span<const uint8_t> archive, const ZipEntry& entry);
// That window's length in an archive of `archive_size` bytes (0 past the end).
uint64_t entry_window_length(uint64_t archive_size, const ZipEntry& entry);

}  // namespace tarnwick::codecs
