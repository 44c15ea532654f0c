// Frame drawing on the real device: time per one-sample frame at 512 x 512
// and 1920 x 1080 for a scene of about 100,000 triangles under the default
// rig (its key light) alone and with 16 and 256 point lights over the grid,
// without and with wide shadows (camera-fitted cascades, lights culled per
// view cluster), and 16 and 256 small lights that each reach a few crests
// of it; each iteration moves the camera a little, so the
// accumulation restarts and a full frame is drawn and resolved. Then the
// time from device bring-up to the first finished frame, without and with a
// warm pipeline cache. With a 2048 x 1024 environment: the frame that takes
// a new environment (its analysis, upload and prefiltering included), and
// the steady 1920 x 1080 frame lit by it over the shadow catcher and over
// the reflecting presentation floor. And the frame with each screen effect
// alone (ambient occlusion, bloom, depth of field, posterize, line art, the
// selection outline, temporal anti-aliasing, reflections, volumetric light)
// and with all of them, to be read as ratios to the plain frame of the same size,
// on the grid and on draco's milk truck (fetched by
// tools/fetch-model-samples.sh, or the file TW_TRUCK names).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/frame/place_request.h"
#include "gpu/device.h"
#include "gpu/platform.h"
#include "render_bench_support.h"
#include "samples.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"
#include "wire/request_reader.h"

using namespace tarnwick;
using namespace tarnwick::render;
using namespace render_bench;

namespace {

// A wavy grid of 224 x 224 quads: 100,352 triangles.
const Scene& grid_scene() {
    static const Scene scene = [] {
        Scene s;
        const int n = 224;
        std::vector<Vec3> p, normals;
        std::vector<uint32_t> idx;
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x) {
                const float fx = float(x) / n * 4 - 2, fz = float(z) / n * 4 - 2;
                p.push_back({fx, 0.2f * std::sin(fx * 3) * std::cos(fz * 3), fz});
                normals.push_back({0, 1, 0});
            }
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x) {
                const uint32_t a = uint32_t(z * (n + 1) + x), b = a + 1, c = a + uint32_t(n + 1), d = c + 1;
                idx.insert(idx.end(), {a, c, b, b, c, d});
            }
        Bounds bounds{-2, -0.2f, -2, 2, 0.2f, 2};
        s.positions = p;
        s.normals = normals;
        s.has_normals = 1;
        s.indices = idx;
        s.triangle_materials = std::vector<uint32_t>(idx.size() / 3, 0);
        s.materials.push_back(Material{});
        s.bounds = bounds;
        s.revision = 1;
        return s;
    }();
    return scene;
}

// The rig's records, then `punctual` point lights on a lattice a little
// above the grid, each reaching about a fifth of it (windowed falloff), or
// with `small` spheres of radius 0.2 just above the waves' crests: each of
// them lights a few crests and touches a few view clusters.
std::vector<wire::LightRecord> frame_lights(uint32_t punctual, bool small = false) {
    const auto rig = wire::default_light_rig();
    std::vector<wire::LightRecord> lights(rig.begin(), rig.end());
    const uint32_t side = std::max(1u, uint32_t(std::ceil(std::sqrt(double(punctual)))));
    for (uint32_t i = 0; i < punctual; ++i) {
        wire::LightRecord l;
        l.type = 2;
        l.source = 1;
        l.flags = 3;  // on, and casting shadows as scene lights do by default
        const float u = (float(i % side) + 0.5f) / float(side), v = (float(i / side) + 0.5f) / float(side);
        l.position[0] = u * 4 - 2, l.position[1] = 0.5f, l.position[2] = v * 4 - 2;
        l.range = small ? 0.2f : 0.8f;
        if (small) l.position[1] = 0.3f;
        l.color[0] = 0.5f + 0.5f * u, l.color[1] = 0.8f, l.color[2] = 0.5f + 0.5f * v;
        l.intensity = 2;
        l.stable_key = 100 + i;
        lights.push_back(l);
    }
    return lights;
}

bool make_request(Request& r, uint32_t w, uint32_t h, uint32_t env_id = 2, uint32_t flags = 0,
                  uint32_t punctual = 0, bool small = false) {
    wire::RenderSettings s;
    s.output_width = w;
    s.output_height = h;
    s.env_id = env_id;
    s.flags |= flags;
    return write_bench_request(r, grid_scene(), bench_camera({0, 3, 5}), s, 1, frame_lights(punctual, small));
}

// The timed loop: the camera moved a little before each frame, so the
// accumulation restarts and a whole frame is drawn and resolved.
void time_moved_frames(benchmark::State& state, const Device& device, Request& r, const Place_Outputs& out) {
    float eye = r.view.header.camera.eye_x;
    for (auto _ : state) {
        eye += 0.001f;
        nudge_camera(r, eye);
        if (out.timing) out.timing->clear();
        if (place_request(device, r.view, out) != Vk_Error::None) {
            state.SkipWithError("a frame failed");
            break;
        }
        if (out.timing) std::fprintf(stderr, "frame: %s\n", out.timing->c_str());
    }
}

