// The .twmetrics codec: a report survives the round trip field for field,
// and every damaged or out-of-limit file is refused with its own text, never
// read in part. The summary of a report's records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tarnwick/base/json.h"
#include "tarnwick/base/zlib_writer.h"
#include "tarnwick/platform/metrics_report.h"
#include "tarnwick/platform/metrics_summary.h"

using namespace tarnwick::platform;

namespace {

// Kind 0 begins a span, 1 ends it and 2 carries a value. Origin and track stay at their defaults,
// since the tests set those on the block.
MetricRecord rec(uint64_t time, uint32_t id, uint8_t kind, uint16_t slot = 0, uint64_t value = 0) {
    MetricRecord r;
    r.time = time;
    r.id = id;
    r.kind = kind;
    r.slot = slot;
    r.value = value;
    return r;
}

// The base that the other tests change. At 1000 ticks a second one tick is 1 ms, and the window of
// 5000 to 9000 lasts 4 s. Nearly all the numbers differ from one another, so two swapped fields
// would show.
MetricsReport sample_report() {
    MetricsReport r;
    r.tick_frequency = 1000;
    r.window_start = 5000;
    r.window_end = 9000;
    r.gpu_word = 0x1122334455667788ull;
    r.scene_triangles = 4968;
    r.records_lost = 3;
    r.flags = 1;
    r.pane_width = 800;
    r.pane_height = 600;
    r.scene_objects = 2;
    r.scene_lights = 3;
    r.scene_textures = 4;
    r.scene_draws = 5;
    r.gpu_sample_every = 8;
    r.build = "1.2.3";
    r.gpu = "llvmpipe";
    r.driver = "23.2";
    r.os = "10.0.19045";
    r.note = "slow\ton\nzoom";
    RecordBlock a;
    a.records = {rec(5100, 0, 0), rec(5200, 1, 0), rec(5300, 1, 1), rec(5600, 0, 1), rec(5650, 99, 2, 0, 4968)};
    RecordBlock b;
    b.origin = 1;
    b.track = 1;
    b.records = {rec(6000, 84, 0, 9), rec(6010, 84, 1, 9)};
    // The third block has no records and must still come back as a block.
    r.blocks = {a, b, RecordBlock{}};
    return r;
}

// Overwrites a field in place at a fixed offset; the caller keeps the offset inside the buffer.
// The tests use 4 for the version, 8 for the header length, 16 for the schema, 24 for the tick
// frequency, 40 for the window end, 96 for the block count, 100 for the string count and 128 for
// the first text's length.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

// A report whose single block's compressed part is `packed` for `count` records.
std::vector<uint8_t> with_block(uint32_t count, const std::vector<uint8_t>& packed) {
    MetricsReport r = sample_report();
    // Without blocks the encoding ends after the note, so the hand-made block can simply be
    // appended once the block count at 96 says 1.
    r.blocks.clear();
    std::vector<uint8_t> b = encode_report(r);
    put32(b, 96, 1);
    // The head is 12 bytes: four zeros, the first of them the origin, then the record count and
    // the packed size, both low byte first. The count is taken as given and need not match the
    // packed data, which is what the size cases rely on.
    const uint8_t head[12] = {0, 0, 0, 0, uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16),
                              uint8_t(count >> 24), uint8_t(packed.size()), uint8_t(packed.size() >> 8),
                              uint8_t(packed.size() >> 16), uint8_t(packed.size() >> 24)};
    b.insert(b.end(), head, head + 12);
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}

// Copies the records as they lie in memory, the form a block holds once it is decompressed.
std::vector<uint8_t> records_bytes(const std::vector<MetricRecord>& records) {
    const auto* p = reinterpret_cast<const uint8_t*>(records.data());
    return std::vector<uint8_t>(p, p + records.size() * sizeof(MetricRecord));
}

}  // namespace

