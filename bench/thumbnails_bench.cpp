// The 256-pixel thumbnail decode (the registry's decode_scaled, the probe's
// path) of the pictures probe/timing/thumbnail_timing.sh makes, natively,
// for profiling without wine. The files are read from TW_THUMB_DIR (default
// /tmp/tarnwick-probe-timing, the script's work folder); a missing file skips
// its benchmark. Run the script once first to make them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/image/image_registry.h"

using namespace tarnwick;

namespace {

constexpr const char* kFiles[] = {"lzw.tif",  "deflate.tif", "lossy.webp", "lossless.webp", "big.bmp", "big.gif",
                                  "big.png",  "big.jpg",     "bc1.dds",    "bc1-nomips.dds", "bc7.dds", "big.exr"};

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_Thumbnail256(benchmark::State& state) {
    const char* dir = std::getenv("TW_THUMB_DIR");
    const std::string name = kFiles[state.range(0)];
    const std::vector<uint8_t> bytes = read_file(std::string(dir ? dir : "/tmp/tarnwick-probe-timing") + "/" + name);
    state.SetLabel(name);
    if (bytes.empty()) {
        state.SkipWithError("missing: run probe/timing/thumbnail_timing.sh first");
        return;
    }
    set_log_threshold(log_warn);
    const ImageDecoderRegistry& registry = image_decoders();
    for (auto _ : state) {
        Result<Image> image =
            registry.decode_scaled(bytes, 256, 256, nullptr, nullptr, DecodePurpose::background, "");
        if (!image.ok()) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(image->pixels.data());
    }
}

BENCHMARK(BM_Thumbnail256)->DenseRange(0, int(std::size(kFiles)) - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
