// --metrics-summary: the summary of a report file on standard output, as
// text or JSON, and the exit codes of a missing, damaged or misused one.
#include <gtest/gtest.h>

#include <string>

#include "probe_process.h"
#include "tarnwick/platform/metrics_report.h"
#include "tarnwick/platform/metrics_summary.h"
#include "test_support.h"

using probe_test::run_probe;
using probe_test::utf8;

// The expected text is computed in the test process from the same report that is written to disk,
// so what is checked is that encoding, reading back and summarising in the probe lose nothing. A
// change of the summary's wording alone does not fail here.
TEST(ProbeMetricsSummary, PrintsTheSummaryOrRefuses) {
    tw_test::TempDir dir;
    tarnwick::platform::MetricsReport report;
    report.tick_frequency = 10000000;
    report.window_start = 1;
    report.window_end = 2;
    // The quotes have to be escaped in JSON text.
    report.note = "said \"slow\"";
    tarnwick::platform::RecordBlock block;
    tarnwick::platform::MetricRecord begin, end;
    begin.time = 1;
    end.time = 20001;
    // Only the second record's kind is set; the first keeps its default. The pair lies 20001 - 1 =
    // 20000 ticks apart.
    end.kind = tarnwick::platform::Metric_End;
    block.records = {begin, end};
    report.blocks = {block};
    const std::vector<uint8_t> bytes = tarnwick::platform::encode_report(report);
    const std::filesystem::path file = dir / "run.twmetrics";
    tw_test::write_all(file, bytes);
    const tarnwick::platform::MetricsSummary summary = tarnwick::platform::summarize_report(report);

    probe_test::ProbeRun r = run_probe({"--metrics-summary", utf8(file)});
    EXPECT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_EQ(r.out, tarnwick::platform::summary_text(summary));
    // The exact comparison also keeps log output off standard output, where it would spoil the
    // JSON.
    r = run_probe({"--metrics-summary", utf8(file), "--log", "--json"});
    EXPECT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_EQ(r.out, tarnwick::platform::summary_json(summary));

    std::vector<uint8_t> damaged = bytes;
    // One byte too many at the end: the blocks before it are still whole, so only a check for
    // leftover bytes can refuse this file.
    damaged.push_back(0);
    tw_test::write_all(dir / "damaged.twmetrics", damaged);
    struct Case {
        std::vector<std::string> args;
        unsigned long code;
        std::string err;
    };
    // Exit code 2 stands for a misused command line, even with a good file, and 1 for a file that
    // cannot be opened or decoded.
    const std::vector<Case> cases = {
        {{"--metrics-summary", utf8(file), "--xml"}, 2, "unknown option: --xml\n"},
        {{"--metrics-summary", utf8(dir / "absent.twmetrics")}, 1, "cannot open " + utf8(dir / "absent.twmetrics") + "\n"},
        {{"--metrics-summary", utf8(dir / "damaged.twmetrics")}, 1,
         utf8(dir / "damaged.twmetrics") + ": the report has bytes after its last block\n"},
    };
    for (const Case& c : cases) {
        const probe_test::ProbeRun run = run_probe(c.args);
        EXPECT_EQ(run.exit_code, c.code);
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(run.out.empty());
    }
}