TEST(MetricsReport, RoundTripKeepsEveryField) {
    const MetricsReport r = sample_report();
    const std::vector<uint8_t> bytes = encode_report(r);
    const tarnwick::Result<MetricsReport> back = decode_report(bytes);
    ASSERT_TRUE(back.ok()) << back.error();
    const MetricsReport& d = back.value();
    EXPECT_EQ(d.gpu_word, r.gpu_word);
    EXPECT_EQ(d.window_end, r.window_end);
    EXPECT_EQ(d.records_lost, 3u);
    EXPECT_EQ(d.flags, 1u);
    EXPECT_EQ(d.scene_draws, 5u);
    EXPECT_EQ(d.gpu_sample_every, 8u);
    EXPECT_EQ(d.note, r.note);
    EXPECT_EQ(d.os, r.os);
    // The count is asserted before the blocks are indexed, and the record count before memcmp
    // reads five records.
    ASSERT_EQ(d.blocks.size(), 3u);
    EXPECT_EQ(d.blocks[1].origin, 1);
    EXPECT_EQ(d.blocks[1].track, 1);
    EXPECT_TRUE(d.blocks[2].records.empty());
    ASSERT_EQ(d.blocks[0].records.size(), 5u);
    EXPECT_EQ(std::memcmp(d.blocks[0].records.data(), r.blocks[0].records.data(), 5 * sizeof(MetricRecord)), 0);
    // The encoder is a pure function of the report.
    EXPECT_EQ(encode_report(d), bytes);
}

// A case expects one exact text, so the order of the decoder's checks is tested too. The oversized
// buffer is all zeros and has no magic, yet the size is what gets reported. The file cut to its
// 128-byte header still claims three blocks, yet it fails on its first text.
TEST(MetricsReport, DamagedFilesAreRefusedForTheirReason) {
    const std::vector<uint8_t> good = encode_report(sample_report());
    // Two bytes of the length field are enough, as 128 fixed bytes and a few short texts stay far
    // below 65536. The first block starts at this offset.
    const uint32_t header_length = uint32_t(good[8] | good[9] << 8);
    struct Case {
        const char* what;
        // Builds the bytes when the case runs. The lambdas damage a copy, so good stays intact for
        // the next case.
        std::function<std::vector<uint8_t>()> make;
        std::string error;
    };
    // Two valid records, so the cases that pack them fail on the stated count or the checksum and
    // not on their content.
    const std::vector<MetricRecord> two = {rec(5100, 0, 0), rec(5200, 0, 1)};
    const std::vector<Case> cases = {
        {"one byte over 24 MiB", [] { return std::vector<uint8_t>(25165825); },
         "the report is 25165825 bytes; the most accepted is 25165824"},
        {"shorter than a header", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 127); },
         "the report is shorter than its header"},
        {"bad magic", [&] { auto b = good; b[0] = 'X'; return b; }, "not a .twmetrics report"},
        {"version 2", [&] { auto b = good; put32(b, 4, 2); return b; }, "not a .twmetrics report"},
        {"other schema", [&] { auto b = good; put64(b, 16, 0xABCDEF); return b; },
         "the report is schema 0000000000abcdef; this build reads 54574d5300000076"},
        {"reserved byte", [&] { auto b = good; b[127] = 1; return b; }, "the header's reserved bytes are not zero"},
        {"string count", [&] { auto b = good; put32(b, 100, 4); return b; }, "the report's header is malformed"},
        {"65 blocks", [&] { auto b = good; put32(b, 96, 65); return b; }, "the report's header is malformed"},
        {"zero frequency", [&] { auto b = good; put64(b, 24, 0); return b; }, "the report's header is malformed"},
        {"header length past the end", [&] { auto b = good; put32(b, 8, uint32_t(b.size() + 1)); return b; },
         "the report's header is malformed"},
        {"window backwards", [&] { auto b = good; put64(b, 40, 4999); return b; }, "the report's header is malformed"},
        {"window one tick over 120 s", [&] { auto b = good; put64(b, 40, 5000 + 120000 + 1); return b; },
         "the report's header is malformed"},
        {"only a header", [&] { auto b = std::vector<uint8_t>(good.begin(), good.begin() + 128); put32(b, 8, 128); return b; },
         "a text field in the report is malformed"},
        {"tab in the build", [&] { auto b = good; b[132] = '\t'; return b; }, "a text field in the report is malformed"},
        {"broken UTF-8", [&] { auto b = good; b[132] = 0xC3; return b; }, "a text field in the report is malformed"},
        {"text longer than 256", [&] { auto b = good; put32(b, 128, 257); return b; },
         "a text field in the report is malformed"},
        {"note of 2001 characters",
         [&] {
             // The encoder writes an overlong note as it is; the limit is enforced when the report
             // is decoded.
             MetricsReport r = sample_report();
             r.note = std::string(2001, 'n');
             return encode_report(r);
         },
         "the note is longer than 2000 characters"},
        {"header length past the note", [&] { auto b = good; put32(b, 8, header_length + 1); return b; },
         "the header's length does not match its strings"},
        {"bytes after the last block", [&] { auto b = good; b.push_back(0); return b; },
         "the report has bytes after its last block"},
        {"block runs past the end", [&] { return std::vector<uint8_t>(good.begin(), good.end() - 1); },
         "a record block runs past the end of the report"},
        {"block origin 2", [&] { auto b = good; b[header_length] = 2; return b; }, "a record block's header is malformed"},
        {"compressed part of 3 bytes", [] { return with_block(0, {0x78, 0x9C, 0x03}); },
         "a record block does not decompress to its stated size"},
        {"stated one record more",
         [&] { return with_block(3, tarnwick::zlib_compress(records_bytes(two))); },
         "a record block does not decompress to its stated size"},
        {"stated one record fewer: output past the buffer",
         [&] { return with_block(1, tarnwick::zlib_compress(records_bytes(two))); },
         "a record block does not decompress to its stated size"},
        {"Adler-32 damaged",
         [&] {
             // A zlib stream ends with its Adler-32 checksum, so flipping a bit in the last byte
             // leaves the packed data whole. The output has the right size and must still be
             // refused.
             std::vector<uint8_t> packed = tarnwick::zlib_compress(records_bytes(two));
             packed.back() ^= 1;
             return with_block(2, packed);
         },
         "a record block does not decompress to its stated size"},
        {"record id 118",
         [&] { return with_block(1, tarnwick::zlib_compress(records_bytes({rec(1, 118, 2)}))); },
         "a record names an id, kind or track this schema does not have"},
        {"record kind 3",
         [&] { return with_block(1, tarnwick::zlib_compress(records_bytes({rec(1, 5, 3)}))); },
         "a record names an id, kind or track this schema does not have"},
    };
    for (const Case& c : cases) {
        const tarnwick::Result<MetricsReport> r = decode_report(c.make());
        // Asserted first, since error() is read next and has meaning only for a refused report.
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(std::string(r.error()), c.error) << c.what;
    }
    // The limits themselves pass.
    MetricsReport edge = sample_report();
    // 120 * 1000 ticks puts the end at 125000, one tick less than the refused case above.
    edge.window_end = edge.window_start + 120 * edge.tick_frequency;
    edge.note = std::string(2000, 'n');
    EXPECT_TRUE(decode_report(encode_report(edge)).ok());
    // The lower limits: a window of no length and a report with no blocks are both accepted.
    edge.window_end = edge.window_start;
    edge.blocks.clear();
    EXPECT_TRUE(decode_report(encode_report(edge)).ok());
}

