// What the model benchmark modes share: their option record and parser, the
// statistics of frame times and the picture measures.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::probe {

// The model benchmarks' standard camera: an orbit of 35 degrees of yaw and
// 25 of pitch, with a vertical field of view of 40 degrees.
inline constexpr float bench_fov = 0.6981317f;
inline constexpr float bench_yaw = 0.6108652f, bench_pitch = 0.4363323f;
inline constexpr float one_degree = 0.017453292f;

// Milliseconds from a to b, from the monotonic clock's nanoseconds.
inline double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count()) / 1e6;
}

struct BenchOptions {
    std::vector<std::string> models;
    uint32_t width = 1200;
    int32_t height = 900;
    uint32_t frames = 60;
    uint32_t supersample = 1;
    int32_t samples = 1;
    uint32_t msaa = 1;
    bool noise = false, no_grid = false, no_ground = false, dof = false, ortho = false, gi = false, place = false;
    int32_t split = 0;
    bool volumetric = false;
    double slow_ms = 0;
    std::string dump_frames, metrics_out;
    float zoom = 1.0f;
    bool hysteresis = false, orbit = false;
    float elev = 0;
    bool elev_given = false;
    bool resize = false;
};

// The options from argument 3 on. 0, or 2 with `error` set ("unknown
// option: X", "X needs a value"). No ranges are checked.
int parse_bench_options(int argc, char** argv, BenchOptions& options, std::string& error);

// The element at min(p x n / 100, n - 1) of an ascending list; 0 when empty.
double percentile_of_sorted(const std::vector<double>& sorted, unsigned p);

// The root mean square difference of the colour bytes of two BGRA frames in
// 8-bit codes; 1e9 when they differ in length or either is empty.
double rmse_bgr(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Distinct 24-bit colours of a BGRA frame, sampled so that about 200,000
// pixels are looked at.
size_t count_distinct_colours(std::span<const uint8_t> pixels);

// Frame-time statistics of a list: best, median, p95, worst and mean.
struct FrameStats {
    double best = 0, median = 0, p95 = 0, worst = 0, mean = 0;
};
FrameStats frame_stats(std::vector<double> times);

// The drag benchmark's frame-rate governor over a presented clock: heavy
// effects start suspended, resume once the median of the last twelve frame
// intervals gives 15 fps, stop below 10 fps, and switch at most once a
// second of presented time. A presented gap above a second empties the ring.
struct EffectsGovernor {
    static constexpr double floor_fps = 10.0, resume_fps = 15.0;
    static constexpr size_t ring_size = 12;
    double clock_s = 0, previous_s = 0;
    double ring[ring_size] = {};
    size_t index = 0, fill = 0;
    bool suspended = true;
    bool switched = false;
    double switch_s = 0;

    // One frame of `frame_ms`, or of `slow_ms` when that is above 0 (a
    // slower machine played back).
    void step(double frame_ms, double slow_ms);
    // 1000 / the median interval; 0 with fewer than four intervals.
    double rate() const;
};

}  // namespace tarnwick::probe
