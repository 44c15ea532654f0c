#include "tarnwick/base/zip.h"

#include <stb_image.h>

#include <cstring>

#include "zip/zip.h"

namespace tarnwick {

namespace {

constexpr uint32_t local_signature = 0x04034B50;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }

std::string part(const ZipEntry& e, const std::string& rest) { return "part '" + e.name + "' " + rest; }

std::string_view without_slash(std::string_view name) {
    if (!name.empty() && name[0] == '/') name.remove_prefix(1);
    return name;
}

}  // namespace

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
    central.free();
    return error;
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
    const uint8_t* h = d + e.local_header_offset;
    uint64_t start = e.local_header_offset + 30 + le16(h + 26) + le16(h + 28);
    if (start > n || n - start < e.compressed_size) return part(e, "runs past the end of the archive");
    const uint8_t* data = d + start;
    if (e.method == 0) {
        if (e.compressed_size != e.uncompressed_size) return part(e, "is stored but its two sizes disagree");
        out.assign(data, data + e.compressed_size);
        return {};
    }
    if (e.method == 8) {
        if (e.compressed_size > 0x7FFFFFFF || e.uncompressed_size > 0x7FFFFFFF)
            return part(e, "is larger than the inflater can address");
        // stb's decoder writes into exactly the declared size and fails
        // rather than pass it. It also refuses to decode a code while fewer
        // than 16 bits of input are left, even when the code is shorter, so
        // a valid stream whose last codes sit in its final two bytes would
        // fail. It is therefore handed a few of the bytes that follow the
        // entry (the directory always follows in a whole archive), or a
        // zero-padded copy when the archive ends first; bytes past the
        // final block are never used, and the produced count is checked.
        constexpr uint64_t slack = 8;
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
