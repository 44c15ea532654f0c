// Opening a streamed splat capture on the stream worker's thread: only the
// archive's tail, central directory, "lod-meta.json" and environment entry
// are read (positioned reads); the index is checked against the file table,
// the capture's size, the pool the device allows and the staging limit, and
// the block pool and the staging slot size are set from it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "passes/splat/stream_file.h"
#include "passes/splat/stream_pool.h"
#include "passes/splat/stream_select.h"
#include "tarnwick/codecs/splats/stream.h"

namespace tarnwick::render {

// The file table holds one 2,080-byte record per file of the capture.
inline constexpr int64_t stream_file_table_records = 4096;
inline constexpr int64_t stream_file_record_bytes = 2080;
// At most four staging slots fit the 512 MiB the slots may take together,
// so one slot, and with it the largest file, is at most 128 MiB.
inline constexpr int64_t stream_staging_limit = 134217728;
// The end record plus the longest zip comment.
inline constexpr int64_t stream_tail_max = 65557;

struct Stream_Archive {
    codecs::SplatStream index;
    Stream_Pool pool;
    int64_t coarse_blocks = 0;      // blocks the coarsest level needs in all
    int64_t min_level = 0;
    int64_t slot_bytes = 0;
};

// The staging slot that every file fits in: B block copies of 12 bytes, P
// texels of five 4-byte images and the file-table record, raised to a
// multiple of 256; -1 when that overflows 64 bits.
int64_t stream_slot_bytes(int64_t largest_blocks, int64_t largest_texels);

// `TARNWICK_STREAM_MIN_LEVEL` as a whole signed integer (decimal or with a
// base prefix), else 0.
int64_t stream_min_level_setting();

// Where the opening reads the capture: its size and a positioned read that
// fills the whole span or fails.
struct Stream_Reader {
    int64_t size = 0;
    std::function<bool(std::span<uint8_t>, int64_t)> read;
};

// Opens the capture into `out` for a pool of `pages` pages; "" or the text
// that refuses it. Nothing of `out` is to be used after a refusal.
std::string_view stream_open(const Stream_File_Handle& file, int64_t pages, Stream_Archive& out);
std::string_view stream_open(const Stream_Reader& reader, int64_t pages, Stream_Archive& out);

}  // namespace tarnwick::render
