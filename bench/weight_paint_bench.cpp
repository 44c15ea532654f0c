// Weight painting at the user's wait: one brush dab (over the surface and
// straight) on a 100,000-vertex sheet, and the pick view's raster of a
// 200,000-triangle sheet filling a 1920 x 1080 pane. No other program offers
// either as a call to time, so the limits are the user's: a dab under 4 ms,
// the raster under 30 ms on 8 threads.
//
//   ./dev bench weight_paint_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tarnwick/rig/skin/weight_paint.h"
#include "tarnwick/rig/skin/weight_view.h"

using namespace tarnwick;

namespace {

// A rippled sheet of side x side vertices over [-1, 1]^2 with two bones.
Scene sheet(int side) {
    Scene s;
    std::vector<Vec3> p;
    p.reserve(size_t(side) * side);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const float x = -1 + 2.0f * float(c) / float(side - 1), y = -1 + 2.0f * float(r) / float(side - 1);
            p.push_back({x, y, 0.05f * std::sin(8 * x) * std::cos(8 * y)});
        }
    std::vector<uint32_t> idx;
    for (int r = 0; r + 1 < side; ++r)
        for (int c = 0; c + 1 < side; ++c) {
            const uint32_t a = uint32_t(r * side + c);
            idx.insert(idx.end(), {a, a + 1, a + uint32_t(side) + 1, a, a + uint32_t(side) + 1, a + uint32_t(side)});
        }
    s.positions = p;
    s.indices = idx;
    s.bounds.min_x = s.bounds.min_y = -1;
    s.bounds.max_x = s.bounds.max_y = 1;
    s.bounds.min_z = -0.05f;
    s.bounds.max_z = 0.05f;
    Bone root, arm;
    root.name = "root";
    arm.name = "arm";
    arm.parent = 0;
    s.bones = {root, arm};
    std::vector<SkinInfluence> skin(p.size());
    for (SkinInfluence& i : skin) i.weights[0] = 1;
    s.skin = skin;
    return s;
}

void dab(benchmark::State& state) {
    Scene s = sheet(317);  // 100,489 vertices
    const WeldedTopology t = build_welded_topology(s);
    WeightPaint paint;
    BrushSettings b;
    b.strength = 0.2f;
    b.radius = 0.1f;  // about 2,500 vertices under the brush
    b.over_surface = state.range(0) != 0;
    float x = -0.5f;
    for (auto _ : state) {
        paint.dab(s, t, {x, 0, 0}, 1, b, {});
        x = x > 0.5f ? -0.5f : x + 0.01f;
    }
    paint.end_stroke();
    state.SetLabel(b.over_surface ? "over the surface" : "straight");
}
BENCHMARK(dab)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void raster(benchmark::State& state) {
    const Scene s = sheet(317);
    Camera c;
    c.eye = {0, 0, 2.2f};
    c.up = {0, 1, 0};
    c.fov_y_radians = 0.9f;
    c.near_z = 0.1f;
    c.far_z = 10;
    WeightView view;
    for (auto _ : state) benchmark::DoNotOptimize(render_weight_view(s, {}, c, 1920, 1080, view));
}
BENCHMARK(raster)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
