/*
 * Finds a zip archive's central directory from the record at its end and turns entries into byte
 * spans, by two routes. zip_entry takes a whole archive in memory, looks up one name and inflates
 * the data if needed. read_central works from just the archive's tail: zip_directory_span locates
 * the directory, which is copied into a ZipCentral, and its entries later go to entry_window and
 * entry_bytes to reach stored data. Offsets kept in entries count from the archive's start, so
 * functions given a partial buffer subtract its base first. Functions returning a string_view
 * report success as an empty one.
 */
#include "tarnwick/codecs/zip/zip.h"

#include <cstring>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/inflate/inflate.h"

namespace tarnwick::codecs {

namespace {

// Signatures are compared after a little-endian read, so this one is the bytes 50 4B 03 04 in the
// archive.
constexpr uint32_t local_signature = 0x04034B50;
constexpr uint32_t central_signature = 0x02014B50;
constexpr uint32_t end_signature = 0x06054B50;
constexpr uint32_t zip64_end_signature = 0x06064B50;
constexpr uint32_t zip64_locator_signature = 0x07064B50;
constexpr uint64_t end_record = 22;
constexpr uint64_t end_search = end_record + 65535;  // the record plus the largest comment
// A 32-bit field holding this value means the real one is in a ZIP64 record.
constexpr uint32_t saturated = 0xFFFFFFFF;

// The offset of the end record in `bytes`, searched backwards over the last
// 65,557 bytes; false when there is none.
bool find_end(std::span<const uint8_t> bytes, uint64_t& at) {
    const uint64_t n = bytes.size();
    if (n < end_record) return false;
    const uint64_t lowest = n > end_search ? n - end_search : 0;
    // The loop has no condition because i is unsigned: testing against lowest before the decrement
    // keeps i from wrapping below 0. With n = 22, offset 0 is probed once.
    for (uint64_t i = n - end_record;; --i) {
        if (read_le32(bytes.data() + i) == end_signature) {
            at = i;
            return true;
        }
        if (i == lowest) return false;
    }
}

// Fills the saturated fields of `e` from the ZIP64 extra record (id 1).
bool resolve_zip64(const uint8_t* extra, uint64_t length, ZipEntry& e) {
    const bool need_size = e.uncompressed_size == saturated;
    const bool need_compressed = e.compressed_size == saturated;
    const bool need_offset = e.local_offset == saturated;
    // The record holds only the saturated fields, in the order read below, so data advances only
    // past those present. If just the offset is saturated, needed is 1 and the offset is the first
    // 8 bytes.
    const uint64_t needed = uint64_t(need_size) + need_compressed + need_offset;
    if (!needed) return true;
    uint64_t pos = 0;
    while (length - pos >= 4) {
        const uint16_t id = read_le16(extra + pos);
        const uint64_t size = read_le16(extra + pos + 2);
        // This keeps pos at or below length, so the subtraction in the loop condition cannot wrap.
        if (size > length - pos - 4) return false;
        const uint8_t* data = extra + pos + 4;
        if (id == 1) {
            if (size < 8 * needed) return false;
            if (need_size) {
                e.uncompressed_size = read_le64(data);
                data += 8;
            }
            if (need_compressed) {
                e.compressed_size = read_le64(data);
                data += 8;
            }
            if (need_offset) e.local_offset = read_le64(data);
            return true;
        }
        pos += 4 + size;
    }
    return false;
}

bool append(ZipCentral& c, const ZipEntry& e) {
    if (c.count == c.capacity) {
        Allocator& a = c.allocator ? *c.allocator : heap_allocator();
        const int64_t grown = c.capacity ? c.capacity * 2 : 16;
        void* fresh = a.reallocate(c.entries, size_t(c.capacity) * sizeof(ZipEntry),
                                   size_t(grown) * sizeof(ZipEntry));
        // Nothing in c changes until the allocation has succeeded. Capacity goes 16, 32, 64, and
        // must match the real block because free() passes it back as the size to release.
        if (!fresh) return false;
        c.entries = static_cast<ZipEntry*>(fresh);
        c.capacity = grown;
    }
    c.entries[c.count++] = e;
    return true;
}

}  // namespace

void ZipCentral::free() {
    // The reset below wipes every field, so the allocator is saved first and put back, leaving the
    // object ready for reuse with the same one.
    Allocator* keep = allocator;
    Allocator& a = allocator ? *allocator : heap_allocator();
    if (entries) a.release(entries, size_t(capacity) * sizeof(ZipEntry));
    directory.allocator = keep;
    directory.free();
    *this = ZipCentral{};
    allocator = keep;
    directory.allocator = keep;
}

// The first entry with the name wins. A stored entry comes back as a view into archive; a deflated
// one lies in memory taken from scratch, which is not released here. Since bytes may be set even
// when the result is false, check the result first.
bool zip_entry(std::span<const uint8_t> archive, std::string_view name, Allocator& scratch,
               std::span<const uint8_t>& bytes) {
    bytes = {};
    const uint8_t* d = archive.data();
    const uint64_t n = archive.size();
    uint64_t end = 0;
    if (!find_end(archive, end)) return false;
    const uint64_t count = read_le16(d + end + 10);
    uint64_t pos = read_le32(d + end + 16);
    if (pos >= n) return false;
    for (uint64_t i = 0; i < count; ++i) {
        // pos > n must be tested first, or n - pos would wrap. It also catches a previous entry
        // whose extra field or comment ran past the end, as the skip below does not check those.
        if (pos > n || n - pos < 46 || read_le32(d + pos) != central_signature) return false;
        const uint8_t* h = d + pos;
        const uint64_t name_length = read_le16(h + 28), extra_length = read_le16(h + 30),
                       comment_length = read_le16(h + 32);
        if (n - pos - 46 < name_length) return false;
        if (name_length != name.size() || std::memcmp(h + 46, name.data(), name.size()) != 0) {
            pos += 46 + name_length + extra_length + comment_length;
            continue;
        }
        const uint64_t local = read_le32(h + 42);
        if (local > n || n - local < 30 || read_le32(d + local) != local_signature) return false;
        // The local header's own name and extra lengths are used, since its extra field can differ
        // in size from the central one. A header at 100 with a 5-byte name and no extra puts the
        // data at 135.
        const uint64_t start = local + 30 + read_le16(d + local + 26) + read_le16(d + local + 28);
        const uint64_t compressed = read_le32(h + 20), uncompressed = read_le32(h + 24);
        // Larger entries are refused whole: cutting them to the cap would
        // hand back part of an entry as if it were all of it.
        if (compressed > zip_entry_max || uncompressed > zip_entry_max) return false;
        if (start > n || n - start < compressed) return false;
        const std::span<const uint8_t> data{d + start, size_t(compressed)};
        const uint16_t method = read_le16(h + 10);
        if (method == 0) {
            bytes = data;
            return compressed == uncompressed;
        }
        if (method != 8) return false;
        ByteArray out;
        out.allocator = &scratch;
        if (!out.reserve(int64_t(uncompressed) + 1)) return false;
        // One byte of room past the declared size lets a longer stream show.
        const InflateResult r = inflate(data, out, int64_t(uncompressed) + 1, scratch);
        bytes = {out.data, size_t(out.length)};
        // For a declared size of 10 the limit is 11, so a longer stream cannot end up with a
        // length of exactly 10 and pass.
        return r == InflateResult::None && uint64_t(out.length) == uncompressed;
    }
    return false;
}

// tail is the end of the archive and base is the archive offset of its first byte, 0 for a whole
// file. The offset returned is still relative to the archive, not to tail.
std::string_view zip_directory_span(std::span<const uint8_t> tail, uint64_t base, uint64_t& offset,
                                   uint64_t& size, uint64_t& count) {
    const uint8_t* d = tail.data();
    const uint64_t n = tail.size();
    offset = size = count = 0;
    if (n < end_record) return "file is too small to be a zip archive";
    uint64_t at = 0;
    if (!find_end(tail, at)) return "no end-of-central-directory record";
    size = read_le32(d + at + 12);
    offset = read_le32(d + at + 16);
    count = read_le16(d + at + 10);
    // One saturated field is enough to take all three values from the ZIP64 record.
    if (offset == saturated || size == saturated || count == 0xFFFF) {
        // The locator sits right before the end record, inside the bytes given.
        if (at < 20) return "the ZIP64 locator is not there";
        const uint8_t* locator = d + at - 20;
        if (read_le32(locator) != zip64_locator_signature) return "the ZIP64 locator is malformed";
        const uint64_t record = read_le64(locator + 8);
        // The record's offset is relative to the archive. With base 1000 and n 500, a record at
        // 1400 becomes 400 and has 100 bytes left, enough for 56; one at 1450 has only 50 and is
        // refused.
        if (record < base || record - base > n || n - (record - base) < 56)
            return "the ZIP64 end-of-central-directory record lies outside the bytes given";
        const uint8_t* r = d + (record - base);
        if (read_le32(r) != zip64_end_signature) return "the ZIP64 end-of-central-directory record is malformed";
        count = read_le64(r + 32);
        size = read_le64(r + 40);
        offset = read_le64(r + 48);
    }
    return {};
}

// Entry names point into the copy held by central.directory, not into tail, so they are valid only
// while that buffer is. An error midway leaves the entries already appended in central.
std::string_view read_central(std::span<const uint8_t> tail, uint64_t base, ZipCentral& central, ZipWalk walk) {
    const uint8_t* d = tail.data();
    const uint64_t n = tail.size();
    uint64_t offset = 0, size = 0, count = 0;
    const std::string_view located = zip_directory_span(tail, base, offset, size, count);
    if (!located.empty()) return located;
    if (offset < base) return "the central directory starts before the bytes given";
    offset -= base;
    if (offset > n || size > n - offset) return "central directory lies outside the file";
    // Walking by count demands exactly the declared number of entries, and running out early is an
    // error. The other walk takes entries until the signature stops matching and succeeds with
    // what it found, even none.
    const bool by_count = walk == ZipWalk::by_declared_count;
    if (by_count && count > uint64_t(zip_max_entries)) return "archive declares more parts than any model has";
    if (by_count && count == 0) return {};

    ByteArray& dir = central.directory;
    dir.allocator = central.allocator;
    const int64_t first = dir.length;
    if (!dir.reserve(dir.length + int64_t(size))) return "out of memory";
    if (size) std::memcpy(dir.data + dir.length, d + offset, size_t(size));
    dir.length += int64_t(size);
    constexpr std::string_view malformed = "a central-directory entry is malformed";
    if (size < 46) return by_count ? malformed : std::string_view{};
    const uint8_t* c = dir.data + first;

    int64_t taken = 0;
    // pos can pass size because a comment need not fit; without the first test, size - pos would
    // wrap and the read would leave the buffer.
    for (uint64_t pos = 0; pos <= size && size - pos >= 46 && read_le32(c + pos) == central_signature;) {
        if (by_count && uint64_t(taken) == count) return {};
        const uint8_t* h = c + pos;
        if (taken == zip_max_entries) return "archive declares more parts than any model has";
        const uint64_t name_length = read_le16(h + 28), extra_length = read_le16(h + 30),
                       comment_length = read_le16(h + 32);
        if (name_length > zip_max_name) return "an entry name is impossibly long";
        // The extra field must fit too, because resolve_zip64 trusts the length it is given.
        if (46 + name_length + extra_length > size - pos) return "an entry name lies outside the central directory";
        ZipEntry e;
        e.method = read_le16(h + 10);
        e.compressed_size = read_le32(h + 20);
        e.uncompressed_size = read_le32(h + 24);
        e.local_offset = read_le32(h + 42);
        // This has to come before append, which stores a copy of e.
        if (!resolve_zip64(h + 46 + name_length, extra_length, e)) return "an entry's ZIP64 sizes are not there";
        e.name = {reinterpret_cast<const char*>(h + 46), size_t(name_length)};
        if (!append(central, e)) return "out of memory";
        ++taken;
        if (by_count && uint64_t(taken) == count) return {};
        pos += 46 + name_length + extra_length + comment_length;  // the comment need not fit
    }
    return by_count ? malformed : std::string_view{};
}

// data is a view into window, so it lives no longer than that buffer. The size comes from the
// central directory entry; the local header only tells where the data starts.
std::string_view entry_bytes(std::span<const uint8_t> window, uint64_t window_offset,
                             const ZipEntry& entry, std::span<const uint8_t>& data) {
    data = {};
    if (entry.local_offset < window_offset) return "the entry lies before the bytes given";
    const uint64_t local = entry.local_offset - window_offset;
    const uint64_t n = window.size();
    if (local > n || n - local < 30) return "the entry's local header lies outside the bytes given";
    const uint8_t* h = window.data() + local;
    if (read_le32(h) != local_signature) return "the entry has no local header";
    const uint64_t start = local + 30 + read_le16(h + 26) + read_le16(h + 28);
    // Comparing with n - start avoids adding a 64-bit size that could overflow.
    if (start > n || entry.compressed_size > n - start) return "the entry runs past the bytes given";
    if (entry.method != 0) return "the entry is compressed; a streamed archive stores its parts";
    data = window.subspan(size_t(start), size_t(entry.compressed_size));
    return {};
}

// Counts from the local header, to the archive's end at most. In a 10,000-byte archive, an entry
// at 2000 with an 8-byte name and 1000 compressed bytes gets 1550. Past the 30-byte header that
// leaves 512 bytes for the local extra field, if the local name is equally long.
uint64_t entry_window_length(uint64_t archive_size, const ZipEntry& entry) {
    if (entry.local_offset >= archive_size) return 0;
    uint64_t length = archive_size - entry.local_offset;
    const uint64_t want = entry.name.size() + entry.compressed_size + 542;
    if (want >= entry.name.size() && want < length) length = want;  // want wraps only for absurd sizes
    return length;
}

// The window begins at the entry's local header, so entry_bytes needs entry.local_offset as its
// window_offset.
std::span<const uint8_t> entry_window(std::span<const uint8_t> archive, const ZipEntry& entry) {
    const uint64_t length = entry_window_length(archive.size(), entry);
    // An offset at or past the end gives length 0; returning here keeps subspan from being called
    // with an offset out of range.
    if (!length) return {};
    return archive.subspan(size_t(entry.local_offset), size_t(length));
}

}  // namespace tarnwick::codecs
