// Encoding a 4096 x 4096 B,G,R,A picture to PNG, and its two stages apart.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tarnwick/base/png_writer.h"

namespace {

// Times encode_png on a square opaque picture, then filter_png_rows and zlib_compress on their
// own, to show which stage the time goes to. All three start from the one picture that picture()
// builds on first use and keeps. The compression benchmark filters once before its loop, so only
// the compressing is timed.
constexpr uint32_t side = 4096;

const std::vector<uint8_t>& picture() {
    static std::vector<uint8_t> px = [] {
        std::vector<uint8_t> p(size_t(side) * side * 4);
        // The fixed seed gives the same picture in every run, which keeps png_bytes comparable.
        std::mt19937 rng(1);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                uint8_t* d = &p[(size_t(y) * side + x) * 4];
                // Noise of 0 to 3 goes into blue and red alike, while green stays smooth. The
                // casts wrap: at x = 4095, 255 + 3 = 258 is stored as 2.
                uint8_t noise = uint8_t(rng() % 4);
                d[0] = uint8_t(x / 16 + noise);
                d[1] = uint8_t(y / 16);
                d[2] = uint8_t((x + y) / 32 + noise);
                // Opaque everywhere, in agreement with the png_alpha_opaque that the benchmarks
                // pass.
                d[3] = 255;
            }
        return p;
    }();
    return px;
}

void BM_EncodePng4096(benchmark::State& state) {
    const auto& px = picture();
    size_t size = 0;
    for (auto _ : state) {
        std::vector<uint8_t> png = tarnwick::encode_png(px, side, side, tarnwick::png_alpha_opaque);
        size = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    // The rate is in raw picture bytes, 67,108,864 a pass, not in bytes of PNG.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
    state.counters["png_bytes"] = double(size);
}

void BM_FilterRows4096(benchmark::State& state) {
    const auto& px = picture();
    for (auto _ : state) {
        auto rows = tarnwick::filter_png_rows(px, side, side, 0, 0, side, side, tarnwick::png_alpha_opaque);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
}

void BM_ZlibCompress4096(benchmark::State& state) {
    const auto& px = picture();
    auto rows = tarnwick::filter_png_rows(px, side, side, 0, 0, side, side, tarnwick::png_alpha_opaque);
    for (auto _ : state) {
        auto stream = tarnwick::zlib_compress(rows);
        benchmark::DoNotOptimize(stream.data());
    }
    // Counts the filtered rows, which are this stage's input, and not the picture's bytes as the
    // other two do.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
}

BENCHMARK(BM_EncodePng4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterRows4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
