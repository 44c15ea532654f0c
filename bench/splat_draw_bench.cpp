// Gaussian splat drawing on the real device: one-sample frames of a cloud of
// 100,000, 1 million and 3 million splats at 512 x 512 and 1920 x 1080, the
// camera nudged each iteration so that every frame projects, sorts and
// draws again. Counters: splats a second end to end, and the pass's own
// project, sort and draw times from its timestamps (0 where the device has
// none). Arg 1 draws the direct way instead of the layered one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/frame/place_request.h"
#include "gpu/device.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"
#include "target/target.h"
#include "render_bench_support.h"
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

void BM_SplatFrame(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const uint32_t w = uint32_t(state.range(1)), h = uint32_t(state.range(2));
    Helper_Options options = bench_options();
    options.splat_front_first = state.range(3) == 0;
    Device device;
    if (bring_up(false, Capability_Overrides{}, options, device) != Vk_Error::None) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    static std::vector<std::pair<size_t, Scene>> scenes;
    const Scene* scene = nullptr;
    for (const auto& [count, s] : scenes)
        if (count == n) scene = &s;
    if (!scene) scene = &scenes.emplace_back(n, ball(n)).second;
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

}  // namespace

BENCHMARK_MAIN();
