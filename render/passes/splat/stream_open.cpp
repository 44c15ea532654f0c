/*
 * Opens a capture in two stages: open_index finds and parses the archive's index, then stream_open
 * checks it and derives the pool and slot sizes from it. Both overloads end in the Stream_Reader
 * one; the file-handle overload only wraps its handle in a positioned read. Errors travel up as
 * text, with an empty view for success, so each step runs only after the one before it succeeded.
 * The order matters at the end: stream_pool_configure sums the part counts that fill_pool has just
 * written.
 */
#include "passes/splat/stream_open.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "tarnwick/base/sys.h"

namespace tarnwick::render {

namespace {

// Reads [offset, offset + length) of the file into `bytes`; false when the
// span leaves the file, cannot be allocated or cannot be read.
bool read_span(const Stream_Reader& file, uint64_t offset, uint64_t length, std::vector<uint8_t>& bytes) {
    // open_index turns away sizes of 0 and below before it first gets here, so the cast cannot
    // turn a negative size into a huge one.
    const uint64_t size = uint64_t(file.size);
    // Comparing with the room left avoids offset + length, which could wrap. With size 100, offset
    // 90 and length 20, 20 > 10 refuses the span.
    if (offset > size || length > size - offset) return false;
    try {
        bytes.assign(size_t(length), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return file.read(bytes, int64_t(offset));
}

std::string_view open_index(const Stream_Reader& file, Stream_Archive& a) {
    // A negative size counts as an empty file.
    const uint64_t size = uint64_t(std::max<int64_t>(file.size, 0));
    if (size == 0) return "file is too small to be a zip archive";
    const uint64_t tail_length = std::min<uint64_t>(size, stream_tail_max);
    std::vector<uint8_t> tail;
    try {
        tail.resize(size_t(tail_length));
    } catch (const std::bad_alloc&) {
        return "file is too small to be a zip archive";
    }
    // The tail is the last tail_length bytes: a file of 1,000,000 bytes is read from offset
    // 934,443, a file shorter than the limit from 0.
    if (!file.read(tail, int64_t(size - tail_length))) return "the capture could not be read";
    uint64_t dir_offset = 0, dir_size = 0, dir_count = 0;
    std::string_view error = codecs::zip_directory_span(tail, size - tail_length, dir_offset, dir_size, dir_count);
    if (!error.empty()) return error;
    if (dir_offset > size || dir_size > size - dir_offset) return "central directory lies outside the file";
    // The directory and what follows it: read_central finds the end record
    // there again, so ZIP64 records behind the directory are covered.
    std::vector<uint8_t> directory;
    if (!read_span(file, dir_offset, size - dir_offset, directory)) return "the capture's directory could not be read";
    error = codecs::read_central(directory, dir_offset, a.index.central);
    if (!error.empty()) return error;

    // `out` is only a view into this buffer and each call refills it, so an entry's bytes hold
    // until the next entry is fetched. The buffer is declared outside the lambda so that it
    // outlives the call.
    std::vector<uint8_t> window;
    const codecs::StreamSource source{size, [&](const codecs::ZipEntry& e, std::span<const uint8_t>& out) {
                                          const uint64_t length = codecs::entry_window_length(size, e);
                                          if (!read_span(file, e.local_offset, length, window)) return false;
                                          out = window;
                                          return true;
                                      }};
    return codecs::open_meta_from(source, a.index);
}

// The pool's nodes (with their boxes) and files from the index.
void fill_pool(Stream_Archive& a) {
    const codecs::SplatStream& s = a.index;
    Stream_Pool& p = a.pool;
    p.levels = s.levels;
    // Fresh nodes also mean empty slots, which stream_pool_configure relies on when it declares
    // every block free.
    p.nodes.assign(s.nodes.size(), {});
    for (size_t n = 0; n < s.nodes.size(); ++n) {
        for (int64_t l = 0; l < s.levels; ++l) {
            const codecs::StreamLod& lod = s.nodes[n].lods[l];
            p.nodes[n].parts[size_t(l)] = {lod.file, uint32_t(lod.offset), uint32_t(lod.count)};
        }
        for (size_t k = 0; k < 3; ++k) {
            p.nodes[n].box.lo[k] = s.nodes[n].bound_min[k];
            p.nodes[n].box.hi[k] = s.nodes[n].bound_max[k];
        }
    }
    // The reverse mapping, from a file to the node levels stored in it; stream_pool_pack walks it
    // once a file is decoded.
    p.files.assign(s.files.size(), {});
    for (size_t f = 0; f < s.files.size(); ++f)
        for (const codecs::StreamPart& part : s.files[f].parts) p.files[f].parts.push_back({part.node, part.level});
}

}  // namespace

int64_t stream_slot_bytes(int64_t largest_blocks, int64_t largest_texels) {
    if (largest_blocks < 0 || largest_texels < 0) return -1;
    int64_t copies = 0, texels = 0, sum = 0;
    // Each builtin returns true on overflow and the chain stops there, so no wrapped value is used
    // further.
    if (__builtin_mul_overflow(largest_blocks, int64_t(12), &copies) ||
        __builtin_mul_overflow(largest_texels, int64_t(20), &texels) || __builtin_add_overflow(copies, texels, &sum) ||
        __builtin_add_overflow(sum, stream_file_record_bytes + 255, &sum))
        return -1;
    // The 255 added above makes this division round up: 100 blocks and 65,536 texels need 1,200 +
    // 1,310,720 + 2,080 = 1,314,000 bytes, which becomes 1,314,048.
    return sum / 256 * 256;
}

int64_t stream_min_level_setting() {
    const std::optional<std::string> value = sys_getenv("TARNWICK_STREAM_MIN_LEVEL");
    if (!value || value->empty()) return 0;
    const char* text = value->c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise discard a good value.
    errno = 0;
    // Base 0 reads "0x10" as 16 and "010" as 8.
    const long long v = std::strtoll(text, &end, 0);
    // Trailing text such as "2x" gives 0 as a whole, not 2. Negative numbers pass through
    // unchanged.
    if (errno != 0 || !end || *end != '\0') return 0;
    return int64_t(v);
}

std::string_view stream_open(const Stream_File_Handle& file, int64_t pages, Stream_Archive& out) {
    const Stream_Reader reader{file.size, [&file](std::span<uint8_t> bytes, int64_t offset) {
                                   return stream_read_at(file, bytes, offset);
                               }};
    return stream_open(reader, pages, out);
}

std::string_view stream_open(const Stream_Reader& file, int64_t pages, Stream_Archive& out) {
    std::string_view error = open_index(file, out);
    if (!error.empty()) return error;
    const codecs::SplatStream& s = out.index;
    if (int64_t(s.files.size()) > stream_file_table_records)
        return "the capture has more files than its file table holds";

    // Every file's parts lie inside the capture, and their sum is at most its size.
    const uint64_t size = uint64_t(file.size);
    int64_t largest_blocks = 0, largest_texels = 0;
    for (const codecs::StreamFile& f : s.files) {
        if (f.span_start > size || f.span_size > size - f.span_start) return "a file of the capture lies outside it";
        uint64_t stored = 0;
        for (const codecs::StreamRange& r : f.ranges) {
            // The order of the tests keeps both subtractions from wrapping: the start is at or
            // past the span's start, then within its length, and only then is the remainder
            // compared. In a span at 1000 of 500 bytes, a range at 1400 of 200 bytes fails because
            // 200 > 100.
            if (r.start < f.span_start || r.start - f.span_start > f.span_size ||
                r.size > f.span_size - (r.start - f.span_start))
                return "a file of the capture lies outside it";
            stored += r.size;
        }
        // Ranges that each fit can still overlap: two of 600 bytes in a 1,000-byte capture add up
        // to 1,200 and are refused.
        if (stored > size) return "a file of the capture lies outside it";
        int64_t blocks = 0;
        // Rounded up per part, since parts do not share blocks: two parts of 1,025 splats take 4
        // blocks, not the 3 that 2,050 splats together would.
        for (const codecs::StreamPart& part : f.parts)
            blocks += stream_blocks_for(uint32_t(s.nodes[size_t(part.node)].lods[part.level].count));
        // The two maxima may come from different files; a slot sized for both then holds either
        // file.
        largest_blocks = std::max(largest_blocks, blocks);
        largest_texels = std::max(largest_texels, int64_t(f.width) * int64_t(f.height));
    }

    out.coarse_blocks = s.last_level_blocks;
    // This is the coarsest level plus the 256 spare blocks, rounded up to pages of 64: 100 blocks
    // give 419 / 64 = 6 pages.
    if ((out.coarse_blocks + 319) / 64 > pages) return "the capture's coarsest level does not fit the device";
    out.min_level = stream_min_level_setting();
    fill_pool(out);
    stream_pool_configure(out.pool, pages);
    // Without files the slot still holds one record: 2,080 bytes raised to a multiple of 256 is
    // 2,304, the same as stream_slot_bytes(0, 0).
    out.slot_bytes = s.files.empty() ? 2304 : stream_slot_bytes(largest_blocks, largest_texels);
    // The negative case is the overflow result of stream_slot_bytes.
    if (out.slot_bytes < 0 || out.slot_bytes > stream_staging_limit)
        return "a file of the capture is larger than the staging limit";
    return {};
}

}  // namespace tarnwick::render
