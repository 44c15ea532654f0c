/*
 * Reads zip archives held in memory: the central directory gives the entry records, and an entry's
 * data is then found through its local header and copied or inflated. Functions that can fail
 * return an error text, empty on success. Offsets in the records count from the start of the file,
 * so a caller holding only a later piece passes that piece's own offset as the base. A separate
 * scan collects names from local headers without using the directory.
 */
#include "tarnwick/base/zip.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/inflate/inflate.h"
#include "tarnwick/codecs/zip/zip.h"

namespace tarnwick {

namespace {

constexpr uint32_t local_signature = 0x04034B50;

using codecs::read_le16;
using codecs::read_le32;

std::string part(const ZipEntry& e, const std::string& rest) { return "part '" + e.name + "' " + rest; }

std::string_view without_slash(std::string_view name) {
    if (!name.empty() && name[0] == '/') name.remove_prefix(1);
    return name;
}

}  // namespace

// Appends to the list without clearing it. The records are added even when an error is returned,
// so a caller has to look at the text before relying on them.
std::string read_zip_directory(std::span<const uint8_t> bytes, uint64_t base, std::vector<ZipEntry>& out) {
    // The codec library reads every zip directory; this keeps the core's
    // records and its declared-count walk.
    codecs::ZipCentral central;
    std::string error(codecs::read_central(bytes, base, central, codecs::ZipWalk::by_declared_count));
    out.reserve(out.size() + size_t(central.count));
    for (int64_t i = 0; i < central.count; ++i) {
        const codecs::ZipEntry& e = central.entries[i];
        out.push_back({std::string(e.name), e.compressed_size, e.uncompressed_size, e.local_offset, e.method});
    }
    // The names were copied into strings above, so the records outlive the codec's own list.
    central.free();
    return error;
}

std::string ZipArchive::open(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    entries_.clear();
    return read_zip_directory(bytes, 0, entries_);
}

// One leading slash is ignored on both sides, and the first of several equal names wins. The
// pointer leads into the entry list, so a later open makes it invalid.
const ZipEntry* ZipArchive::find(std::string_view name) const {
    name = without_slash(name);
    for (const ZipEntry& e : entries_)
        if (without_slash(e.name) == name) return &e;
    return nullptr;
}

std::string ZipArchive::read_entry(const ZipEntry& e, uint64_t limit, std::vector<uint8_t>& out) const {
    return read_zip_entry(bytes_, 0, e, limit, out);
}

std::string read_zip_entry(std::span<const uint8_t> bytes, uint64_t base, const ZipEntry& e, uint64_t limit,
                           std::vector<uint8_t>& out) {
    // Filled again only on success, so after an error the output is empty.
    out.clear();
    if (e.uncompressed_size > limit)
        return part(e, "declares " + std::to_string(e.uncompressed_size) + " bytes, over the limit of " +
                           std::to_string(limit));
    // Checked first because the subtraction below is unsigned and would wrap.
    if (e.local_header_offset < base) return part(e, "has no local header");
    const uint64_t offset = e.local_header_offset - base;
    const uint8_t* d = bytes.data();
    const uint64_t n = bytes.size();
    // Comparing what is left after the offset, rather than offset + 30, cannot overflow with a
    // huge offset from the directory.
    if (offset > n || n - offset < 30 || read_le32(d + offset) != local_signature)
        return part(e, "has no local header");
    if (e.method == 8 && e.uncompressed_size > uint64_t(INT64_MAX))
        return part(e, "is larger than the inflater can address");
    const uint8_t* h = d + offset;
    // The name and extra lengths come from the local header, as they may differ from the
    // directory's. A header at 100 with lengths 8 and 4 puts the data at 142.
    const uint64_t start = offset + 30 + uint64_t(read_le16(h + 26)) + uint64_t(read_le16(h + 28));
    if (start > n || n - start < e.compressed_size) return part(e, "runs past the end of the archive");
    const uint8_t* data = d + start;
    if (e.method == 0) {
        // Stored data is its own output, so unequal sizes mean a damaged record.
        if (e.compressed_size != e.uncompressed_size) return part(e, "is stored but its two sizes disagree");
        out.assign(data, data + e.compressed_size);
        return {};
    }
    if (e.method == 8) {
        // The codec library's inflater stops at the declared size: a stream
        // that would produce more, or ends before it, is refused.
        codecs::ByteArray produced;
        codecs::ScratchArena scratch;
        // DEFLATE expands at most about 1032 to 1: the declared size is not
        // reserved beyond what the compressed bytes could give.
        const uint64_t most = e.compressed_size > (uint64_t(INT64_MAX) >> 11) ? uint64_t(INT64_MAX)
                                                                               : e.compressed_size * 1032 + 1024;
        // For 100 compressed bytes at most 104,224 are reserved, whatever size is declared. The
        // shift test above keeps that product within int64_t.
        if (!produced.reserve(int64_t(std::min(e.uncompressed_size, most))))
            return part(e, "does not fit in memory");
        const codecs::InflateResult r = codecs::inflate(std::span<const uint8_t>(data, size_t(e.compressed_size)),
                                                        produced, int64_t(e.uncompressed_size), scratch);
        if (r != codecs::InflateResult::None || uint64_t(produced.length) != e.uncompressed_size) {
            produced.free();
            return part(e, "does not decompress to the size it declares");
        }
        out.assign(produced.data, produced.data + produced.length);
        produced.free();
        return {};
    }
    return part(e, "uses compression method " + std::to_string(e.method) + ", which is not read");
}

// Tests each offset for a local header's signature, so it needs neither a directory nor a complete
// archive. Names come in file order, and repeated ones are kept.
std::vector<std::string> local_zip_names(std::span<const uint8_t> bytes) {
    std::vector<std::string> names;
    for (size_t at = 0; at + 30 <= bytes.size(); ++at) {
        if (read_le32(bytes.data() + at) != local_signature) continue;
        const size_t length = read_le16(bytes.data() + at + 26);
        if (length == 0 || bytes.size() - at - 30 < length) continue;
        names.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 30), length);
        // With the loop's own increment this moves 30 + length bytes, to just past the name: from
        // 0 with a 5-byte name to 35.
        at += 29 + length;
    }
    return names;
}

// Takes the tail of a file: the last 200 bytes of 1000 are read with base 800. The directory has
// to lie within that tail, and any error gives an empty list.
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
