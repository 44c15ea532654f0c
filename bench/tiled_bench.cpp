// Thumbnails of tiled's example maps at 256 pixels: desert.tmx and the
// largest example map (sticker-knight's sandbox, 2528 x 1440), each from the
// file's bytes with its tileset and pictures read beside it, against
// tmxrasterizer drawing the same map to a PNG of the same size in the same
// run (a process per drawing, real time). The maps come from
// tools/make-tiled-samples.sh; without them the cases say so.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "samples.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/tile_map_source.h"
#include "test_support.h"

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

const char* const desert = "desert.tmx";
const char* const sandbox = "sticker-knight/map/sandbox.tmx";

fs::path examples() {
    static const fs::path dir = tw_test::sample_folder("samples-tiled", "make-tiled-samples.sh");
    return dir.empty() ? dir : dir / "examples";
}

void ours(benchmark::State& state, const char* name) {
    if (examples().empty()) return state.SkipWithError("tiled's maps not at hand (apt-get install tiled)");
    static const auto decoder = make_tiled_decoder();
    const fs::path map = examples() / name;
    const std::vector<uint8_t> bytes = tw_test::read_sample(map);
    const TileMapSourceScope source(map.parent_path().string());
    for (auto _ : state) {
        Result<Image> r = decoder->decode_scaled(bytes, 256, 256, nullptr, nullptr);
        if (!r.ok() || (r->width != 256 && r->height != 256)) state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(r);
    }
}

void theirs(benchmark::State& state, const char* name) {
    if (examples().empty()) return state.SkipWithError("tiled's maps not at hand (apt-get install tiled)");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const tw_test::TempDir out;
    const std::string png = (out / "map.png").string();
    const std::vector<std::string> args = {"tmxrasterizer", "--size", "256", "--no-smoothing",
                                           (examples() / name).string(), png};
    for (auto _ : state)
        if (tw_test::run_program(args) != 0) return state.SkipWithError("tmxrasterizer failed");
}

void BM_TiledDesert256(benchmark::State& state) { ours(state, desert); }
void BM_TmxrasterizerDesert256(benchmark::State& state) { theirs(state, desert); }
void BM_TiledSandbox256(benchmark::State& state) { ours(state, sandbox); }
void BM_TmxrasterizerSandbox256(benchmark::State& state) { theirs(state, sandbox); }

}  // namespace

BENCHMARK(BM_TiledDesert256)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TmxrasterizerDesert256)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledSandbox256)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TmxrasterizerSandbox256)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
