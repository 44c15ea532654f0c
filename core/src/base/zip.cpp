#include "tarnwick/base/zip.h"

#include <stb_image.h>

#include <climits>
#include <cstring>

namespace tarnwick {

namespace {

constexpr uint32_t end_signature = 0x06054B50;
constexpr uint32_t zip64_end_signature = 0x06064B50;
constexpr uint32_t zip64_locator_signature = 0x07064B50;
constexpr uint32_t central_signature = 0x02014B50;
constexpr uint32_t local_signature = 0x04034B50;
constexpr uint64_t max_entries = 65536;
constexpr uint64_t max_name = 4096;
constexpr uint64_t end_record = 22;
constexpr uint64_t end_search = end_record + 65535;
// Bytes after a deflated entry that the inflater is given (see read_entry).
constexpr uint64_t inflate_slack = 8;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

// Fills the saturated sizes and offset of one entry from its ZIP64 extra
// field (block id 1); false when the block is missing or short.
bool resolve_zip64(const uint8_t* extra, uint64_t extra_length, ZipEntry& e) {
    bool need_size = e.uncompressed_size == 0xFFFFFFFF;
    bool need_compressed = e.compressed_size == 0xFFFFFFFF;
    bool need_offset = e.local_header_offset == 0xFFFFFFFF;
    uint64_t needed = uint64_t(need_size) + need_compressed + need_offset;
    if (!needed) return true;
    if (extra_length < 4) return false;
    uint64_t pos = 0;
    while (extra_length - pos >= 4) {
        uint16_t id = le16(extra + pos);
        uint64_t size = le16(extra + pos + 2);
        if (size > extra_length - pos - 4) return false;
        const uint8_t* data = extra + pos + 4;
        if (id == 1) {
            if (size < 8 * needed) return false;
            if (need_size) { e.uncompressed_size = le64(data); data += 8; }
            if (need_compressed) { e.compressed_size = le64(data); data += 8; }
            if (need_offset) e.local_header_offset = le64(data);
            return true;
        }
        pos += 4 + size;
    }
    return false;
}

std::string part(const ZipEntry& e, const std::string& rest) { return "part '" + e.name + "' " + rest; }

std::string_view without_slash(std::string_view name) {
    if (!name.empty() && name[0] == '/') name.remove_prefix(1);
    return name;
}

}  // namespace

std::string read_zip_directory(std::span<const uint8_t> bytes, uint64_t base, std::vector<ZipEntry>& out) {
    const uint8_t* d = bytes.data();
    const uint64_t n = bytes.size();
    if (n < end_record) return "file is too small to be a zip archive";
    uint64_t lowest = n > end_search ? n - end_search : 0;
    uint64_t at = n - end_record;
    for (;; --at) {
        if (le32(d + at) == end_signature) break;
        if (at == lowest) return "no end-of-central-directory record";
    }
    uint64_t count = le16(d + at + 10);
    uint64_t size = le32(d + at + 12);
    uint64_t offset = le32(d + at + 16);
    if (offset == 0xFFFFFFFF || size == 0xFFFFFFFF || count == 0xFFFF) {
        if (at < 20) return "the ZIP64 locator is not there";
        const uint8_t* locator = d + at - 20;
        if (le32(locator) != zip64_locator_signature) return "the ZIP64 locator is malformed";
        uint64_t record = le64(locator + 8);
        if (record < base || record - base > n || n - (record - base) < 56)
            return "the ZIP64 end-of-central-directory record lies outside the bytes given";
        const uint8_t* r = d + (record - base);
        if (le32(r) != zip64_end_signature) return "the ZIP64 end-of-central-directory record is malformed";
        count = le64(r + 32);
        size = le64(r + 40);
        offset = le64(r + 48);
    }
    if (offset < base) return "the central directory starts before the bytes given";
    offset -= base;
    if (offset > n || size > n - offset) return "central directory lies outside the file";
    if (count > max_entries) return "archive declares more parts than any model has";
    if (count == 0) return {};

    const uint8_t* dir = d + offset;
    uint64_t pos = 0, read = 0;
    // The comment of an entry need not fit: pos may pass the end, which stops the walk.
    while (pos <= size && size - pos >= 46 && read < count) {
        const uint8_t* h = dir + pos;
        if (le32(h) != central_signature) break;
        uint64_t name_length = le16(h + 28), extra_length = le16(h + 30), comment_length = le16(h + 32);
        if (name_length > max_name) return "an entry name is impossibly long";
        if (46 + name_length + extra_length > size - pos) return "an entry name lies outside the central directory";
        ZipEntry e;
        e.method = le16(h + 10);
        e.compressed_size = le32(h + 20);
        e.uncompressed_size = le32(h + 24);
        e.local_header_offset = le32(h + 42);
        if (!resolve_zip64(h + 46 + name_length, extra_length, e)) return "an entry's ZIP64 sizes are not there";
        e.name.assign(reinterpret_cast<const char*>(h + 46), size_t(name_length));
        out.push_back(std::move(e));
        if (++read == count) return {};
        pos += 46 + name_length + extra_length + comment_length;
    }
    return "a central-directory entry is malformed";
}

std::string ZipArchive::open(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    entries_.clear();
    return read_zip_directory(bytes, 0, entries_);
}

const ZipEntry* ZipArchive::find(std::string_view name) const {
    name = without_slash(name);
    for (const ZipEntry& e : entries_)
        if (without_slash(e.name) == name) return &e;
    return nullptr;
}

std::string ZipArchive::read_entry(const ZipEntry& e, uint64_t limit, std::vector<uint8_t>& out) const {
    out.clear();
    if (e.uncompressed_size > limit)
        return part(e, "declares " + std::to_string(e.uncompressed_size) + " bytes, over the limit of " +
                           std::to_string(limit));
    const uint8_t* d = bytes_.data();
    const uint64_t n = bytes_.size();
    if (e.local_header_offset > n || n - e.local_header_offset < 30 ||
        le32(d + e.local_header_offset) != local_signature)
        return part(e, "has no local header");
    // The deflate input is handed to the inflater with `inflate_slack` bytes
    // after it, as an int: the whole length is bounded in 64 bits first.
    if (e.method == 8 && (e.compressed_size > uint64_t(INT_MAX) - inflate_slack || e.uncompressed_size > INT_MAX))
        return part(e, "is larger than the inflater can address");
    const uint8_t* h = d + e.local_header_offset;
    const uint64_t start = e.local_header_offset + 30 + uint64_t(le16(h + 26)) + uint64_t(le16(h + 28));
    if (start > n || n - start < e.compressed_size) return part(e, "runs past the end of the archive");
    const uint8_t* data = d + start;
    if (e.method == 0) {
        if (e.compressed_size != e.uncompressed_size) return part(e, "is stored but its two sizes disagree");
        out.assign(data, data + e.compressed_size);
        return {};
    }
    if (e.method == 8) {
        // stb's decoder writes into exactly the declared size and fails
        // rather than pass it. It also refuses to decode a code while fewer
        // than 16 bits of input are left, even when the code is shorter, so
        // a valid stream whose last codes sit in its final two bytes would
        // fail. It is therefore handed a few of the bytes that follow the
        // entry (the directory always follows in a whole archive), or a
        // zero-padded copy when the archive ends first; bytes past the
        // final block are never used, and the produced count is checked.
        constexpr uint64_t slack = inflate_slack;
        const char* source = reinterpret_cast<const char*>(data);
        std::vector<char> padded;
        if (n - start - e.compressed_size < slack) {
            padded.assign(source, source + e.compressed_size);
            padded.resize(padded.size() + slack, 0);
            source = padded.data();
        }
        out.resize(size_t(e.uncompressed_size));
        char empty = 0;
        char* target = out.empty() ? &empty : reinterpret_cast<char*>(out.data());
        int produced = stbi_zlib_decode_noheader_buffer(target, int(e.uncompressed_size), source,
                                                        int(e.compressed_size + slack));
        if (produced < 0 || uint64_t(produced) != e.uncompressed_size) {
            out.clear();
            return part(e, "does not decompress to the size it declares");
        }
        return {};
    }
    return part(e, "uses compression method " + std::to_string(e.method) + ", which is not read");
}

std::vector<std::string> list_zip_names(std::span<const uint8_t> last_bytes, uint64_t file_size) {
    std::vector<std::string> names;
    if (last_bytes.size() > file_size) return names;
    std::vector<ZipEntry> entries;
    if (!read_zip_directory(last_bytes, file_size - last_bytes.size(), entries).empty()) return names;
    names.reserve(entries.size());
    for (ZipEntry& e : entries) names.push_back(std::move(e.name));
    return names;
}

}  // namespace tarnwick