TEST(MetricsSummary, PairsSpansAndBreaksDownLoads) {
    MetricsReport r = sample_report();
    RecordBlock block;
    // Id 0 is a whole load, 5000 to 5500; id 1 is its decode, 5100 to 5400; id 37 is its upload,
    // 5400 to 5700. For id 7 the end at 7020 closes the begin at 7010 (10 ms), the end at 7100
    // closes 7000 (100 ms), and the end at 7200 finds nothing open.
    block.records = {
        rec(5000, 0, 0), rec(5100, 1, 0), rec(5400, 1, 1), rec(5400, 37, 0), rec(5500, 0, 1), rec(5700, 37, 1),
        // A second load that fails: left out of the figures.
        rec(6000, 0, 0), rec(6100, 0, 1), rec(6100, 2, 2, 0, 1),
        // Nested spans of one id pair newest first; an unmatched end is ignored.
        rec(7000, 7, 0), rec(7010, 7, 0), rec(7020, 7, 1), rec(7100, 7, 1), rec(7200, 7, 1),
        // A begin left open, and two values of equal time: the later wins.
        rec(7300, 10, 0), rec(7400, 98, 2, 0, 1), rec(7400, 98, 2, 0, 2),
    };
    r.blocks = {block};
    const MetricsSummary s = summarize_report(r);
    // The begin of id 10 at 7300, which has no end.
    EXPECT_EQ(s.unclosed_spans, 1u);
    EXPECT_EQ(s.loads_failed, 1u);
    ASSERT_EQ(s.loads.size(), 1u);
    EXPECT_DOUBLE_EQ(s.loads[0].start_ms, 0);
    EXPECT_DOUBLE_EQ(s.loads[0].decode_ms, 300);
    EXPECT_DOUBLE_EQ(s.loads[0].upload_ms, 300);  // counted whole though it ends after the load
    EXPECT_DOUBLE_EQ(s.loads[0].first_frame_ms, 100);
    EXPECT_DOUBLE_EQ(s.loads[0].total_ms, 500);
    const StageFigures* render = nullptr;
    for (const StageFigures& st : s.stages)
        if (st.id == 7) render = &st;
    // Stops here if the stage is absent, as the lines below read through the pointer.
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->count, 2u);
    // This figure proves the pairing: oldest first would give 20 and 90 ms, with the same total of
    // 110 but a median of 90.
    EXPECT_DOUBLE_EQ(render->median_ms, 100);  // the upper of two
    EXPECT_DOUBLE_EQ(render->total_ms, 110);
    // load.total holds only the counted load.
    EXPECT_EQ(s.stages.front().id, 0u);
    // The failed load, 6000 to 6100, adds nothing to the stage either.
    EXPECT_EQ(s.stages.front().count, 1u);
    bool textures = false;
    for (const CounterFigures& c : s.counters)
        if (c.id == 98) {
            textures = true;
            EXPECT_EQ(c.last, 2u);
            EXPECT_EQ(c.count, 2u);
        }
    EXPECT_TRUE(textures);

    const std::string text = summary_text(s);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // note appears with its tab and newline unescaped, and gpu_sample_every of 8 becomes 1 in 8.
    EXPECT_EQ(text.rfind("note: slow\ton\nzoom\nbuild 1.2.3, gpu llvmpipe, driver 23.2, os 10.0.19045, pane 800x600\n\n"
                         "records lost 3, unclosed spans 1, gpu track aligned at submit, GPU sampled 1 in 8\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\nload 1 at 0.0 ms: decode 300.0, upload 300.0, first frame 100.0, total 500.0 ms\n"),
              std::string::npos);
    EXPECT_NE(text.find("pane.render                      2    100.000   100.000    110.000\n"), std::string::npos)
        << text;

    // The JSON is parsed back, so the note's tab and newline must have been escaped properly to
    // return unchanged.
    const std::string json = summary_json(s);
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(json.back(), '\n');
    const std::optional<tarnwick::JsonValue> parsed = tarnwick::parse_json(json);
    ASSERT_TRUE(parsed.has_value()) << json;
    EXPECT_EQ(tarnwick::json_string_member(*parsed, "note"), "slow\ton\nzoom");
    // The schema is a string of 16 hex digits; a number read as a double could not hold all 64
    // bits.
    EXPECT_EQ(tarnwick::json_string_member(*parsed, "schema"), "54574d5300000076");
}

