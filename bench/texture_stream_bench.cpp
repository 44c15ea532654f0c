// Texture streaming against decoding every map whole at open, on the
// streaming test model (draco's milk truck and lantern side by side, every
// picture at 4096 a side, made by make_stream_glb.py). Each iteration is one
// open up to the first sharp frame of a close view of the truck: whole maps
// decoded at open for the peer; for streaming the opening decode at the
// framed first view's need, then the maps the close view needs sharper
// decoded again at the streamer's sizes. Counter `texel_MB`: the texels held
// after the first frame (the opening decode's, for streaming), kept copies
// included.
//
//   ./dev bench texture_stream_bench   (TW_STREAM_GLB names the model, else it
//                                       is made from the sample cache)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/image/image_registry.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/texture_coverage.h"
#include "tarnwick/texture/texture_plan.h"
#include "tarnwick/texture/texture_prepare.h"

using namespace tarnwick;

namespace {

std::vector<uint8_t> g_model;

bool load_model_bytes() {
    std::filesystem::path path;
    if (const char* p = std::getenv("TW_STREAM_GLB")) {
        path = p;
    } else {
        const char* home = std::getenv("HOME");
        const std::filesystem::path samples =
            std::filesystem::path(home ? home : "") / ".cache/tarnwick/src/samples-draco-testdata";
        path = std::filesystem::temp_directory_path() / "tarnwick-stream-bench.glb";
        const std::string command = std::string("python3 '") + TW_STREAM_GLB_MAKER + "' '" + samples.string() + "' '" +
                                    path.string() + "'";
        if (!std::filesystem::exists(path) && std::system(command.c_str()) != 0) return false;
    }
    std::ifstream in(path, std::ios::binary);
    g_model.assign(std::istreambuf_iterator<char>(in), {});
    return !g_model.empty();
}

Camera near_truck() {
    Camera c;
    c.eye = {-50, 1.5f, 7};
    c.target = {-50, 1.2f, 0};
    c.up = {0, 1, 0};
    c.fov_y_radians = 0.6981317f;
    c.near_z = 0.05f;
    c.far_z = 500;
    return c;
}

// Texels in the textures and in their kept copies (a glowing emissive map
// is decoded whole at open and kept).
uint64_t texel_bytes(const Scene& s) {
    uint64_t n = 0;
    for (const SceneTexture& t : s.textures) {
        n += t.texels.size();
        std::lock_guard<std::mutex> hold(t.mutex);
        if (t.kept) n += t.kept->texels.size();
    }
    return n;
}

Scene decode(bool streaming) {
    // The peer's open takes the maps as the file holds them (no opening
    // decode); the whole maps are decoded next.
    MeshDecodeOptions options;
    options.viewer = streaming;
    options.texture_size = 4096;
    if (streaming) options.view_width = 800, options.view_height = 600;
    Result<Scene> scene = mesh_decoders().decode(g_model, "", nullptr, nullptr, options);
    return scene.ok() ? std::move(scene.value()) : Scene{};
}

void BM_WholeMapsAtOpen(benchmark::State& state) {
    if (g_model.empty()) return state.SkipWithError("no streaming test model");
    uint64_t held = 0;
    for (auto _ : state) {
        Scene scene = decode(false);
        // One thread a map, as the viewer's opening decode fans out.
        std::vector<std::thread> workers;
        std::atomic<int> failed{0};
        for (SceneTexture& t : scene.textures)
            workers.emplace_back([&t, &failed] {
                ImageDecoderRegistry decoders;
                register_default_image_decoders(decoders);
                std::string why;
                if (!decode_texels_checked(&decoders, t, 4096, why, uint64_t(1) << 26, nullptr, nullptr, false))
                    ++failed;
            });
        for (std::thread& w : workers) w.join();
        if (failed) state.SkipWithError("a whole map did not decode");
        held = texel_bytes(scene);
        benchmark::DoNotOptimize(scene);
    }
    state.counters["texel_MB"] = double(held) / (1 << 20);
}

void BM_StreamedToTheCloseView(benchmark::State& state) {
    if (g_model.empty()) return state.SkipWithError("no streaming test model");
    ImageDecoderRegistry decoders;
    register_default_image_decoders(decoders);
    uint64_t held = 0, raised = 0, side_raised = 0;
    for (auto _ : state) {
        Scene scene = decode(true);
        held = texel_bytes(scene);
        const std::vector<double> need = scene.texture_coverage
                                             ? coverage_view_need(scene, *scene.texture_coverage, near_truck(), 800, 600)
                                             : std::vector<double>(scene.textures.size(), 0.0);
        raised = 0;
        for (size_t i = 0; i < scene.textures.size() && i < need.size(); ++i) {
            SceneTexture& t = scene.textures[i];
            StreamEntry entry;
            entry.current = std::max(t.decoded_width, t.decoded_height);
            entry.width = t.source_width;
            entry.height = t.source_height;
            entry.floor = entry.current;
            entry.cap = 4096;
            entry.streamable = entry.current > 0 && !t.source.empty();
            const uint32_t side = stream_texture_size(need[i], entry);
            if (!entry.streamable || side <= entry.current) continue;
            SceneTexture copy = t;
            copy.texels = SharedVec<uint8_t>();
            std::string why;
            if (decode_texels_checked(&decoders, copy, side, why, uint64_t(1) << 26, nullptr, nullptr, true)) {
                t = std::move(copy);
                ++raised;
                side_raised = std::max<uint64_t>(side_raised, side);
            }
        }
        benchmark::DoNotOptimize(scene);
    }
    state.counters["texel_MB"] = double(held) / (1 << 20);
    state.counters["maps_raised"] = double(raised);
    state.counters["largest_raised_side"] = double(side_raised);
}

// The open alone, each way: where the time of the two goes.
void BM_OpenOnly(benchmark::State& state) {
    if (g_model.empty()) return state.SkipWithError("no streaming test model");
    for (auto _ : state) benchmark::DoNotOptimize(decode(state.range(0) != 0));
}

BENCHMARK(BM_OpenOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WholeMapsAtOpen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StreamedToTheCloseView)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (!load_model_bytes()) std::fprintf(stderr, "texture_stream_bench: the streaming test model could not be had\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
