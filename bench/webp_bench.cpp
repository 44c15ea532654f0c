// WebP decoding of the picture decoder against libwebp on the same files:
// a 4096 × 4096 picture of smooth colour, hard-edged blocks and noise,
// encoded once by libwebp lossy (quality 75) and lossless. Both sides decode
// to 8-bit RGBA; ours through decode_webp_rgba, the path of the still and
// the thumbnail.
#include <benchmark/benchmark.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <random>
#include <vector>

#include "bench_support.h"
#include "tarnwick/image/codecs/webp.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int side = 4096;

const Bytes& file(int lossless) {
    static Bytes files[2];
    Bytes& f = files[lossless];
    if (f.empty()) {
        std::mt19937 rng(5);
        Bytes rgba(size_t(side) * side * 4);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
                const int block = (x / 64 + y / 48) % 3;
                p[0] = uint8_t(block == 0 ? x / 16 : block == 1 ? 200 : 30 + rng() % 8);
                p[1] = uint8_t((x + y) / 32);
                p[2] = uint8_t(((x ^ y) & 255) / 4 + rng() % 4);
                p[3] = 255;
            }
        uint8_t* out = nullptr;
        const size_t n = lossless ? WebPEncodeLosslessRGBA(rgba.data(), side, side, side * 4, &out)
                                  : WebPEncodeRGBA(rgba.data(), side, side, side * 4, 75, &out);
        f.assign(out, out + n);
        WebPFree(out);
    }
    return f;
}

void label(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
    state.SetLabel(state.range(0) ? "lossless" : "lossy q75");
}

void BM_Webp_Own(benchmark::State& state) {
    const Bytes& f = file(int(state.range(0)));
    for (auto _ : state) {
        tarnwick::RgbaRaster raster;
        if (!tarnwick::decode_webp_rgba(f, raster).empty()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(raster.rgba.data());
    }
    label(state);
}

void BM_Webp_Libwebp(benchmark::State& state) {
    bench_support::time_libwebp_decode(state, file(int(state.range(0))));
    label(state);
}

BENCHMARK(BM_Webp_Own)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Webp_Libwebp)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
