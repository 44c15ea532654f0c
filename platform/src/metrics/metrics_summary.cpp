// Spans pair within one block by (slot, id), newest begin first; a load
// span followed at once in its slot by a failed or superseded value is left
// out of the figures. Loads past the first 256 are only counted, so a
// summary stays small whatever the report holds.
#include "tarnwick/platform/metrics_summary.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <fmt/format.h>

namespace tarnwick::platform {
namespace {

// Reduces a metrics report to figures per stage, per counter and per load, then prints them as a
// text table or as one JSON object. summarize_report walks the blocks once to fill span and
// counter tables indexed by metric id, and derives the figures from those tables afterwards.
// summary_text and summary_json work from the finished summary and the metric name table, so they
// never need the report itself. Times stay in ticks until a single factor turns them into
// milliseconds.
constexpr uint32_t id_load_total = 0, id_load_decode = 1, id_load_failed = 2, id_load_superseded = 3;
constexpr uint32_t id_upload_scene = 37, id_upload_textures = 38;

// Begin and end are in ticks. Only load spans can lose counted, when their load turns out to have
// failed or been superseded.
struct Span {
    uint64_t begin = 0, end = 0;
    bool counted = true;
};
// count is the number of records seen, not the sum of their values; last is the value of the
// record with the latest time.
struct Counter {
    uint64_t count = 0, last = 0, time = 0;
};

// Indexes the table directly, so id must be a valid metric id; summarize_report only hands out ids
// below metric_id_count.
const char* name_of(uint32_t id) { return metric_ids()[id].name; }

}  // namespace

MetricsSummary summarize_report(const MetricsReport& r) {
    MetricsSummary s;
    s.note = r.note;
    s.build = r.build;
    s.gpu = r.gpu;
    s.driver = r.driver;
    s.os = r.os;
    s.pane_width = r.pane_width;
    s.pane_height = r.pane_height;
    s.records_lost = r.records_lost;
    s.gpu_aligned_at_submit = (r.flags & 1) != 0;
    s.gpu_sample_every = r.gpu_sample_every;
    // Without a tick frequency no time can be converted, so only the header fields above are
    // filled in.
    if (r.tick_frequency == 0) return s;
    // Milliseconds per tick: at 10,000,000 ticks a second k is 0.0001, and 25,000 ticks make 2.5
    // ms.
    const double k = 1000.0 / double(r.tick_frequency);

    std::vector<std::vector<Span>> spans(metric_id_count);
    std::vector<Counter> counters(metric_id_count);
    for (const RecordBlock& block : r.blocks) {
        // Each vector is a stack of begin times. Begins at 10 and 20 followed by ends at 30 and 50
        // give the spans 20-30 and 10-50.
        std::map<std::pair<uint16_t, uint32_t>, std::vector<uint64_t>> open;
        // Holds an index, not a pointer, because the span vector may reallocate as it grows.
        std::map<uint16_t, size_t> pending;  // slot -> index of its last closed load span
        for (const MetricRecord& rec : block.records) {
            if (!record_is_known(rec)) continue;
            // The next known record in the slot settles the pending load whatever its kind. Load
            // end, then failed, drops the load; load end, decode begin, then failed leaves it
            // counted.
            if (const auto p = pending.find(rec.slot); p != pending.end()) {
                if (rec.kind == Metric_Value && (rec.id == id_load_failed || rec.id == id_load_superseded))
                    spans[id_load_total][p->second].counted = false;
                pending.erase(p);
            }
            if (rec.kind == Metric_Value) {
                if (rec.id == id_load_failed) s.loads_failed += rec.value;
                if (rec.id == id_load_superseded) s.loads_superseded += rec.value;
                Counter& c = counters[rec.id];
                // Records need not arrive in time order: an earlier time never replaces a later
                // one, and on equal times the record read last wins.
                if (c.count == 0 || rec.time >= c.time) {
                    c.last = rec.value;
                    c.time = rec.time;
                }
                ++c.count;
                continue;
            }
            std::vector<uint64_t>& stack = open[{rec.slot, rec.id}];
            if (rec.kind == Metric_Begin) {
                stack.push_back(rec.time);
                continue;
            }
            // An end with no begin in this block is dropped and does not add to unclosed_spans.
            if (stack.empty()) continue;
            spans[rec.id].push_back({stack.back(), rec.time, true});
            stack.pop_back();
            if (rec.id == id_load_total) pending[rec.slot] = spans[rec.id].size() - 1;
        }
        for (const auto& entry : open) s.unclosed_spans += entry.second.size();
    }

    for (uint32_t id = 0; id < metric_id_count; ++id)
        if (counters[id].count) s.counters.push_back({id, counters[id].count, counters[id].last});

    for (uint32_t id = 0; id < metric_id_count; ++id) {
        std::vector<double> d;
        // Only the load span itself is left out for a failed load; its decode and upload spans
        // still count in their own stages.
        for (const Span& sp : spans[id])
            if (sp.counted) d.push_back(double(sp.end - sp.begin) * k);
        if (d.empty()) continue;
        double total = 0;
        for (const double v : d) total += v;
        std::sort(d.begin(), d.end());
        const size_t n = d.size();
        // Nearest rank, counted from zero. Ten durations give ceil(9.5) - 1 = 9, the largest; one
        // gives 0. The empty case has already been skipped, so the subtraction cannot wrap.
        const size_t p95 = size_t(std::ceil(0.95 * double(n))) - 1;
        // For an even count the median is the upper of the two middle values: with ten durations
        // it is d[5], the sixth smallest.
        s.stages.push_back({id, uint32_t(n), d[n / 2], d[std::min(p95, n - 1)], total});
    }
    // Longest total first; equal totals stay in id order.
    std::stable_sort(s.stages.begin(), s.stages.end(),
                     [](const StageFigures& a, const StageFigures& b) { return a.total_ms > b.total_ms; });

    const auto by_begin = [](const Span& a, const Span& b) { return a.begin < b.begin; };
    // Spans are stored in the order they closed, but the binary searches below need them ordered
    // by begin, hence the sorted copies.
    std::vector<Span> decodes = spans[id_load_decode];
    std::stable_sort(decodes.begin(), decodes.end(), by_begin);
    std::vector<Span> uploads = spans[id_upload_scene];
    uploads.insert(uploads.end(), spans[id_upload_textures].begin(), spans[id_upload_textures].end());
    std::stable_sort(uploads.begin(), uploads.end(), by_begin);
    for (const Span& load : spans[id_load_total]) {
        if (!load.counted) continue;
        // Loads that are not counted were skipped above, so they neither use up a place nor add to
        // loads_not_broken_down.
        if (s.loads.size() >= summary_max_loads) {
            ++s.loads_not_broken_down;
            continue;
        }
        LoadFigures f;
        // Converted to double before subtracting, so a load that began before the window gets a
        // negative start instead of a wrapped one.
        f.start_ms = (double(load.begin) - double(r.window_start)) * k;
        f.total_ms = double(load.end - load.begin) * k;
        // Starting from the load's begin makes first_frame_ms equal total_ms when no decode
        // finished inside the load.
        uint64_t last_decode_end = load.begin;
        // Spans are matched by time alone, not by slot, so a decode that falls inside two
        // overlapping loads is added to both.
        auto d = std::lower_bound(decodes.begin(), decodes.end(), load.begin,
                                  [](const Span& sp, uint64_t t) { return sp.begin < t; });
        for (; d != decodes.end() && d->begin <= load.end; ++d) {
            // A decode that outlasts the load is skipped, but the scan goes on because a later one
            // may still end in time.
            if (d->end > load.end) continue;
            f.decode_ms += double(d->end - d->begin) * k;
            last_decode_end = std::max(last_decode_end, d->end);
        }
        auto u = std::lower_bound(uploads.begin(), uploads.end(), load.begin,
                                  [](const Span& sp, uint64_t t) { return sp.begin < t; });
        // An upload only has to begin inside the load, and its whole length counts. For a load
        // from 100 to 200, an upload from 150 to 220 adds 70 ticks, while a decode with those
        // times adds none.
        for (; u != uploads.end() && u->begin <= load.end; ++u) f.upload_ms += double(u->end - u->begin) * k;
        f.first_frame_ms = double(load.end - last_decode_end) * k;
        s.loads.push_back(f);
    }
    return s;
}

std::string gpu_sampling_phrase(uint32_t every) {
    if (every == 0) return "GPU sampling not recorded";
    if (every == 1) return "GPU timed every frame";
    return fmt::format("GPU sampled 1 in {}", every);
}

std::string summary_text(const MetricsSummary& s) {
    std::string out = fmt::format("note: {}\nbuild {}, gpu {}, driver {}, os {}, pane {}x{}\n\n", s.note, s.build,
                                  s.gpu, s.driver, s.os, s.pane_width, s.pane_height);
    out += fmt::format(
        "records lost {}, unclosed spans {}, gpu track {}, {}\nloads failed {}, loads superseded {}, left out of the "
        "load figures\nloads not broken down {}, past the first {}\n\nstage                        n    median ms   "
        "p95 ms   total ms\n",
        s.records_lost, s.unclosed_spans, s.gpu_aligned_at_submit ? "aligned at submit" : "calibrated",
        gpu_sampling_phrase(s.gpu_sample_every), s.loads_failed, s.loads_superseded, s.loads_not_broken_down,
        summary_max_loads);
    for (const StageFigures& st : s.stages)
        out += fmt::format("{:<28} {:>5} {:>10.3f} {:>9.3f} {:>10.3f}\n", name_of(st.id), st.count, st.median_ms,
                           st.p95_ms, st.total_ms);
    if (!s.counters.empty()) {
        out += "\ncounter                      n   last\n";
        for (const CounterFigures& c : s.counters) out += fmt::format("{:<28} {:>5} {}\n", name_of(c.id), c.count, c.last);
    }
    for (size_t i = 0; i < s.loads.size(); ++i) {
        const LoadFigures& l = s.loads[i];
        out += fmt::format("\nload {} at {:.1f} ms: decode {:.1f}, upload {:.1f}, first frame {:.1f}, total {:.1f} ms\n",
                           i + 1, l.start_ms, l.decode_ms, l.upload_ms, l.first_frame_ms, l.total_ms);
    }
    return out;
}

// Bytes from 0x80 up pass through unchanged, which keeps UTF-8 text intact. The unsigned copy
// matters: where char is signed, those bytes would otherwise compare below 0x20 and be escaped.
std::string escape_json_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const uint8_t b = uint8_t(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (b < 0x20) {
            out += fmt::format("\\u{:04x}", b);
        } else {
            out += c;
        }
    }
    return out;
}