TEST(MetricsSummary, PercentilesAndTexts) {
    struct Case {
        size_t n;
        double median, p95;
    };
    // Durations 1..n ms.
    for (const Case& c : std::vector<Case>{{1, 1, 1}, {2, 2, 2}, {20, 11, 19}, {21, 11, 20}}) {
        MetricsReport r = sample_report();
        RecordBlock block;
        for (size_t i = 1; i <= c.n; ++i) {
            // Begins lie 100 ms apart and the longest span is 21 ms, so no two overlap. The times
            // are past the window's end at 9000, and the summary counts them all the same.
            block.records.push_back(rec(10000 + i * 100, 7, 0));
            block.records.push_back(rec(10000 + i * 100 + i, 7, 1));
        }
        r.blocks = {block};
        const MetricsSummary s = summarize_report(r);
        ASSERT_EQ(s.stages.size(), 1u);
        EXPECT_DOUBLE_EQ(s.stages[0].median_ms, c.median) << c.n;
        EXPECT_DOUBLE_EQ(s.stages[0].p95_ms, c.p95) << c.n;
    }
    // Quote, backslash, newline and tab have short escapes; the control character 1 takes the
    // four-digit form.
    EXPECT_EQ(escape_json_text("a\"b\\c\nd\te\x01"), "a\\\"b\\\\c\\nd\\te\\u0001");
    // Zero means that the rate is unknown, not that nothing was timed.
    EXPECT_EQ(gpu_sampling_phrase(0), "GPU sampling not recorded");
    EXPECT_EQ(gpu_sampling_phrase(1), "GPU timed every frame");

    MetricsReport empty = sample_report();
    empty.blocks.clear();
    const MetricsSummary s = summarize_report(empty);
    const std::string text = summary_text(s);
    // The heading row with its newline is 64 characters long, so with no records the text ends
    // right after the heading.
    EXPECT_EQ(text.substr(text.size() - 64), "stage                        n    median ms   p95 ms   total ms\n");
    // Empty lists are written as [] and not left out, so a reader finds the three keys in a report
    // without records too.
    EXPECT_NE(summary_json(s).find("\"stages\":[],\"loads\":[],\"counters\":[]}"), std::string::npos);
}
