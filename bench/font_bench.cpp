// Baking a page of the 95 printable ASCII glyphs from DejaVu Sans and Inter,
// as the panel text does at start-up: size 32 with a range of 6 is the
// panel's, 16 and 64 bracket it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tarnwick/codecs/font/abi.h"

namespace {

// Loads a font file whole, then times how long its printable ASCII glyphs take to bake into one
// reused buffer. The registered functions differ in the font path they give bake_page, and Args
// supply the size first and the range second. A file that cannot be opened gives an empty vector,
// not an error.
std::vector<uint8_t> read_font(const char* path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path, "rb")) {
        uint8_t block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    return bytes;
}

void bake_page(benchmark::State& state, const char* path) {
    // One vector serves both benchmarks and is refilled at each call, so they must not run on
    // several threads. It stays unchanged between tf_open and tf_close.
    static std::vector<uint8_t> bytes;
    bytes = read_font(path);
    FontHandle* font = tf_open(bytes.data(), int64_t(bytes.size()), 0);
    if (!font) {
        state.SkipWithError("the font is not installed");
        return;
    }
    const double size = double(state.range(0)), range = double(state.range(1));
    std::vector<uint8_t> buffer(1 << 20);
    int64_t texels = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the counter shows the texels of one page, not a running
        // total.
        texels = 0;
        for (uint32_t cp = 0x20; cp < 0x7F; ++cp) {
            GlyphBake out;
            if (!tf_bake(font, cp, size, range, &out, buffer.data(), int64_t(buffer.size()))) {
                state.SkipWithError("a bake failed");
                break;
            }
            texels += int64_t(out.width) * out.height;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["texels"] = double(texels);
    // 95 is the number of code points from 0x20 to 0x7E and must follow the loop's bounds.
    state.counters["glyphs/s"] = benchmark::Counter(95.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    tf_close(font);
}

void BM_BakeAsciiDejaVu(benchmark::State& state) { bake_page(state, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"); }
void BM_BakeAsciiInter(benchmark::State& state) { bake_page(state, "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf"); }

BENCHMARK(BM_BakeAsciiDejaVu)->Args({16, 4})->Args({32, 6})->Args({64, 8})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BakeAsciiInter)->Args({32, 6})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
