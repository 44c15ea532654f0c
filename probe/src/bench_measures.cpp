/*
 * Turns a benchmark command line into an option record, and reduces the timings and BGRA pixels of
 * a run to a few numbers. Nothing is kept between calls: parsing fills the caller's record, and
 * the measures take finished lists or frames and hand back plain values. Empty input gets a fixed
 * answer instead of an index out of range: zeros from the statistics and the colour count, 1e9
 * from the picture difference.
 */
#include "bench_measures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "probe_shared.h"

namespace tarnwick::probe {

// Plain switches are tried first, then names that take a value. A repeated option overwrites the
// earlier value, except --model, which appends. When 2 is returned, the options ahead of the bad
// one are already stored in o.
int parse_bench_options(int argc, char** argv, BenchOptions& o, std::string& error) {
    struct Switch {
        const char* name;
        bool BenchOptions::*field;
    };
    static constexpr Switch switches[] = {
        {"--noise", &BenchOptions::noise},   {"--no-grid", &BenchOptions::no_grid},
        {"--no-ground", &BenchOptions::no_ground}, {"--resize", &BenchOptions::resize},
        {"--dof", &BenchOptions::dof},       {"--ortho", &BenchOptions::ortho},
        {"--gi", &BenchOptions::gi},         {"--place", &BenchOptions::place},
        {"--volumetric", &BenchOptions::volumetric}, {"--hysteresis", &BenchOptions::hysteresis},
        {"--orbit", &BenchOptions::orbit},
    };
    struct Count {
        const char* name;
        uint32_t BenchOptions::*field;
    };
    static constexpr Count counts[] = {{"--width", &BenchOptions::width},       {"--frames", &BenchOptions::frames},
                                       {"--supersample", &BenchOptions::supersample}, {"--msaa", &BenchOptions::msaa}};
    for (int i = 3; i < argc; ++i) {
        const char* w = argv[i];
        bool matched = false;
        for (const Switch& s : switches)
            if (std::strcmp(w, s.name) == 0) {
                o.*s.field = true;
                matched = true;
            }
        if (matched) continue;
        // A name must stand here as well as in counts or the chain below; one missing here is
        // refused as unknown before its value is read.
        static constexpr const char* valued[] = {"--split", "--slow-ms", "--model", "--dump-frames", "--metrics-out",
                                                 "--zoom",  "--elev",    "--width", "--height",      "--frames",
                                                 "--supersample", "--msaa", "--samples"};
        for (const char* v : valued) matched |= std::strcmp(w, v) == 0;
        if (!matched) {
            error = std::string("unknown option: ") + w;
            return 2;
        }
        const char* value = nullptr;
        if (!take_value(argc, argv, i, error, value)) return 2;
        const std::string name = w;
        // Unsigned values read as far as digits go; a minus sign wraps.
        const auto whole = [&] { return uint32_t(std::strtoull(value, nullptr, 10)); };
        bool counted = false;
        for (const Count& c : counts)
            if (name == c.name) {
                o.*c.field = whole();
                counted = true;
            }
        if (counted) continue;
        // The wrap to 32 bits shows differently by field: -1 is stored as 4294967295 in width, but
        // as -1 again in height and samples.
        if (name == "--height") o.height = int32_t(whole());
        else if (name == "--samples") o.samples = int32_t(whole());
        else if (name == "--split") o.split = int32_t(std::strtol(value, nullptr, 10));
        else if (name == "--slow-ms") o.slow_ms = std::strtod(value, nullptr);
        else if (name == "--model") o.models.emplace_back(value);
        else if (name == "--dump-frames") o.dump_frames = value;
        else if (name == "--metrics-out") o.metrics_out = value;
        else if (name == "--zoom") o.zoom = std::strtof(value, nullptr);
        else if (name == "--elev") {
            o.elev = std::strtof(value, nullptr);
            o.elev_given = true;
        }
    }
    return 0;
}

double percentile_of_sorted(const std::vector<double>& sorted, unsigned p) {
    if (sorted.empty()) return 0;
    // With 60 values, p = 95 picks index 57; p = 100 would give 60, one past the end, so it is
    // held at 59.
    return sorted[std::min(size_t(p) * sorted.size() / 100, sorted.size() - 1)];
}

double rmse_bgr(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size() || a.size() < 4) return 1e9;
    const size_t pixels = a.size() / 4;
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i)
        for (size_t k = 0; k < 3; ++k) {
            // The fourth byte of each pixel is skipped, hence the divisor of 3 per pixel. Two
            // frames that differ by 2 in every colour byte give exactly 2.
            const double d = double(a[i * 4 + k]) - double(b[i * 4 + k]);
            sum += d * d;
        }
    return std::sqrt(sum / (3.0 * double(pixels)));
}

size_t count_distinct_colours(std::span<const uint8_t> pixels) {
    if (pixels.size() < 4) return 0;
    // A 1200 x 900 frame has 4,320,000 bytes, so every fifth pixel is read, 216,000 in all. Small
    // frames would give 0 here, and the loop below would never advance, so the stride is raised to
    // 1.
    size_t stride = pixels.size() / 800000;
    if (stride < 2) stride = 1;
    std::vector<uint32_t> values;
    for (size_t p = 0; p * 4 + 3 < pixels.size(); p += stride)
        values.push_back(uint32_t(pixels[p * 4]) | uint32_t(pixels[p * 4 + 1]) << 8 | uint32_t(pixels[p * 4 + 2]) << 16);
    // std::unique drops only neighbouring repeats, so equal colours must be sorted together first.
    std::sort(values.begin(), values.end());
    return size_t(std::unique(values.begin(), values.end()) - values.begin());
}

// The list is taken by value, so sorting leaves the caller's frame order alone.
FrameStats frame_stats(std::vector<double> t) {
    FrameStats s;
    if (t.empty()) return s;
    std::sort(t.begin(), t.end());
    s.best = t.front();
    s.worst = t.back();
    s.median = t[t.size() / 2];
    // Needs no clamp: n x 95 / 100 is below n for any non-empty list. Sixty frames give index 57.
    s.p95 = t[t.size() * 95 / 100];
    double sum = 0;
    for (const double v : t) sum += v;
    s.mean = sum / double(t.size());
    return s;
}

}  // namespace tarnwick::probe
