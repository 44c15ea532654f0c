// Reading a full metrics report as --metrics-summary does: the decoder's
// checks and inflation, the summary, and its text and JSON forms, on a
// report at the format's limits (64 blocks, 1,064,960 records over a
// two-minute window of spans from many threads, GPU spans and values).
// The format is our own and nothing else reads it, so the limit is the
// user's wait: under a second. Counter: the report's size in MiB.
//
//   ./dev bench metrics_summary_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tarnwick/platform/metrics_report.h"
#include "tarnwick/platform/metrics_summary.h"

using namespace tarnwick::platform;

namespace {

// Spans in begin and end pairs per slot, and values. Ids, durations and
// every record's value word vary, so that the blocks compress about as badly
// as they can and the file comes near the format's 24 MiB.
std::vector<uint8_t> full_report() {
    MetricsReport r;
    r.tick_frequency = 10000000;
    r.window_start = 1000000000;
    r.window_end = r.window_start + 120 * r.tick_frequency;
    r.pane_width = 1920;
    r.pane_height = 1080;
    r.gpu_sample_every = 8;
    r.build = "bench";
    r.gpu = "llvmpipe";
    r.driver = "23.2";
    r.os = "10.0.19045";
    const auto& ids = metric_ids();
    const uint64_t per_block = report_max_records / report_max_blocks;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };
    for (uint32_t b = 0; b < report_max_blocks; ++b) {
        RecordBlock block;
        block.origin = b % 8 == 7 ? 1 : 0;
        block.track = b % 16 == 15 ? 1 : 0;
        block.records.reserve(per_block);
        uint64_t t = r.window_start + b;
        const uint64_t step = (r.window_end - r.window_start) / per_block;
        while (block.records.size() + 2 <= per_block) {
            const uint32_t id = uint32_t(next() % ids.size());
            MetricRecord begin;
            begin.time = t;
            begin.id = id;
            begin.slot = uint16_t(b);
            begin.track = block.track;
            begin.sequence = uint32_t(block.records.size());
            begin.value = next();
            begin.reserved = uint32_t(next());
            if (ids[id].value_record) {
                begin.kind = Metric_Value;
                block.records.push_back(begin);
                t += step;
                continue;
            }
            begin.kind = Metric_Begin;
            MetricRecord end = begin;
            end.kind = Metric_End;
            end.time = t + 1 + next() % step;
            end.sequence += 1;
            block.records.push_back(begin);
            block.records.push_back(end);
            t += 2 * step;
        }
        r.blocks.push_back(std::move(block));
    }
    return encode_report(r);
}

void summary(benchmark::State& state) {
    const std::vector<uint8_t> bytes = full_report();
    const bool json = state.range(0) != 0;
    size_t records = 0;
    for (auto _ : state) {
        const tarnwick::Result<MetricsReport> report = decode_report(bytes);
        if (!report.ok()) return state.SkipWithError("the full report does not decode");
        records = 0;
        for (const RecordBlock& b : report.value().blocks) records += b.records.size();
        const MetricsSummary s = summarize_report(report.value());
        benchmark::DoNotOptimize(json ? summary_json(s) : summary_text(s));
    }
    state.counters["MiB"] = double(bytes.size()) / (1024.0 * 1024.0);
    state.counters["records"] = double(records);
}
BENCHMARK(summary)->ArgName("json")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