// Text from the report is escaped, but metric names are written as they are, so a name in the
// table must not need escaping.
std::string summary_json(const MetricsSummary& s) {
    std::string out = fmt::format("{{\"schema\":\"{:016x}\"", metrics_schema_id);
    const std::pair<const char*, const std::string*> texts[] = {
        {"note", &s.note}, {"build", &s.build}, {"gpu", &s.gpu}, {"driver", &s.driver}, {"os", &s.os}};
    for (const auto& [key, value] : texts) out += fmt::format(",\"{}\":\"{}\"", key, escape_json_text(*value));
    out += fmt::format(
        ",\"pane_width\":{},\"pane_height\":{},\"records_lost\":{},\"unclosed_spans\":{},\"loads_failed\":{},"
        "\"loads_superseded\":{},\"loads_not_broken_down\":{},\"gpu_aligned_at_submit\":{},\"gpu_sample_every\":{},"
        "\"stages\":[",
        s.pane_width, s.pane_height, s.records_lost, s.unclosed_spans, s.loads_failed, s.loads_superseded,
        s.loads_not_broken_down, s.gpu_aligned_at_submit ? "true" : "false", s.gpu_sample_every);
    // Empty before the first element and a comma after it, so an empty list prints as []. It has
    // to be reset for each array.
    const char* prefix = "";
    for (const StageFigures& st : s.stages) {
        out += fmt::format("{}{{\"name\":\"{}\",\"count\":{},\"median_ms\":{:.6f},\"p95_ms\":{:.6f},\"total_ms\":{:.6f}}}",
                           prefix, name_of(st.id), st.count, st.median_ms, st.p95_ms, st.total_ms);
        prefix = ",";
    }
    out += "],\"loads\":[";
    prefix = "";
    for (const LoadFigures& l : s.loads) {
        out += fmt::format(
            "{}{{\"start_ms\":{:.6f},\"decode_ms\":{:.6f},\"upload_ms\":{:.6f},\"first_frame_ms\":{:.6f},\"total_ms\":{:.6f}}}",
            prefix, l.start_ms, l.decode_ms, l.upload_ms, l.first_frame_ms, l.total_ms);
        prefix = ",";
    }
    out += "],\"counters\":[";
    prefix = "";
    for (const CounterFigures& c : s.counters) {
        out += fmt::format("{}{{\"name\":\"{}\",\"count\":{},\"last\":{}}}", prefix, name_of(c.id), c.count, c.last);
        prefix = ",";
    }
    out += "]}\n";
    return out;
}

}  // namespace tarnwick::platform
