// Gaussian splat drawing on the real device: one-sample frames of a cloud of
// 100,000, 1 million and 3 million splats at 512 x 512 and 1920 x 1080, the
// camera nudged each iteration so that every frame projects, sorts and
// draws again. Counters: splats a second end to end, and the pass's own
// project, sort and draw times from its timestamps (0 where the device has
// none). Arg 1 draws the direct way instead of the layered one.
//
// BM_SplatPlyFrame draws the 1-million-splat PLY of
// `tools/make-splat-samples.sh --million` (or the file TARNWICK_BENCH_PLY
// names) the same way, for the peer beside it: bench/peer/gsplat-rate.sh
// draws the same PLY at the same sizes with npm's gsplat in chromium.
//
// BM_StreamedCapture opens a streamed 1-million-splat capture (made by
// `tools/make-splat-samples.sh --million`, or the file TARNWICK_BENCH_CAPTURE
// names) and renders it until the stream settles: counters are the time to
// the first frame that draws splats and the time to settled, each from the
// first request.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/place_request.h"
#include "gpu/device.h"
#include "passes/splat/stream_frame.h"
#include "render_bench_support.h"
#include "target/target.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"
#include "wire/request_reader.h"

using namespace tarnwick;
using namespace tarnwick::render;
using namespace render_bench;

