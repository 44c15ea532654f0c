// What several benchmark programs share: the photograph-like test picture,
// libwebp's decode as the reference loop, and a main that can write the
// generated input out for other programs to be timed on.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if __has_include(<webp/decode.h>)
#include <webp/decode.h>
#endif

namespace bench_support {

// side x side pixels of smooth gradients with a little noise, what a camera
// gives: R, G, B (3 bytes a pixel), or B, G, R, A with alpha 255.
inline std::vector<uint8_t> photo_like_picture(unsigned side, bool bgra) {
    const size_t channels = bgra ? 4 : 3;
    std::vector<uint8_t> px(size_t(side) * side * channels);
    uint32_t noise = 1;
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const uint8_t r = uint8_t(128 + 100 * std::sin(x * 0.003) + (noise >> 29));
            const uint8_t g = uint8_t(y >> 4);
            const uint8_t b = uint8_t((x + y) >> 5);
            uint8_t* p = px.data() + (size_t(y) * side + x) * channels;
            if (bgra) {
                p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
            } else {
                p[0] = r, p[1] = g, p[2] = b;
            }
        }
    return px;
}

#if __has_include(<webp/decode.h>)
// libwebp decoding `file` to RGBA, once per iteration.
inline void time_libwebp_decode(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        int w = 0, h = 0;
        uint8_t* pixels = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
        if (!pixels) state.SkipWithError("libwebp failed");
        benchmark::DoNotOptimize(pixels);
        WebPFree(pixels);
    }
}
#endif

// The benchmarks' main: with the environment variable `variable` naming a
// path, the input `bytes()` gives is written there first.
template <typename Bytes>
int main_writing_input(int argc, char** argv, const char* variable, Bytes bytes) {
    if (const char* path = std::getenv(variable)) {
        const auto& file = bytes();
        std::FILE* f = std::fopen(path, "wb");
        const bool written = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
        if (f) std::fclose(f);
        if (!written) {
            std::fprintf(stderr, "cannot write %s\n", path);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support
