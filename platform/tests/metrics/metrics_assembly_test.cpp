// Report assembly: texts held to the report's limits, records grouped and
// counted, the file and its summary written (or the failure reported), and
// a captured report of a live session that reads back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tarnwick/platform/metrics_assembly.h"
#include "tarnwick/platform/metrics_summary.h"
#include "test_support.h"

using namespace tarnwick::platform;

// The text goes in through the caller's report, as note or as build. A build loses its control
// characters, while a note keeps newline and tab and loses the carriage return.
TEST(MetricsAssembly, TextsAreHeldToTheirLimits) {
    struct Case {
        std::string text;
        bool note;
        std::string expected;
    };
    // 2001 characters of two bytes make 4002 bytes. The expected 4000 bytes are exactly 2000
    // characters, so the character limit of a note is met at a character boundary.
    std::string two_byte;
    for (int i = 0; i < 2001; ++i) two_byte += "\xC3\xA9";
    const std::vector<Case> cases = {
        {"llvm\tpipe\r", false, "llvmpipe"},
        {"line\none\ttab\rcr", true, "line\none\ttabcr"},
        {two_byte, true, two_byte.substr(0, 4000)},
        // One-byte characters meet the character limit first.
        {std::string(9000, 'x'), true, std::string(2000, 'x')},
        {std::string(300, 'g'), false, std::string(256, 'g')},
        // 255 bytes then a two-byte character: the cut never splits it.
        {std::string(255, 'a') + "\xC3\xA9", false, std::string(255, 'a')},
    };
    for (const Case& c : cases) {
        SessionSnapshot empty;
        MetricsReport caller;
        if (c.note) caller.note = c.text;
        else caller.build = c.text;
        const MetricsReport r = assemble_report(empty, caller);
        const std::string& got = c.note ? r.note : r.build;
        // The size and a plain comparison are checked with a 20-byte prefix as the message, so a
        // mismatch does not print thousands of characters.
        EXPECT_EQ(got.size(), c.expected.size()) << c.text.substr(0, 20);
        EXPECT_TRUE(got == c.expected) << c.text.substr(0, 20);
    }
}

TEST(MetricsAssembly, RecordsAreGroupedSortedAndCounted) {
    SessionSnapshot snap;
    snap.schema_id = metrics_schema_id;
    snap.tick_frequency = 1000;
    // The window runs back from the snapshot's time: 70000 - 60000 gives a start of 10000.
    snap.time = 70000;
    snap.window = 60000;
    snap.records_without_slot = 2;
    snap.gpu_flags = 3;
    snap.gpu_name = "gpu\tname";
    const auto rec = [](uint64_t time, uint32_t id, uint8_t kind, uint8_t track, uint64_t value = 0) {
        MetricRecord r;
        r.time = time;
        r.id = id;
        r.kind = kind;
        r.track = track;
        r.value = value;
        return r;
    };
    SlotSnapshot own;
    own.capacity = 8;
    own.write_position = 20;  // 12 overwritten, 10 of them after the window start
    own.window_start_position = 2;
    own.torn = 1;
    // Out of time order on purpose: the block must start with 10100. Id 200 is outside the schema,
    // so it is counted as lost and five of the six records remain.
    own.records = {rec(10300, 93, 2, 0, 5), rec(10100, 7, 0, 0), rec(10200, 200, 2, 0), rec(10200, 7, 1, 0),
                   rec(10300, 93, 2, 0, 6), rec(10400, 99, 2, 0, 1ull << 40)};
    SlotSnapshot helper;
    helper.origin = 1;
    helper.capacity = 8;
    // Three writes into a capacity of 8 overwrite nothing, so this slot adds no loss.
    helper.write_position = 3;
    // One slot with two tracks becomes two blocks, ordered by origin and then by track.
    helper.records = {rec(10500, 84, 0, 1), rec(10600, 84, 1, 1), rec(10550, 34, 0, 0)};
    snap.slots = {own, helper};
    const MetricsReport r = assemble_report(snap, MetricsReport{});
    EXPECT_EQ(r.window_start, 10000u);
    EXPECT_EQ(r.window_end, 70000u);
    // Of the two bits set in gpu_flags, the lowest alone reaches the report.
    EXPECT_EQ(r.flags, 1u);
    EXPECT_EQ(r.gpu, "gpuname");
    EXPECT_EQ(r.records_lost, 2u + 10u + 1u + 1u);  // no slot, window loss, torn, id 200
    EXPECT_EQ(r.scene_objects, 6u);  // of equal times the later record
    // A value above 32 bits must come through whole.
    EXPECT_EQ(r.scene_triangles, 1ull << 40);
    ASSERT_EQ(r.blocks.size(), 3u);
    EXPECT_EQ(r.blocks[0].origin, 0);
    EXPECT_EQ(r.blocks[0].records.front().time, 10100u);
    EXPECT_EQ(r.blocks[0].records.size(), 5u);
    EXPECT_EQ(r.blocks[1].origin, 1);
    EXPECT_EQ(r.blocks[1].track, 0);
    EXPECT_EQ(r.blocks[2].track, 1);
    // What the assembler builds must also pass the decoder's checks; 60000 ticks at 1000 a second
    // is 60 s, within its 120 s limit.
    EXPECT_TRUE(decode_report(encode_report(r)).ok());
    EXPECT_TRUE(assemble_report(SessionSnapshot{}, MetricsReport{}).blocks.empty());
}

