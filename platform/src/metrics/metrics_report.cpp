// The .twmetrics codec. The decoder trusts nothing in the file: every length
// is checked against the bytes that remain before it is used, a block
// inflates into a buffer of exactly its stated record count x 32 bytes, and
// the first failed check ends decoding with its text.
#include "tarnwick/platform/metrics_report.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "tarnwick/base/log.h"
#include "tarnwick/base/model_refs.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/base/zlib_writer.h"
#include "tarnwick/codecs/inflate/zlib_stream.h"

namespace tarnwick::platform {
namespace {

// Limits in bytes, except note_characters. UTF-8 needs at most 4 bytes for a character, so 2000
// characters fit in 8000 bytes.
constexpr size_t text_limit = 256;
constexpr size_t note_limit = 8000;
constexpr size_t note_characters = 2000;

// Little-endian whatever the host's order: 0x01020304 is stored as 04 03 02 01. The vector must
// already reach at + 4, as nothing is grown here.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
void put64(std::vector<uint8_t>& out, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
void append32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Each byte is widened before its shift, so the top one never lands in the sign bit of an int. The
// caller must have checked that four bytes are there.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// Printable bytes; the note may also hold tabs and line feeds.
bool text_bytes_allowed(std::string_view text, bool note) {
    for (const char c : text) {
        // Without the cast a signed char would make the bytes of multi-byte UTF-8 negative, and
        // they would fail the test below.
        const uint8_t b = uint8_t(c);
        if (b >= 0x20) continue;
        if (note && (b == 0x09 || b == 0x0A)) continue;
        return false;
    }
    return true;
}

// Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx: C3 A9
// counts as one. The result means something only for text already found to be valid UTF-8.
size_t characters(std::string_view text) {
    size_t n = 0;
    for (const char c : text) n += (uint8_t(c) & 0xC0) != 0x80;
    return n;
}

// The block's records, inflated into exactly count x 32 bytes.
bool inflate_block(std::span<const uint8_t> compressed, uint32_t count, std::vector<MetricRecord>& records) {
    // Multiplied in 64 bits, so a huge count from the file cannot wrap to a small size. A count of
    // 67,108,864 gives exactly 2^31 bytes and is refused below.
    const uint64_t expected = uint64_t(count) * sizeof(MetricRecord);
    if (compressed.size() < 4 || compressed.size() >= (1ull << 31) || expected >= (1ull << 31)) return false;
    codecs::ByteArray out;
    // The inflater stops at the limit: trailing output fails the stream.
    const bool ok = codecs::zlib_inflate(compressed, out, int64_t(expected));
    // A stream that ends early is refused as well, so the copy below never reads past the inflated
    // bytes.
    const bool whole = ok && uint64_t(out.length) == expected;
    if (whole) {
        records.resize(count);
        if (count) std::memcpy(records.data(), out.data, size_t(expected));
    }
    // The buffer is released by hand, on failure as well as success, once the records have been
    // copied out.
    out.free();
    return whole;
}

}  // namespace

// The table is built once, on the first call, and a name's position in it is its id. Ids are
// stored in reports and in the shared section, so inserting or moving a name would change what
// existing records mean. A new name belongs at the end, with its id added to the ranges below.
const std::array<MetricId, metric_id_count>& metric_ids() {
    static const std::array<MetricId, metric_id_count> table = [] {
        static constexpr const char* names[metric_id_count] = {
            "load.total", "load.decode", "load.failed", "load.superseded", "request.roundtrip", "pane.settings",
            "pane.lod", "pane.render", "pane.gate", "pane.journal", "pane.blit", "pane.thumb", "pane.chrome",
            "pane.chrome_seed", "pane.chrome_marks", "pane.panel_layout", "pane.panel_seed", "pane.panel_paint",
            "pane.panel_text", "pane.panel_blit", "pane.chrome_dock", "pane.chrome_blit", "pane.present",
            "pane.total", "heavy.live", "panel.overlay_hits", "panel.overlay_misses", "panel.overlay_hit_time",
            "panel.overlay_miss_time", "panel.overlay_commands", "panel.overlay_runs", "panel.overlay_run_pixels",
            "panel.overlay_tables", "helper.wire_parse", "helper.request", "helper.context_sizing",
            "helper.place_request", "upload.scene", "upload.textures", "helper.variant_pipeline",
            "helper.ibl_environment", "helper.ibl_backdrop", "helper.shadow_resources", "helper.placed_state",
            "helper.rebind_environment", "helper.check_culling", "helper.build_batches", "helper.accel_build",
            "helper.skyvis_prepare", "helper.skyvis_raise", "helper.skyvis_march", "helper.ao_prepare",
            "helper.gobo_prepare", "helper.floor_prepare", "helper.gi_prepare", "helper.atlas_prepare",
            "helper.transmission_prepare", "helper.reflect_prepare", "helper.ssr_prepare", "helper.accumulation",
            "helper.resolve", "helper.resolve_submit", "helper.resolve_copy", "helper.post_targets",
            "helper.post_write_sets", "helper.post_record", "helper.post_submit", "helper.post_copy",
            "helper.reflect_record", "helper.tonemap_dispatch", "helper.rt_warm", "gpu.sample", "gpu.accumulate",
            "gpu.shadow", "gpu.light_cull", "gpu.shadow_atlas", "gpu.ao_chain", "gpu.ao_prepass",
            "gpu.ao_estimate_gtao", "gpu.ao_estimate_rtao", "gpu.ao_denoise", "gpu.gi_denoise", "gpu.reflect",
            "gpu.backdrop", "gpu.forward", "gpu.ground", "gpu.grid", "gpu.volumetric", "gpu.transmission",
            "gpu.ssr_capture", "gpu.overlay", "vram.used", "vram.budget", "scene.objects", "scene.draws",
            "scene.lights", "scene.lights_shadowed", "scene.lights_dropped", "scene.textures", "scene.triangles",
            "cluster.overflow", "cluster.lights_mean", "cluster.lights_max", "cluster.lights_max_slice",
            "gpu.sample_every", "gpu.shadow_cascade0", "gpu.shadow_cascade1", "gpu.shadow_cascade2",
            "gpu.shadow_cascade3", "shadow.cascade0_batches", "shadow.cascade1_batches", "shadow.cascade2_batches",
            "shadow.cascade3_batches", "gpu.splat_sort", "gpu.splats", "gpu.volume", "gpu.post", "gpu.ssr_resolve",
        };
        std::array<MetricId, metric_id_count> t{};
        const auto in = [](uint32_t id, uint32_t lo, uint32_t hi) { return id >= lo && id <= hi; };
        for (uint32_t id = 0; id < metric_id_count; ++id) {
            // Ids that no range below catches, such as 0 or 4 to 7, keep four zeros. Related
            // metrics need not be adjacent: gpu.splat_sort is id 113 and gets the same values as
            // ids 71 to 90 through a range of its own.
            MetricId m{names[id], 0, 0, 0, 0};
            if (in(id, 2, 3) || in(id, 24, 26) || in(id, 29, 32) || id == 104) m = {names[id], 1, 2, 0, 0};
            else if (id == 8 || in(id, 27, 28)) m = {names[id], 1, 0, 0, 0};
            else if (in(id, 33, 70)) m = {names[id], 0, 0, 1, 0};
            else if (in(id, 71, 90) || in(id, 105, 108) || in(id, 113, 117)) m = {names[id], 0, 0, 1, 1};
            else if (in(id, 91, 92)) m = {names[id], 1, 1, 1, 0};
            else if (in(id, 93, 103) || in(id, 109, 112)) m = {names[id], 1, 2, 1, 0};
            t[id] = m;
        }
        return t;
    }();
    return table;
}

// Checks only the fields that have a limited set of values. The record's time, value, slot and
// sequence are not looked at.
bool record_is_known(const MetricRecord& r) { return r.id < metric_id_count && r.kind <= 2 && r.track <= 1; }

// Writes the fixed header, then the five texts, then the blocks, at the offsets decode_report
// reads. No limits are applied here, so keeping texts, counts and total size within what the
// decoder accepts is up to the caller.
std::vector<uint8_t> encode_report(const MetricsReport& r) {
    // Filled with zeros so that bytes 108 to 127, which nothing below sets, pass the decoder's
    // check of the reserved bytes.
    std::vector<uint8_t> out(report_header_bytes, 0);
    std::memcpy(out.data(), "TWMR", 4);
    put32(out, 4, 1);
    put32(out, 12, r.flags);
    put64(out, 16, r.schema_id);
    put64(out, 24, r.tick_frequency);
    put64(out, 32, r.window_start);
    put64(out, 40, r.window_end);
    put64(out, 48, r.gpu_word);
    put64(out, 56, r.scene_triangles);
    put64(out, 64, r.records_lost);
    put32(out, 72, r.pane_width);
    put32(out, 76, r.pane_height);
    put32(out, 80, r.scene_objects);
    put32(out, 84, r.scene_lights);
    put32(out, 88, r.scene_textures);
    put32(out, 92, r.scene_draws);
    put32(out, 96, uint32_t(r.blocks.size()));
    put32(out, 100, 5);
    put32(out, 104, r.gpu_sample_every);
    // The order is part of the format and must match the texts array in decode_report. Each text
    // is a 4-byte length and its bytes without a terminator, so "abc" takes 7 bytes.
    for (const std::string* text : {&r.build, &r.gpu, &r.driver, &r.os, &r.note}) {
        append32(out, uint32_t(text->size()));
        out.insert(out.end(), text->begin(), text->end());
    }
    // The length is known only now. It covers the fixed header and the texts but not the blocks,
    // so five empty texts give report_header_bytes + 20.
    put32(out, 8, uint32_t(out.size()));
    for (const RecordBlock& block : r.blocks) {
        // The records go out as they lie in memory, which makes the layout of MetricRecord part of
        // the file format.
        const auto* raw = reinterpret_cast<const uint8_t*>(block.records.data());
        const std::vector<uint8_t> packed =
            zlib_compress(std::span<const uint8_t>(raw, block.records.size() * sizeof(MetricRecord)));
        // A block header is 12 bytes: origin, track, two zero bytes, the record count and the
        // compressed length.
        out.push_back(block.origin);
        out.push_back(block.track);
        out.push_back(0);
        out.push_back(0);
        append32(out, uint32_t(block.records.size()));
        append32(out, uint32_t(packed.size()));
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// Reads the header, the texts and the blocks in file order and returns a report only when every
// byte has been accounted for. A failure part of the way through discards what was read so far.
Result<MetricsReport> decode_report(std::span<const uint8_t> bytes) {
    using R = Result<MetricsReport>;
    const size_t size = bytes.size();
    if (size > report_max_bytes)
        return R::failure(fmt::format("the report is {} bytes; the most accepted is {}", size, report_max_bytes));
    // This has to come before the reads at fixed offsets below, which do no checks of their own.
    if (size < report_header_bytes) return R::failure("the report is shorter than its header");
    const uint8_t* p = bytes.data();
    if (std::memcmp(p, "TWMR", 4) != 0 || get32(p + 4) != 1) return R::failure("not a .twmetrics report");
    MetricsReport r;
    r.schema_id = get64(p + 16);
    // The schema is settled before the other fields are judged, so a report of another schema gets
    // this message and not one about a malformed header.
    if (r.schema_id != metrics_schema_id)
        return R::failure(fmt::format("the report is schema {:016x}; this build reads {:016x}", r.schema_id,
                                      metrics_schema_id));
    for (size_t i = 108; i < 128; ++i)
        if (p[i] != 0) return R::failure("the header's reserved bytes are not zero");
    const uint32_t header_length = get32(p + 8);
    r.flags = get32(p + 12);
    r.tick_frequency = get64(p + 24);
    r.window_start = get64(p + 32);
    r.window_end = get64(p + 40);
    r.gpu_word = get64(p + 48);
    r.scene_triangles = get64(p + 56);
    r.records_lost = get64(p + 64);
    r.pane_width = get32(p + 72);
    r.pane_height = get32(p + 76);
    r.scene_objects = get32(p + 80);
    r.scene_lights = get32(p + 84);
    r.scene_textures = get32(p + 88);
    r.scene_draws = get32(p + 92);
    const uint32_t block_count = get32(p + 96);
    const uint32_t string_count = get32(p + 100);
    r.gpu_sample_every = get32(p + 104);
    if (string_count != 5 || block_count > report_max_blocks || r.tick_frequency == 0 ||
        header_length < report_header_bytes || header_length > size)
        return R::failure("the report's header is malformed");
    // Must come before the subtraction below, which would wrap if the window ended before it
    // started.
    if (r.window_end < r.window_start) return R::failure("the report's header is malformed");
    // A window may last at most 120 seconds: at 10,000,000 ticks per second that is 1,200,000,000
    // ticks. The first test keeps the product from overflowing. At a higher frequency even the
    // largest 64-bit span is shorter than 120 seconds, so there is nothing to check.
    if (r.tick_frequency <= UINT64_MAX / 120 && r.window_end - r.window_start > 120 * r.tick_frequency)
        return R::failure("the report's header is malformed");

    // From here on at never exceeds size. The bounds are therefore tested as size - at, which
    // cannot wrap, while at plus a length from the file could.
    size_t at = report_header_bytes;
    std::string* texts[] = {&r.build, &r.gpu, &r.driver, &r.os, &r.note};
    for (size_t i = 0; i < 5; ++i) {
        const bool note = i == 4;
        if (size - at < 4) return R::failure("a text field in the report is malformed");
        const uint32_t length = get32(p + at);
        at += 4;
        if (length > (note ? note_limit : text_limit) || length > size - at)
            return R::failure("a text field in the report is malformed");
        const std::string_view text(reinterpret_cast<const char*>(p + at), length);
        // Validity is checked here so that the count of the note's characters further down can
        // rely on it.
        if (!is_valid_utf8(text) || !text_bytes_allowed(text, note))
            return R::failure("a text field in the report is malformed");
        *texts[i] = std::string(text);
        at += length;
    }
    // The byte limit alone is not enough: a note of 2001 ASCII letters passes it and is refused
    // here.
    if (characters(r.note) > note_characters)
        return R::failure(fmt::format("the note is longer than {} characters", note_characters));
    // The texts must end exactly where the header says it ends, since the first block is read from
    // that point.
    if (at != header_length) return R::failure("the header's length does not match its strings");

    uint64_t total = 0;
    for (uint32_t b = 0; b < block_count; ++b) {
        if (size - at < 12) return R::failure("a record block runs past the end of the report");
        const uint8_t* h = p + at;
        const uint32_t count = get32(h + 4);
        const uint32_t packed = get32(h + 8);
        at += 12;
        if (packed > size - at) return R::failure("a record block runs past the end of the report");
        // A 64-bit sum cannot wrap when 32-bit counts are added. It is compared with the limit
        // before the block is inflated, so many small blocks cannot together exceed the record
        // limit.
        total += count;
        if (h[0] > 1 || h[1] > 1 || h[2] != 0 || h[3] != 0 || total > report_max_records)
            return R::failure("a record block's header is malformed");
        RecordBlock block;
        block.origin = h[0];
        block.track = h[1];
        if (!inflate_block(bytes.subspan(at, packed), count, block.records))
            return R::failure("a record block does not decompress to its stated size");
        // Once this passes, a record's id can be used as an index into metric_ids().
        for (const MetricRecord& rec : block.records)
            if (!record_is_known(rec)) return R::failure("a record names an id, kind or track this schema does not have");
        // Moved on only now, because the inflate call above still needs the start of the
        // compressed bytes.
        at += packed;
        r.blocks.push_back(std::move(block));
    }
    if (at != size) return R::failure("the report has bytes after its last block");
    return r;
}

// Failures fall into three kinds: the file could not be read, it is too large, or its contents
// were refused. Only the last carries the decoder's text, and the first is also logged.
ReportLoad load_report(const std::wstring& path) {
    ReportLoad out;
    const std::filesystem::path file(path);
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        TW_WARN("metrics: {} could not be read ({})", narrow(path), error.message());
        out.failure = {ReportLoadFailure::unreadable, 0, {}};
        return out;
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > report_max_bytes) {
        out.failure = {ReportLoadFailure::too_large, uint64_t(size), {}};
        return out;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::ifstream in(file, std::ios::binary);
    // A file that shrank after its size was taken fails here, instead of being decoded with zeros
    // at its end.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())) ||
        uint64_t(in.gcount()) != size) {
        TW_WARN("metrics: {} could not be read in full", narrow(path));
        out.failure = {ReportLoadFailure::unreadable, uint64_t(size), {}};
        return out;
    }
    Result<MetricsReport> decoded = decode_report(bytes);
    if (!decoded.ok()) {
        // The text is copied into the result because decoded goes away when the function returns.
        out.failure = {ReportLoadFailure::invalid, uint64_t(size), std::string(decoded.error())};
        return out;
    }
    out.ok = true;
    out.report = std::move(decoded.value());
    return out;
}

}  // namespace tarnwick::platform
