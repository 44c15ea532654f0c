// The summary of one metrics report: timing figures per metric, the break
// down of file loads and the last value of every counter, as text (written
// beside every report) or as one JSON object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/platform/metrics_report.h"

namespace tarnwick::platform {

struct StageFigures {
    uint32_t id = 0, count = 0;
    double median_ms = 0, p95_ms = 0, total_ms = 0;
};
struct LoadFigures {
    double start_ms = 0, decode_ms = 0, upload_ms = 0, first_frame_ms = 0, total_ms = 0;
};
struct CounterFigures {
    uint32_t id = 0;
    uint64_t count = 0, last = 0;
};

inline constexpr size_t summary_max_loads = 256;

struct MetricsSummary {
    std::string note, build, gpu, driver, os;
    uint32_t pane_width = 0, pane_height = 0;
    std::vector<StageFigures> stages;      // largest total first
    std::vector<LoadFigures> loads;        // at most summary_max_loads
    std::vector<CounterFigures> counters;  // by id
    uint64_t records_lost = 0, unclosed_spans = 0, loads_failed = 0, loads_superseded = 0;
    uint64_t loads_not_broken_down = 0;
    bool gpu_aligned_at_submit = false;
    uint32_t gpu_sample_every = 0;
};

MetricsSummary summarize_report(const MetricsReport& report);
std::string summary_text(const MetricsSummary& summary);
std::string summary_json(const MetricsSummary& summary);
// "GPU sampling not recorded", "GPU timed every frame" or "GPU sampled 1 in N".
std::string gpu_sampling_phrase(uint32_t every);
// The body of a JSON string: quotes, backslashes and control bytes escaped.
std::string escape_json_text(std::string_view text);

}  // namespace tarnwick::platform
