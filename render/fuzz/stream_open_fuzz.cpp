// Feeds arbitrary bytes to the streamed capture's opening: as a whole
// capture when the first byte is even, else as the "lod-meta.json" of a
// stored zip that also holds folders "0_0" to "0_3". Nothing may read
// outside the input or crash, and an opened capture must fit what the
// renderer sizes from it: the file table, the staging limit, the pool, and
// every file's parts inside the capture.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "passes/splat/stream_open.h"

using namespace tarnwick::render;

namespace {

// Writes the low 16 bits with the low byte first, the order zip uses, and drops higher bits:
// 0x1234 becomes 34 12.
void put16(std::vector<uint8_t>& b, size_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, size_t v) {
    put16(b, v & 0xFFFF);
    put16(b, (v >> 16) & 0xFFFF);
}

// Builds the zip in one pass: each entry's local header, name and bytes go to `out` while its
// directory record gathers in `dir`, which is appended once all entries are placed.
std::vector<uint8_t> stored_zip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
    std::vector<uint8_t> out, dir;
    for (const auto& [name, data] : entries) {
        // Taken before the header is written, because the directory record has to point at the
        // header's first byte.
        const size_t offset = out.size();
        put32(out, 0x04034b50);
        // Version, flags, method, time and date; method 0 means stored, which is why both size
        // fields below carry the same value.
        for (int i = 0; i < 5; ++i) put16(out, i == 0 ? 20 : 0);
        put32(out, 0), put32(out, data.size()), put32(out, data.size());
        put16(out, name.size()), put16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());
        put32(dir, 0x02014b50);
        put16(dir, 20), put16(dir, 20);
        for (int i = 0; i < 4; ++i) put16(dir, 0);
        put32(dir, 0), put32(dir, data.size()), put32(dir, data.size());
        // Name length, then zero for the extra length, comment length, disk number and internal
        // attributes.
        for (int i = 0; i < 5; ++i) put16(dir, i == 0 ? name.size() : 0);
        put32(dir, 0), put32(dir, offset);
        dir.insert(dir.end(), name.begin(), name.end());
    }
    const size_t dir_offset = out.size();
    out.insert(out.end(), dir.begin(), dir.end());
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0), put16(out, entries.size()), put16(out, entries.size());
    put32(out, dir.size()), put32(out, dir_offset), put16(out, 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the input's form, so an empty input has nothing to choose with.
    if (size == 0) return 0;
    std::vector<uint8_t> capture;
    if ((data[0] & 1) == 0) {
        capture.assign(data + 1, data + size);
    } else {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
        for (int i = 0; i < 4; ++i) entries.push_back({"0_" + std::to_string(i) + "/meta.json", {'{', '}'}});
        entries.push_back({"lod-meta.json", std::vector<uint8_t>(data + 1, data + size)});
        capture = stored_zip(entries);
    }
    // Holds `capture` by reference, so the vector must stay unchanged while the reader is in use.
    // The sign is tested before the cast, and the length is compared with what is left after the
    // offset, so no sum can overflow.
    const Stream_Reader reader{int64_t(capture.size()), [&](std::span<uint8_t> bytes, int64_t offset) {
                                   if (offset < 0 || uint64_t(offset) > capture.size() ||
                                       bytes.size() > capture.size() - uint64_t(offset))
                                       std::abort();  // the opening checks every span first
                                   if (!bytes.empty()) std::memcpy(bytes.data(), capture.data() + offset, bytes.size());
                                   return true;
                               }};
    Stream_Archive archive;
    // Varies the pool from 2 to 8 pages with the input length: 10 bytes give 2 + 3 = 5 pages.
    const int64_t pages = 2 + (size % 7);
    // A non-empty result is a rejection, which is a valid outcome; the checks below hold only for
    // a capture that opened.
    if (!stream_open(reader, pages, archive).empty()) return 0;
    const auto& index = archive.index;
    // A page is 64 blocks. The coarse blocks, rounded up to pages, must leave four pages over:
    // with 5 pages, 64 coarse blocks give 383 / 64 = 5 and pass, while 65 give 6 and fail.
    bool bad = index.files.size() > size_t(stream_file_table_records) || archive.slot_bytes < 2304 ||
               archive.slot_bytes > stream_staging_limit || (archive.coarse_blocks + 319) / 64 > pages ||
               archive.pool.pool_blocks != pages * 64;
    for (const auto& f : index.files)
        bad |= f.span_start > capture.size() || f.span_size > capture.size() - f.span_start ||
               uint64_t(f.width) * f.height * 20 > uint64_t(archive.slot_bytes);
    // A part with count 0 is unused, so its file number is ignored. A negative file number turns
    // into a huge size_t and fails the comparison.
    for (const auto& n : archive.pool.nodes)
        for (int64_t l = 0; l < archive.pool.levels; ++l)
            bad |= n.parts[size_t(l)].count != 0 && size_t(n.parts[size_t(l)].file) >= index.files.size();
    if (bad) {
        std::fprintf(stderr, "an opened capture does not fit what it is sized for\n");
        std::abort();
    }
    return 0;
}