TEST(MetricsAssembly, WritesTheReportAndItsSummary) {
    // The ending is replaced only when it is exactly .twmetrics in lower case; otherwise the
    // summary's ending is added to the full name.
    EXPECT_EQ(summary_path(L"a/x.twmetrics"), L"a/x.summary.txt");
    EXPECT_EQ(summary_path(L"x.bin"), L"x.bin.summary.txt");
    EXPECT_EQ(summary_path(L"x.TWMETRICS"), L"x.TWMETRICS.summary.txt");

    tw_test::TempDir dir;
    MetricsReport report;
    report.tick_frequency = 1000;
    report.note = "n";
    std::vector<uint8_t> encoded;
    const std::filesystem::path path = dir / "deep" / "er" / "run.twmetrics";
    // Neither deep nor er exists yet, so the call has to create both folders before it writes.
    ASSERT_TRUE(write_report_files(path.wstring(), report, true, &encoded));
    EXPECT_EQ(tw_test::read_all(path), encoded);
    const std::vector<uint8_t> summary = tw_test::read_all(dir / "deep" / "er" / "run.summary.txt");
    const std::string expected = summary_text(summarize_report(report));
    EXPECT_EQ(std::string(summary.begin(), summary.end()), expected);

    // The summary's place is taken by a folder: the report stays, the result is false.
    std::filesystem::create_directories(dir / "blocked.summary.txt" / "inside");
    // Cleared so that bytes found afterwards must come from the failing call, which still hands
    // back the encoded report.
    encoded.clear();
    EXPECT_FALSE(write_report_files((dir / "blocked.twmetrics").wstring(), report, true, &encoded));
    EXPECT_TRUE(std::filesystem::exists(dir / "blocked.twmetrics"));
    EXPECT_FALSE(encoded.empty());
}

TEST(MetricsAssembly, CapturesTheLastMinuteOfASession) {
    // The tick count in the name keeps one run from joining a session of another.
    const SessionStatus status = reopen_session("Local\\tarnwick-metrics-capture-" + std::to_string(ticks_now()));
    ASSERT_TRUE(status.open) << status.message;
    std::thread([] {
        // Five records come from this thread: two begins, two ends and one value. The join below
        // means all are written before the capture, and the capture must still find them after the
        // thread has ended.
        register_thread(0);
        begin_span(0);
        begin_span(1);
        end_span(1);
        record_value(93, 4);
        end_span(0);
    }).join();
    // Captured before close_session, while the session is still there to read.
    const MetricsReport r = capture_report(640, 480, "the note");
    close_session();
    EXPECT_EQ(r.build, "1.1.3");
    EXPECT_EQ(r.pane_width, 640u);
    EXPECT_EQ(r.scene_objects, 4u);
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0].records.size(), 5u);
    const tarnwick::Result<MetricsReport> back = decode_report(encode_report(r));
    ASSERT_TRUE(back.ok()) << back.error();
    const MetricsSummary s = summarize_report(back.value());
    // Span 0 is the load and was closed without a failure mark, so the summary lists it.
    ASSERT_EQ(s.loads.size(), 1u);
}