namespace {

// A ball of n splats of mixed colours and sizes.
Scene ball(size_t n) {
    Scene s;
    std::mt19937 rng(1);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<Vec3> p(n), scales(n), colours(n);
    std::vector<Vec4> rotations(n);
    std::vector<float> opacities(n);
    for (size_t i = 0; i < n; ++i) {
        p[i] = {g(rng), g(rng), g(rng)};
        const float scale = 0.004f + 0.02f * u(rng);
        scales[i] = {scale, scale * 0.5f, scale};
        colours[i] = {u(rng), u(rng), u(rng)};
        rotations[i] = {g(rng), g(rng), g(rng), g(rng)};
        opacities[i] = 0.3f + 0.7f * u(rng);
    }
    s.splats.positions = p;
    s.splats.scales = scales;
    s.splats.colors = colours;
    s.splats.rotations = rotations;
    s.splats.opacities = opacities;
    s.bounds = {-3, -3, -3, 3, 3, 3};
    return s;
}

bool make_request(Request& r, const Scene& scene, uint32_t w, uint32_t h) {
    wire::RenderSettings s;
    s.output_width = w;
    s.output_height = h;
    s.flags = 0x00740000;  // no floor, no jitter
    return write_bench_request(r, scene, bench_camera({0, 1, 6}), s);
}

void draw_frames(benchmark::State& state, const Scene* scene, size_t n, uint32_t w, uint32_t h, bool direct);

void BM_SplatFrame(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    static std::vector<std::pair<size_t, Scene>> scenes;
    const Scene* scene = nullptr;
    for (const auto& [count, s] : scenes)
        if (count == n) scene = &s;
    if (!scene) scene = &scenes.emplace_back(n, ball(n)).second;
    draw_frames(state, scene, n, uint32_t(state.range(1)), uint32_t(state.range(2)), state.range(3) != 0);
}

// The samples folder's file `name`, or empty.
std::string sample_file(const char* variable, const char* name) {
    if (const char* named = std::getenv(variable); named && *named) return named;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::filesystem::path folder = cache && *cache ? std::filesystem::path(cache)
                                         : home && *home ? std::filesystem::path(home) / ".cache"
                                                         : std::filesystem::path();
    const std::filesystem::path path = folder / "tarnwick" / "src" / "samples-splats" / name;
    std::error_code ec;
    return !folder.empty() && std::filesystem::is_regular_file(path, ec) ? std::filesystem::absolute(path).string()
                                                                       : std::string();
}

void BM_SplatPlyFrame(benchmark::State& state) {
    static Scene scene;
    static bool read = false;
    if (!read) {
        read = true;
        const std::string path = sample_file("TARNWICK_BENCH_PLY", "million.ply");
        std::vector<uint8_t> bytes;
        if (!path.empty()) {
            FILE* f = std::fopen(path.c_str(), "rb");
            if (f) {
                std::fseek(f, 0, SEEK_END);
                bytes.resize(size_t(std::max(0L, std::ftell(f))));
                std::fseek(f, 0, SEEK_SET);
                if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
                std::fclose(f);
            }
        }
        MeshDecodeOptions options;
        options.extension = ".ply";
        Result<Scene> decoded = mesh_decoders().decode(bytes, "", nullptr, nullptr, options);
        if (!bytes.empty() && decoded.ok()) scene = std::move(decoded.value());
    }
    if (scene.splats.positions.empty()) {
        state.SkipWithError("no splat PLY: run tools/make-splat-samples.sh --million");
        return;
    }
    draw_frames(state, &scene, scene.splats.positions.size(), uint32_t(state.range(0)), uint32_t(state.range(1)),
                false);
}
BENCHMARK(BM_SplatPlyFrame)
    ->Args({512, 512})
    ->Args({1920, 1080})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void draw_frames(benchmark::State& state, const Scene* scene, size_t n, uint32_t w, uint32_t h, bool direct) {
    Helper_Options options = bench_options();
    options.splat_front_first = !direct;
    Device device;
    if (bring_up(false, Capability_Overrides{}, options, device) != Vk_Error::None) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    Request r;
    std::vector<float> pixels(size_t(w) * h * 4);
    Place_Outputs out;
    out.picture_floats = pixels;
    Render_Target* target = nullptr;
    double project = 0, sort = 0, draw = 0;
    if (!make_request(r, *scene, w, h)) {
        state.SkipWithError("the request could not be written");
    } else if (place_request(device, r.view, out) != Vk_Error::None ||
               render_target_create(device, target) != Vk_Error::None) {
        state.SkipWithError("the first frame failed");
    } else if (target->frame.splat.count == 0) {
        // Refused (over the device's storage range or memory budget): a
        // frame without splats is no measure of drawing them.
        state.SkipWithError("the cloud was refused: no splats drawn");
    } else {
        float eye = 0;
        for (auto _ : state) {
            eye += 0.001f;
            nudge_camera(r, eye);
            if (place_request(device, r.view, out) != Vk_Error::None) {
                state.SkipWithError("a frame failed");
                break;
            }
            splat_read_timings(target->frame.splat);
            project += target->frame.splat.project_ms;
            sort += target->frame.splat.sort_ms;
            draw += target->frame.splat.draw_ms;
        }
    }
    const double frames = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["splats_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["project_ms"] = project / frames;
    state.counters["sort_ms"] = sort / frames;
    state.counters["draw_ms"] = draw / frames;
    placed_destroy();
    destroy_device(device);
}
BENCHMARK(BM_SplatFrame)
    ->ArgsProduct({{100'000, 1'000'000, 3'000'000}, {512}, {512}, {0, 1}})
    ->ArgsProduct({{100'000, 1'000'000, 3'000'000}, {1920}, {1080}, {0}})
    ->ArgNames({"splats", "w", "h", "direct"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_StreamedCapture(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    const std::string capture = sample_file("TARNWICK_BENCH_CAPTURE", "million-lod.zip");
    if (capture.empty()) {
        state.SkipWithError("no streamed capture: run tools/make-splat-samples.sh --million");
        return;
    }
    double first_ms = 0, settled_ms = 0, frames = 0, drawn = 0;
    for (auto _ : state) {
        // A device of its own each time: the stream starts cold.
        Bench_Device device(state);
        if (!device.up) break;
        Scene scene;
        scene.splat_source = capture;
        scene.bounds = {-3, -3, -3, 3, 3, 3};
        Request r;
        wire::RenderSettings s;
        s.output_width = w;
        s.output_height = h;
        s.flags = 0x00740000;  // no floor, no jitter
        if (!write_bench_request(r, scene, bench_camera({0, 1, 6}), s)) {
            state.SkipWithError("the request could not be written");
            break;
        }
        std::vector<float> pixels(size_t(w) * h * 4);
        Place_Outputs out;
        out.picture_floats = pixels;
        const Clock::time_point start = Clock::now();
        double first = -1;
        int64_t n = 0;
        bool failed = false;
        for (;; ++n) {
            if (place_request(device.device, r.view, out) != Vk_Error::None) {
                failed = true;
                break;
            }
            Render_Target* target = nullptr;
            if (render_target_create(device.device, target) != Vk_Error::None) {
                failed = true;
                break;
            }
            const Splat_Pass& pass = target->frame.splat;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (!pass.stream || pass.stream->state.status.load() == 2) {
                failed = true;
                break;
            }
            if (first < 0 && pass.count > 0) first = ms;
            if (!stream_unsettled()) {
                drawn = double(pass.stream->drawn_splats);
                settled_ms += ms;
                break;
            }
            if (ms > 300'000) {
                failed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (failed) {
            state.SkipWithError("the streamed capture did not open, draw or settle");
            break;
        }
        first_ms += first;
        frames += double(n + 1);
    }
    const double runs = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["first_frame_ms"] = first_ms / runs;
    state.counters["settled_ms"] = settled_ms / runs;
    state.counters["frames"] = frames / runs;
    state.counters["drawn_splats"] = drawn;
}
BENCHMARK(BM_StreamedCapture)
    ->Args({512, 512})
    ->ArgNames({"w", "h"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
