// Glass and the texture refresh on the real device. The glass: one-sample
// frames of draco's glass dragon (DragonAttenuation, fetched by
// tools/fetch-model-samples.sh, or the file TW_DRAGON names) at 512 x 512
// and 1920 x 1080, with its glass drawn by the transmission pass against the
// same file with the glass material made opaque; the camera is nudged each
// iteration so every frame draws and resolves anew. The refresh: requests
// of a 100,000-triangle grid with eight 1024 x 1024 maps, each changing one
// map (the geometry kept) against each changing the geometry and every map
// (a full upload); the scene stage's own time is the counter scene_ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/frame/place_request.h"
#include "gpu/device.h"
#include "render_bench_support.h"
#include "samples.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"

using namespace tarnwick;
using namespace tarnwick::render;
using namespace render_bench;

namespace {

const Scene* dragon() {
    static const std::optional<Scene> scene =
        decode_sample_model("TW_DRAGON", "KhronosSampleModels/DragonAttenuation/glTF/DragonAttenuation.gltf");
    return scene ? &*scene : nullptr;
}

// The dragon with its glass drawn as an opaque surface of the same colour.
Scene opaque_dragon() {
    Scene s = *dragon();
    for (Material& m : s.materials)
        if (m.transmission_factor > 0.0f) {
            m.transmission_factor = 0.0f;
            m.alpha_mode = 0;
        }
    s.revision += 1;
    return s;
}

wire::RenderSettings one_sample_settings(uint32_t w, uint32_t h) {
    wire::RenderSettings s;
    s.output_width = w;
    s.output_height = h;
    s.flags = 0x00740000;  // no floor, no jitter
    s.supersample = 1;
    return s;
}

void BM_DragonFrame(benchmark::State& state) {
    if (!dragon()) {
        state.SkipWithError("DragonAttenuation not found (run tools/fetch-model-samples.sh or set TW_DRAGON)");
        return;
    }
    const bool glass = state.range(0) != 0;
    const uint32_t w = uint32_t(state.range(1)), h = uint32_t(state.range(2));
    static const Scene opaque = opaque_dragon();
    const Scene& scene = glass ? *dragon() : opaque;
    Bench_Device d(state);
    if (!d.up) return;
    const Camera camera =
        frame_bounds_default(scene.bounds, scene.z_up != 0, float(w) / float(h), 0.6981317f, 0);
    Request r;
    std::vector<float> pixels(size_t(w) * h * 4);
    Place_Outputs out;
    out.picture_floats = pixels;
    if (!write_bench_request(r, scene, camera, one_sample_settings(w, h), 1) ||
        place_request(d.device, r.view, out) != Vk_Error::None) {
        state.SkipWithError("the first frame failed");
        return;
    }
    float eye = camera.eye.x;
    for (auto _ : state) {
        eye += 1e-4f;
        nudge_camera(r, eye);
        if (place_request(d.device, r.view, out) != Vk_Error::None) {
            state.SkipWithError("a frame failed");
            break;
        }
    }
}
BENCHMARK(BM_DragonFrame)
    ->ArgsProduct({{1, 0}, {512}, {512}})
    ->ArgsProduct({{1, 0}, {1920}, {1080}})
    ->ArgNames({"glass", "w", "h"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A wavy grid of 224 x 224 quads (100,352 triangles) under eight 1024 x 1024
// maps, one a material strip; `wave` shifts the heights, `tint[k]` fills map
// k and its generation.
Scene mapped_grid(float wave, const uint32_t tint[8]) {
    Scene s;
    const int n = 224;
    auto& p = s.positions.write();
    auto& normals = s.normals.write();
    auto& uvs = s.uvs.write();
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) {
            const float fx = float(x) / n * 4 - 2, fz = float(z) / n * 4 - 2;
            p.push_back({fx, 0.2f * std::sin(fx * 3 + wave) * std::cos(fz * 3), fz});
            normals.push_back({0, 1, 0});
            uvs.push_back({float(x) / n * 8, float(z) / n});
        }
    auto& idx = s.indices.write();
    auto& tm = s.triangle_materials.write();
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const uint32_t a = uint32_t(z * (n + 1) + x), b = a + 1, c = a + uint32_t(n + 1), d = c + 1;
            idx.insert(idx.end(), {a, c, b, b, c, d});
            const uint32_t material = uint32_t(x * 8 / n);
            tm.insert(tm.end(), {material, material});
        }
    for (uint32_t k = 0; k < 8; ++k) {
        Material m;
        m.base_color_texture = int32_t(k);
        s.materials.push_back(m);
        SceneTexture t;
        t.name = "map" + std::to_string(k) + ".png";
        std::vector<uint8_t> texels(size_t(1024) * 1024 * 4);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t((i * 7 + tint[k] * 31) >> 4);
        t.texels = SharedVec<uint8_t>(std::move(texels));
        t.decoded_width = t.source_width = 1024;
        t.decoded_height = t.source_height = 1024;
        t.channels = 4;
        t.generation = tint[k];
        s.textures.push_back(std::move(t));
    }
    s.bounds = Bounds{-2, -0.2f, -2, 2, 0.2f, 2};
    s.has_normals = 1;
    s.texture_set_key = 0x5eed;
    return s;
}

// Arg 0: each request changes map 3 only; arg 1: each changes the heights
// and every map. Each request's maps are new (no kept image matches them);
// requests are written with the timing paused.
void BM_MapRefresh(benchmark::State& state) {
    const bool full = state.range(0) != 0;
    auto scene_of = [&](uint32_t step) {
        uint32_t tint[8];
        for (uint32_t m = 0; m < 8; ++m) tint[m] = full ? 1 + m + 8 * step : (m == 3 ? 1 + step : 0);
        Scene s = mapped_grid(full ? 0.01f * float(step) : 0.0f, tint);
        s.revision = 1 + step;
        return s;
    };
    Bench_Device d(state);
    if (!d.up) return;
    const Camera camera = bench_camera({0, 3, 5});
    const wire::RenderSettings settings = one_sample_settings(256, 256);
    Request r;
    std::vector<float> pixels(size_t(256) * 256 * 4);
    Place_Outputs out;
    out.picture_floats = pixels;
    if (!write_bench_request(r, scene_of(0), camera, settings, 1) || place_request(d.device, r.view, out) != Vk_Error::None) {
        state.SkipWithError("the first frame failed");
        return;
    }
    // The frame's own timing line gives the scene stage (the upload or the
    // refresh) apart from the drawing; with TARNWICK_TRACE_RENDERS=1 each
    // line goes to standard error.
    const bool trace = bench_options().trace_renders;
    std::string timing;
    out.timing = &timing;
    double scene_ms = 0.0;
    uint32_t step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++step;
        const bool written = write_bench_request(r, scene_of(step), camera, settings, 1 + step);
        timing.clear();
        state.ResumeTiming();
        if (!written || place_request(d.device, r.view, out) != Vk_Error::None) {
            state.SkipWithError("a frame failed");
            break;
        }
        if (const size_t at = timing.find("scene "); at != std::string::npos)
            scene_ms += std::strtod(timing.c_str() + at + 6, nullptr);
        if (trace) std::fprintf(stderr, "frame: %s\n", timing.c_str());
    }
    state.counters["scene_ms"] = benchmark::Counter(scene_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MapRefresh)->Arg(0)->Arg(1)->ArgName("full")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
