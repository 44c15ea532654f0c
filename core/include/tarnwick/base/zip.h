// A read-only zip reader over bytes already in memory. Entry names are kept
// as the data they are: nothing here turns them into paths or writes files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct ZipEntry {
    std::string name;  // exactly as stored: no transcoding, no separator change
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint64_t local_header_offset = 0;  // into the archive bytes
    uint16_t method = 0;
};

class ZipArchive {
public:
    // Keeps the span (the caller keeps the bytes alive) and reads the central
    // directory. Returns "" or a refusal of read_zip_directory; after a
    // refusal `entries()` holds what was read before it.
    std::string open(std::span<const uint8_t> bytes);

    // The first entry whose name equals `name`, both compared after dropping
    // one leading '/'; bytes compared exactly. Null when absent.
    const ZipEntry* find(std::string_view name) const;

    // Extracts one entry into `out` (emptied first; holds the bytes only on
    // success). Stored and deflated entries are read. Returns "" or
    // "part '<name>' declares <n> bytes, over the limit of <limit>",
    // "... has no local header", "... runs past the end of the archive",
    // "... is stored but its two sizes disagree",
    // "... is larger than the inflater can address",
    // "... does not decompress to the size it declares",
    // "... uses compression method <m>, which is not read".
    std::string read_entry(const ZipEntry& entry, uint64_t limit, std::vector<uint8_t>& out) const;

    const std::vector<ZipEntry>& entries() const { return entries_; }

private:
    std::span<const uint8_t> bytes_;
    std::vector<ZipEntry> entries_;
};

// ZipArchive::read_entry over a window of the archive: `bytes` start at file
// offset `base`, and the entry must lie wholly inside them (else "... has no
// local header" or "... runs past the end of the archive").
std::string read_zip_entry(std::span<const uint8_t> bytes, uint64_t base, const ZipEntry& entry, uint64_t limit,
                           std::vector<uint8_t>& out);

// The names of the local file headers found in `bytes` (any part of an
// archive, its directory there or not), in the order met; a name that runs
// past the bytes is left out.
std::vector<std::string> local_zip_names(std::span<const uint8_t> bytes);

// The entry names, in directory order, when the whole central directory lies
// within `last_bytes`, the end of a file of `file_size` bytes; empty on any
// refusal or when more bytes are given than the file holds.
std::vector<std::string> list_zip_names(std::span<const uint8_t> last_bytes, uint64_t file_size);

// Reads the central directory from `bytes`, which start at file offset
// `base`, appending to `out`. Returns "" or one of: "file is too small to be
// a zip archive", "no end-of-central-directory record", "the ZIP64 locator
// is not there", "the ZIP64 locator is malformed", "the ZIP64
// end-of-central-directory record lies outside the bytes given", "the ZIP64
// end-of-central-directory record is malformed", "the central directory
// starts before the bytes given", "central directory lies outside the file",
// "archive declares more parts than any model has" (over 65,536 entries),
// "an entry name is impossibly long" (over 4,096 bytes), "an entry name lies
// outside the central directory", "an entry's ZIP64 sizes are not there",
// "a central-directory entry is malformed".
std::string read_zip_directory(std::span<const uint8_t> bytes, uint64_t base, std::vector<ZipEntry>& out);

}  // namespace tarnwick
