// PNG decoding of a 4096 x 4096 RGBA picture through the stb decoder: the
// full decode (inflate, unfilter, 8-bit to linear float) and a thumbnail.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/image/codecs/codec_stb.h"

using namespace tarnwick;

namespace {

// A photograph-like picture: smooth gradients with some noise, so that the
// deflate data is neither trivial nor incompressible.
const std::vector<uint8_t>& picture_png() {
    static const std::vector<uint8_t> png = [] {
        const uint32_t side = 4096;
        std::vector<uint8_t> bgra(size_t(side) * side * 4);
        uint32_t noise = 1;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                noise = noise * 1664525u + 1013904223u;
                uint8_t* p = bgra.data() + (size_t(y) * side + x) * 4;
                p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.003) + (noise >> 29));
                p[1] = static_cast<uint8_t>(y >> 4);
                p[2] = static_cast<uint8_t>((x + y) >> 5);
                p[3] = 255;
            }
        return encode_png(bgra, side, side, png_alpha_straight);
    }();
    return png;
}

void BM_PngDecode4096(benchmark::State& state) {
    const auto& png = picture_png();
    auto decoder = make_stb_decoder();
    for (auto _ : state) {
        Result<Image> image = decoder->decode(png);
        if (!image.ok()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(4096) * 4096 * 4);
}
BENCHMARK(BM_PngDecode4096)->Unit(benchmark::kMillisecond);

void BM_PngThumbnail4096(benchmark::State& state) {
    const auto& png = picture_png();
    auto decoder = make_stb_decoder();
    for (auto _ : state) {
        Result<Image> image = decoder->decode_scaled(png, 256, 256, nullptr, nullptr);
        if (!image.ok()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_PngThumbnail4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
