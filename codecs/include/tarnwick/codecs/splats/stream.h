// The metadata of a streamed splat archive: a zip of stored entries holding
// "lod-meta.json" and one SOG set per folder, several levels of detail of
// one scene and an optional always-coarse environment set. Opening reads the
// tree of leaves, which rows of which folder hold each leaf at each level,
// and where each folder's bytes lie in the archive.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/codecs/zip/zip.h"

namespace tarnwick::codecs {

constexpr int stream_max_levels = 16;
constexpr int64_t stream_max_files = 4096;
// Rows of one folder, and the environment's count.
constexpr int64_t stream_max_rows = 0x100000;

struct StreamRange {
    uint64_t start = 0;
    uint64_t size = 0;
};

struct StreamPart {
    int32_t node = 0;
    int32_t level = 0;
};

// One SOG set, stored as a folder of the archive.
struct StreamFile {
    std::string folder;   // the file name up to its last "/"
    int32_t level = 0;    // the number before the first "_" of the folder; -1 when it is not a number
    uint32_t rows = 0;    // the largest offset + count any leaf gives for it
    uint32_t width = 0, height = 0;
    uint64_t span_start = 0, span_size = 0;
    std::vector<StreamRange> ranges;  // its entries' windows, sorted and merged
    std::vector<StreamPart> parts;    // the leaf levels that take rows from it
    bool is_environment = false;
};

struct StreamLod {
    int32_t file = -1;
    int32_t offset = 0;
    int32_t count = 0;  // 0: the leaf has no rows at this level
};

// One leaf of the tree; bounds in the splats' frame (half a turn about X).
struct StreamNode {
    float bound_min[3] = {};
    float bound_max[3] = {};
    StreamLod lods[stream_max_levels];
};

struct SplatStream {
    uint64_t archive_size = 0;
    ZipCentral central;
    int64_t meta_entry = -1;
    int64_t levels = 0;
    std::vector<StreamFile> files;  // "filenames" in order, then the environment
    std::vector<StreamNode> nodes;  // leaves depth first, then the environment
    float bound_min[3] = {};
    float bound_max[3] = {};
    uint64_t total_rows = 0;
    uint32_t max_width = 0, max_height = 0;
    int64_t last_level_files = 0;
    int64_t last_level_blocks = 0;
    bool has_sh_labels = false;
    int64_t env_entry = -1;
    int64_t env_node = -1;
    int64_t env_count = 0;  // 0 when there is no environment

    SplatStream() = default;
    SplatStream(const SplatStream&) = delete;
    SplatStream& operator=(const SplatStream&) = delete;
    ~SplatStream() { central.free(); }
};

// Opens `archive` into `stream` (a fresh record). Returns "" or the texts of
// read_central and entry_bytes, or: "not a streamed splat archive: no
// lod-meta.json", "lod-meta.json does not parse", "lod-meta.json: level count
// out of range", "lod-meta.json: no file list", "the capture has more files
// than its file table holds" (over 4096), "lod-meta.json: a file name
// is not a string", "lod-meta.json: a tree node is not an object",
// "lod-meta.json: a leaf names a level out of range", "lod-meta.json: a
// leaf's range is out of range", "lod-meta.json: the tree has no leaves",
// "lod-meta.json: a file's rows are out of range", "a file named by
// lod-meta.json is not in the archive". An unreadable environment is no
// error: the stream then has none. On failure the record holds nothing.
std::string_view open_meta(std::span<const uint8_t> archive, SplatStream& stream);

// An archive reached through reads of its parts: its size, and a reader of
// one entry's window (entry_window's span, from the entry's local offset);
// the window must stay valid until the opening returns.
struct StreamSource {
    uint64_t size = 0;
    std::function<bool(const ZipEntry&, std::span<const uint8_t>& window)> window;
};

// As open_meta, for a record whose `central` already holds the archive's
// directory, reading only the entries it needs through `source`. A window
// that cannot be read gives "lod-meta.json could not be read" for the meta
// entry, and no environment for the environment entry.
std::string_view open_meta_from(const StreamSource& source, SplatStream& stream);

// The machine's logical processor count, at least 1.
int64_t logical_processors();

// Runs job(0) .. job(count - 1) on min(workers, count) threads (workers 0:
// the logical processors) and returns when all have finished. Jobs must not
// throw.
void run_jobs(size_t count, const std::function<void(size_t)>& job, size_t workers = 0);

}  // namespace tarnwick::codecs
