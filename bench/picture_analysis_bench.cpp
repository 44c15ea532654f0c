// The image panel's picture tools on pictures of their working size: the
// exposure analysis of a 4096 x 2048 Radiance map, decode included, beside
// ImageMagick's `identify -verbose` statistics of the same file; the
// analysis alone; and a 512 x 512 sprite magnified by 4 with xBR.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "run_program.h"
#include "tarnwick/image/analysis/exposure_analysis.h"
#include "tarnwick/image/analysis/magnify.h"
#include "tarnwick/image/codecs/radiance_writer.h"
#include "tarnwick/image/image_registry.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

// A sky-like map: a bright sun disc over a smooth gradient.
Image sky_map() {
    Image img;
    img.width = 4096;
    img.height = 2048;
    // Four floats a pixel: 4096 x 2048 x 16 bytes is 128 MiB.
    img.pixels.resize(size_t(img.width) * img.height * 4);
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            float* p = img.pixels.data() + (size_t(y) * img.width + x) * 4;
            // The squared distance from (1500, 600) is tested against 400, so the sun is a disc of
            // radius 20 and no square root is needed.
            const float dx = float(x) - 1500, dy = float(y) - 600;
            const float sun = dx * dx + dy * dy < 400 ? 5000.0f : 0.0f;
            // Down the map red climbs from 0.2 to about 0.7, and across it green climbs from 0.3
            // to about 0.8; the sun adds 5000 to all three colours, which gives the analysis a
            // very wide range.
            p[0] = 0.2f + float(y) / 4096 + sun;
            p[1] = 0.3f + float(x) / 8192 + sun;
            p[2] = 0.6f + sun;
            p[3] = 1;
        }
    return img;
}

// One folder for the whole run, created on first use and kept until the program exits, so paths
// into it stay valid between benchmarks.
const tw_test::TempDir& folder() {
    static const tw_test::TempDir dir;
    return dir;
}

// Encodes and writes the map on the first call only. Both callers ask for it before their loops,
// so this is never timed.
const std::string& map_file() {
    static const std::string path = [] {
        const std::string p = (folder() / "sky.hdr").string();
        tw_test::write_all(p, encode_radiance_hdr(sky_map()));
        return p;
    }();
    return path;
}

// The bytes are read ahead of the loop, so a pass covers decoding and analysis but no file access.
void BM_ExposureAnalysisOfFile(benchmark::State& state) {
    const std::vector<uint8_t> bytes = tw_test::read_all(map_file());
    for (auto _ : state) {
        const DecodeOutcome image = image_decoders().decode(bytes);
        if (!image.ok()) return state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(analyse_exposure(image.value()));
    }
}

// Each pass runs the whole command, so its start-up and its own reading of the file count too.
void BM_IdentifyVerbose(benchmark::State& state) {
    const std::vector<std::string> args = {"identify-im6.q16", "-verbose", map_file()};
    for (auto _ : state)
        if (tw_test::run_program(args) != 0) return state.SkipWithError("identify-im6.q16 failed (imagemagick)");
}

void BM_ExposureAnalysisOnly(benchmark::State& state) {
    const Image img = sky_map();
    for (auto _ : state) benchmark::DoNotOptimize(analyse_exposure(img));
    // Items are pixels, 8,388,608 a pass.
    state.SetItemsProcessed(state.iterations() * int64_t(img.width) * img.height);
}

void BM_XbrSprite512By4(benchmark::State& state) {
    Image sprite;
    sprite.width = sprite.height = 512;
    for (uint32_t y = 0; y < 512; ++y)
        for (uint32_t x = 0; x < 512; ++x) {
            // Flat cells of 7 x 5 pixels cycle through 0, 0.4 and 0.8, with 0.1 added above the
            // diagonal, so the filter meets straight and slanted edges. At x = 14, y = 5 the sum 2
            // + 1 wraps to 0, and x > y makes v 0.1.
            const float v = ((x / 7 + y / 5) % 3) * 0.4f + (x > y ? 0.1f : 0.0f);
            sprite.pixels.insert(sprite.pixels.end(), {v, v * 0.5f, 1 - v, 1});
        }
    for (auto _ : state) {
        Result<Image> out = magnify_image(sprite, MagnifyFilter::xbr, 4);
        if (!out.ok()) return state.SkipWithError("magnify failed");
        benchmark::DoNotOptimize(out);
    }
    // Counts output pixels: 512 x 4 = 2048 a side.
    state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}

}  // namespace

BENCHMARK(BM_ExposureAnalysisOfFile)->UseRealTime()->Unit(benchmark::kMillisecond);
// Wall time, as the work happens in another process whose CPU time isn't the benchmark's own.
BENCHMARK(BM_IdentifyVerbose)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExposureAnalysisOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XbrSprite512By4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
