// A metrics report: one time window of a metrics session in one file
// (".twmetrics", magic "TWMR"): a 128-byte header, five texts and up to 64
// zlib-compressed blocks of 32-byte records. The encoder, the validating
// decoder, the file loader and the table of the 118 metric ids.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/base/result.h"

namespace tarnwick::platform {

// The schema of the record ids this build writes and reads; the session
// section carries the same value.
inline constexpr uint64_t metrics_schema_id = 0x54574D5300000076ull;

inline constexpr uint32_t metric_id_count = 118;
inline constexpr uint64_t report_max_bytes = 25165824;  // 24 MiB
inline constexpr uint32_t report_max_blocks = 64;
inline constexpr uint64_t report_max_records = 1064960;
inline constexpr size_t report_header_bytes = 128;

// One record, the same 32 bytes in memory and in the file.
struct MetricRecord {
    uint64_t time = 0;  // ticks
    uint64_t value = 0;  // value records only
    uint32_t id = 0;
    uint32_t sequence = 0;  // low bits of its position in its slot's ring
    uint16_t slot = 0;
    uint8_t kind = 0;   // 0 span begin, 1 span end, 2 value
    uint8_t track = 0;  // 0 CPU clock, 1 GPU
    uint32_t reserved = 0;
};
static_assert(sizeof(MetricRecord) == 32);
static_assert(offsetof(MetricRecord, id) == 16 && offsetof(MetricRecord, slot) == 24 &&
              offsetof(MetricRecord, track) == 27);

enum MetricKind : uint8_t { Metric_Begin = 0, Metric_End = 1, Metric_Value = 2 };

struct RecordBlock {
    uint8_t origin = 0;  // 0 the session's own process, 1 a render helper
    uint8_t track = 0;
    std::vector<MetricRecord> records;
};

struct MetricsReport {
    uint64_t schema_id = metrics_schema_id;
    uint64_t tick_frequency = 0;
    uint64_t window_start = 0, window_end = 0;
    uint64_t gpu_word = 0;
    uint64_t scene_triangles = 0;
    uint64_t records_lost = 0;
    uint32_t flags = 0;  // bit 0: GPU times aligned at submit
    uint32_t pane_width = 0, pane_height = 0;
    uint32_t scene_objects = 0, scene_lights = 0, scene_textures = 0, scene_draws = 0;
    uint32_t gpu_sample_every = 0;
    std::string build, gpu, driver, os, note;
    std::vector<RecordBlock> blocks;
};

struct MetricId {
    const char* name;
    uint8_t value_record;  // recorded as values rather than spans
    uint8_t value_class;   // values: 0 time-like, 1 memory, 2 count
    uint8_t helper;        // recorded by the render helper
    uint8_t gpu;           // timed on the GPU track
};

// The table by id (0 to 117).
const std::array<MetricId, metric_id_count>& metric_ids();

// Id at most 117, kind at most 2, track at most 1.
bool record_is_known(const MetricRecord& record);

// The file's bytes; block_count is the number of blocks given, and the
// limits are the caller's to keep.
std::vector<uint8_t> encode_report(const MetricsReport& report);

// The report in `bytes`, or one of the decoder's texts ("not a .twmetrics
// report", "a record block does not decompress to its stated size", ...).
// Never a partly read report.
Result<MetricsReport> decode_report(std::span<const uint8_t> bytes);

struct ReportLoadFailure {
    enum Reason { too_large, unreadable, invalid } reason = unreadable;
    uint64_t size = 0;
    std::string text;  // the decoder's, when invalid
};
struct ReportLoad {
    bool ok = false;
    MetricsReport report;
    ReportLoadFailure failure;
};
// Reads and decodes a report file; logs "metrics: ..." at warn when the
// file cannot be read.
ReportLoad load_report(const std::wstring& path);

}  // namespace tarnwick::platform