void BM_Frame(benchmark::State& state) {
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    const Helper_Options options = bench_options();
    Device device;
    if (bring_up(false, Capability_Overrides{}, options, device) != Vk_Error::None) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    Request r;
    std::vector<float> pixels(size_t(w) * h * 4);
    Place_Outputs out;
    out.picture_floats = pixels;
    const uint32_t punctual = uint32_t(state.range(2));
    // Wide shadows (flags bit 17): camera-fitted cascades and the lights
    // culled per view cluster, as the viewer's pane asks for them.
    const uint32_t flags = state.range(3) ? (1u << 17) : 0u;
    const bool small = state.range(4) != 0;
    if (!make_request(r, w, h, 2, flags, punctual, small) || place_request(device, r.view, out) != Vk_Error::None) {
        state.SkipWithError("the first frame failed");
    } else {
        // With TARNWICK_TRACE_RENDERS=1 each frame's timing line (stages and
        // timing regions) goes to standard error.
        std::string timing;
        if (options.trace_renders) out.timing = &timing;
        time_moved_frames(state, device, r, out);
    }
    placed_destroy();
    destroy_device(device);
}
// The small-light rows (last argument 1) are to be read against the key
// light alone with wide shadows: a light must cost only where it reaches.
BENCHMARK(BM_Frame)
    ->ArgsProduct({{512}, {512}, {0, 16, 256}, {0, 1}, {0}})
    ->ArgsProduct({{1920}, {1080}, {0, 16, 256}, {0, 1}, {0}})
    ->ArgsProduct({{512}, {512}, {16, 256}, {1}, {1}})
    ->ArgNames({"w", "h", "lights", "wide", "small"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The effects of BM_FrameEffect, by its third argument.
enum Effect : int64_t {
    Plain,
    Occlusion,
    Bloom,
    Depth_Of_Field,
    Posterize,
    Line_Art,
    Outline,
    Temporal,
    Reflection,
    Volumetric,
    All
};

void effect_settings(wire::RenderSettings& s, int64_t effect) {
    const bool all = effect == All;
    s.bloom_intensity = all || effect == Bloom ? 0.12f : 0.0f;
    if (!(all || effect == Occlusion)) s.ao_intensity = 0.0f;
    if (all || effect == Depth_Of_Field) s.flags |= 1u << 11;
    if (all || effect == Posterize) s.cartoon_posterize_levels = 4.0f;
    if (all || effect == Line_Art) s.freestyle_flags = 1u | 2u;
    if (all || effect == Outline) s.outline_ranges[0] = 1u << 16;  // object 0, the whole grid
    if (all || effect == Temporal) s.interaction = 1;  // each moved frame reprojects the last
    if (all || effect == Reflection) s.interaction |= 2;  // each moved frame reflects the last
    if (all || effect == Volumetric) s.heavy_effects |= 4u;  // the default medium: the key's shafts, dimming
}

// Draco's milk truck (its textures and materials as the importer reads
// them), or nothing when the samples are not fetched.
const Scene* truck_scene() {
    static const std::optional<Scene> scene =
        decode_sample_model("TW_TRUCK", "CesiumMilkTruck/glTF/CesiumMilkTruck.gltf");
    return scene ? &*scene : nullptr;
}

// One-sample 512 x 512 and 1920 x 1080 frames into BGRA bytes (the
// viewer's path, where the outline is drawn), the camera moved a little
// each time: the 100,000-triangle grid seen from above (model 0), or the
// milk truck framed as a first view frames it (model 1).
void BM_FrameEffect(benchmark::State& state) {
    const bool truck = state.range(0) != 0;
    const uint32_t w = uint32_t(state.range(1)), h = uint32_t(state.range(2));
    const int64_t effect = state.range(3);
    const Scene* scene = truck ? truck_scene() : &grid_scene();
    if (!scene) {
        state.SkipWithError("CesiumMilkTruck not found (run tools/fetch-model-samples.sh or set TW_TRUCK)");
        return;
    }
    Device device;
    if (bring_up(false, Capability_Overrides{}, bench_options(), device) != Vk_Error::None) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    // Screen-space reflections are a device switch: only their own runs
    // and the run of all effects have them.
    device.options.ssr = effect == Reflection || effect == All;
    wire::RenderSettings s;
    s.output_width = w;
    s.output_height = h;
    s.env_id = 2;
    effect_settings(s, effect);
    const Camera camera = truck ? frame_bounds_default(scene->bounds, scene->z_up != 0, float(w) / float(h),
                                                       0.6981317f, 0)
                                : bench_camera({0, 3, 5});
    Request r;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    Place_Outputs out;
    out.picture_bgra = pixels;
    if (!write_bench_request(r, *scene, camera, s, 1, frame_lights(0)) ||
        place_request(device, r.view, out) != Vk_Error::None) {
        state.SkipWithError("the first frame failed");
    } else {
        time_moved_frames(state, device, r, out);
    }
    placed_destroy();
    destroy_device(device);
}
BENCHMARK(BM_FrameEffect)
    ->ArgsProduct({{0, 1}, {512}, {512},
                   {Plain, Occlusion, Bloom, Depth_Of_Field, Posterize, Line_Art, Outline, Temporal, Reflection,
                    Volumetric, All}})
    ->ArgsProduct({{0, 1}, {1920}, {1080},
                   {Plain, Occlusion, Bloom, Depth_Of_Field, Posterize, Line_Art, Outline, Temporal, Reflection,
                    Volumetric, All}})
    ->ArgNames({"model", "w", "h", "effect"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Bring-up, the first 512 x 512 frame and teardown; arg 1 uses a pipeline
// cache file warmed by a run before the timing starts.
void BM_TimeToFirstFrame(benchmark::State& state) {
    const bool cached = state.range(0) != 0;
    const auto cache = std::filesystem::temp_directory_path() / "tarnwick_frame_bench.cache";
    std::error_code error;
    std::filesystem::remove(cache, error);
    Helper_Options options = bench_options();
    options.pipeline_cache_file = cached ? cache.string() : std::string();
    Request r;
    if (!make_request(r, 512, 512)) {
        state.SkipWithError("no request");
        return;
    }
    std::vector<float> pixels(512 * 512 * 4);
    Place_Outputs out;
    out.picture_floats = pixels;
    auto once = [&] {
        Device device;
        if (bring_up(false, Capability_Overrides{}, options, device) != Vk_Error::None) return false;
        const bool ok = place_request(device, r.view, out) == Vk_Error::None;
        placed_destroy();
        destroy_device(device);
        return ok;
    };
    if (cached && !once()) state.SkipWithError("warming the cache failed");
    for (auto _ : state)
        if (!once()) {
            state.SkipWithError("a frame failed");
            break;
        }
    std::filesystem::remove(cache, error);
}
BENCHMARK(BM_TimeToFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A 2048 x 1024 Radiance picture (flat scanlines): a blue sky with a sun,
// a brown ground; `tint` shifts the sky so two files differ.
void write_environment(const std::filesystem::path& path, uint8_t tint) {
    const uint32_t w = 2048, h = 1024;
    std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1024 +X 2048\n";
    bytes.reserve(bytes.size() + size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool sun = y > 200 && y < 212 && x > 900 && x < 912;
            const bool sky = y < h / 2;
            const char px[4] = {char(sun ? 250 : sky ? 60 + tint : 120), char(sun ? 240 : sky ? 110 : 80),
                                char(sun ? 220 : sky ? 200 : 50), char(sun ? 140 : 128)};
            bytes.append(px, 4);
        }
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Environment_Folder {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "tarnwick_frame_bench_env";
    Environment_Folder() {
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        write_environment(dir / "a.hdr", 0);
        write_environment(dir / "b.hdr", 40);
    }
    ~Environment_Folder() {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
};

// Each iteration takes the other of two environments, so every frame
// analyses, uploads and prefilters one (512 x 512 output).
void BM_FirstFrameWithEnvironment(benchmark::State& state) {
    const Environment_Folder folder;
    Helper_Options options = bench_options();
    options.env_dir = folder.dir.string();
    Device device;
    if (bring_up(false, Capability_Overrides{}, options, device) != Vk_Error::None) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    Request a, b;
    std::vector<float> pixels(size_t(512) * 512 * 4);
    Place_Outputs out;
    out.picture_floats = pixels;
    if (!make_request(a, 512, 512, 1) || !make_request(b, 512, 512, 2) ||
        place_request(device, a.view, out) != Vk_Error::None) {
        state.SkipWithError("the first frame failed");
    } else {
        bool second = true;
        for (auto _ : state) {
            if (place_request(device, second ? b.view : a.view, out) != Vk_Error::None) {
                state.SkipWithError("a frame failed");
                break;
            }
            second = !second;
        }
    }
    placed_destroy();
    destroy_device(device);
}
BENCHMARK(BM_FirstFrameWithEnvironment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// The steady 1920 x 1080 frame under the environment: arg 0 over the shadow
// catcher, arg 1 over the presentation floor with its planar reflection.
void BM_FrameWithEnvironmentAndGround(benchmark::State& state) {
    const Environment_Folder folder;
    Helper_Options options = bench_options();
    options.env_dir = folder.dir.string();
    const uint32_t flags = state.range(0) ? (1u << 5) | (1u << 6) : (1u << 5);
    Device device;
    if (bring_up(false, Capability_Overrides{}, options, device) != Vk_Error::None) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    Request r;
    std::vector<float> pixels(size_t(1920) * 1080 * 4);
    Place_Outputs out;
    out.picture_floats = pixels;
    if (!make_request(r, 1920, 1080, 1, flags) || place_request(device, r.view, out) != Vk_Error::None) {
        state.SkipWithError("the first frame failed");
    } else {
        time_moved_frames(state, device, r, out);
    }
    placed_destroy();
    destroy_device(device);
}
BENCHMARK(BM_FrameWithEnvironmentAndGround)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
