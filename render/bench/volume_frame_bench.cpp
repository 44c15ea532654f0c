// Volumes and the pick on the real device, one-sample frames of a lit box at
// 512 x 512 and 1920 x 1080. The volume: a fog ball of 128^3 and 256^3
// voxels against no volume, the first frame (upload and lighting) apart
// from the steady ones (the camera nudged each iteration, so each frame
// draws again but lights nothing anew). The pick: the same frames with and
// without a pixel to pick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "engine/frame/place_request.h"
#include "gpu/device.h"
#include "render_bench_support.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"

using namespace tarnwick;
using namespace tarnwick::render;
using namespace render_bench;

namespace {

// A box and, for a side above 0, a ball of fog around it.
Scene scene_with_fog(uint32_t side) {
    Scene s;
    const Vec3 lo{-0.5f, -0.5f, -0.5f}, hi{0.5f, 0.5f, 0.5f};
    std::vector<Vec3> p;
    std::vector<uint32_t> idx;
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = 0; sign < 2; ++sign) {
            const uint32_t base = uint32_t(p.size());
            for (int k = 0; k < 4; ++k) {
                float c[3];
                const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
                c[axis] = sign ? hi.x : lo.x;
                c[a1] = (k == 1 || k == 2) ? hi.x : lo.x;
                c[a2] = (k >= 2) ? hi.x : lo.x;
                p.push_back({c[0], c[1], c[2]});
            }
            if (sign) idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            else idx.insert(idx.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        }
    s.positions = p;
    s.indices = idx;
    s.materials = {Material{}};
    s.triangle_materials = std::vector<uint32_t>(idx.size() / 3, 0);
    s.bounds = {-1.5f, -1.5f, -1.5f, 1.5f, 1.5f, 1.5f};
    if (side > 0) {
        SceneVolume& v = s.volume;
        v.width = v.height = v.depth = side;
        std::vector<float> d(size_t(side) * side * side);
        for (uint32_t z = 0; z < side; ++z)
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x) {
                    const float fx = (x + 0.5f) / side - 0.5f, fy = (y + 0.5f) / side - 0.5f,
                                fz = (z + 0.5f) / side - 0.5f;
                    const float r = std::sqrt(fx * fx + fy * fy + fz * fz);
                    d[(size_t(z) * side + y) * side + x] = r < 0.5f ? 1.0f - 2.0f * r : 0.0f;
                }
        v.density = d;
        Mat4 m;
        m.m[0] = m.m[5] = m.m[10] = 3.0f;
        m.m[12] = m.m[13] = m.m[14] = -1.5f;
        v.placement = m;
    }
    return s;
}

bool make_request(Request& r, const Scene& scene, uint32_t w, uint32_t h, uint32_t pick_pixel, uint64_t id) {
    wire::RenderSettings s;
    s.output_width = w;
    s.output_height = h;
    s.flags = 0x00740000;  // no floor, no jitter
    s.pick_pixel = pick_pixel;
    return write_bench_request(r, scene, bench_camera({0, 1, 5}), s, id);
}

// Frames of one scene: the first one's time as a counter, then the steady
// ones timed by the loop.
void frames(benchmark::State& state, const Scene& scene, uint32_t w, uint32_t h, uint32_t pick_pixel) {
    Device device;
    if (bring_up(false, Capability_Overrides{}, bench_options(), device) != Vk_Error::None) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    Request r;
    std::vector<float> pixels(size_t(w) * h * 4);
    Place_Outputs out;
    out.picture_floats = pixels;
    Pick_Report pick;
    out.pick = &pick;
    if (!make_request(r, scene, w, h, pick_pixel, 1)) {
        state.SkipWithError("the request could not be written");
    } else {
        const auto start = std::chrono::steady_clock::now();
        if (place_request(device, r.view, out) != Vk_Error::None) {
            state.SkipWithError("the first frame failed");
        } else {
            state.counters["first_ms"] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            float eye = 0;
            for (auto _ : state) {
                eye += 0.001f;
                nudge_camera(r, eye);
                if (place_request(device, r.view, out) != Vk_Error::None) {
                    state.SkipWithError("a frame failed");
                    break;
                }
            }
        }
    }
    placed_destroy();
    destroy_device(device);
}

void BM_VolumeFrame(benchmark::State& state) {
    const uint32_t side = uint32_t(state.range(0));
    static std::vector<std::pair<uint32_t, Scene>> scenes;
    const Scene* scene = nullptr;
    for (const auto& [s, made] : scenes)
        if (s == side) scene = &made;
    if (!scene) scene = &scenes.emplace_back(side, scene_with_fog(side)).second;
    frames(state, *scene, uint32_t(state.range(1)), uint32_t(state.range(2)), 0);
}
BENCHMARK(BM_VolumeFrame)
    ->ArgsProduct({{0, 128, 256}, {512}, {512}})
    ->ArgsProduct({{0, 128, 256}, {1920}, {1080}})
    ->ArgNames({"side", "w", "h"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PickFrame(benchmark::State& state) {
    static const Scene scene = scene_with_fog(0);
    const uint32_t w = uint32_t(state.range(1)), h = uint32_t(state.range(2));
    const uint32_t pixel = state.range(0) ? (w / 2) | ((h / 2) << 16) : 0;
    frames(state, scene, w, h, pixel);
}
BENCHMARK(BM_PickFrame)
    ->ArgsProduct({{0, 1}, {512}, {512}})
    ->ArgsProduct({{0, 1}, {1920}, {1080}})
    ->ArgNames({"pick", "w", "h"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
