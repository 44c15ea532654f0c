// Scene geometry costs: a scatter of 20,000 copies of a small model
// (placements on a terrain and the merged mesh), image-terrain meshing at
// the largest grid and a noise terrain's landscape, picking a million
// triangle scene, and the near-depth index build and query.
#include <benchmark/benchmark.h>

#include <cmath>

#include "tarnwick/scene/ray_pick.h"
#include "tarnwick/scene/scatter.h"
#include "tarnwick/scene/terrain.h"

using namespace tarnwick;

namespace {

// A pebble of 162 vertices and 288 triangles (a squashed latitude-longitude ball).
Scene rock() {
    Scene s;
    std::vector<Vec3> p, n;
    std::vector<uint32_t> idx;
    const int rings = 9, segments = 18;
    for (int r = 0; r < rings; ++r)
        for (int k = 0; k < segments; ++k) {
            // The latitude divides by rings - 1, so the first and last rings fall on the poles and
            // ring 4 on the equator. The longitude divides by segments, so the last column stops
            // one step short of the first instead of doubling it.
            const float a = float(r) / (rings - 1) * 3.14159265f, b = float(k) / segments * 6.2831853f;
            const Vec3 d{std::sin(a) * std::cos(b), std::cos(a), std::sin(a) * std::sin(b)};
            p.push_back({d.x * 0.3f, d.y * 0.2f, d.z * 0.3f});
            n.push_back(d);
        }
    for (int r = 0; r + 1 < rings; ++r)
        for (int k = 0; k < segments; ++k) {
            // The remainder closes the ball: in ring 0, segment 17 joins vertex 17 to vertex 0. At
            // the poles a ring's vertices coincide, so the 288 triangles include some of zero
            // area.
            const uint32_t a = uint32_t(r * segments + k), b = uint32_t(r * segments + (k + 1) % segments);
            idx.insert(idx.end(), {a, a + segments, b, b, a + segments, b + segments});
        }
    s.positions = p;
    s.normals = n;
    s.has_normals = 1;
    s.indices = idx;
    s.materials.resize(1);
    return s;
}

TerrainSpec image_terrain(uint32_t cells) {
    TerrainSpec t;
    t.cells = cells;
    t.width = 100;
    t.depth = 100;
    t.height = 8;
    // Only a name here: the benchmarks pass the brightness values in themselves, from
    // rolling_hills.
    t.image = "heights.png";
    return t;
}

TerrainBrightness rolling_hills(uint32_t side) {
    TerrainBrightness b;
    b.width = b.height = side;
    b.values.resize(size_t(side) * side);
    // Values are stored row by row. The product of sine and cosine lies within -1 to 1, so the
    // brightness stays within 0 to 1, and is 0.5 at the first pixel.
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            b.values[size_t(y) * side + x] = 0.5f + 0.5f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.07f);
    return b;
}

void BM_ScatterPlacementsOnTerrain(benchmark::State& state) {
    const TerrainSpec t = image_terrain(256);
    // The ground is meshed once before the loop, so only the placing is timed. It is built from
    // the same spec that is passed along with it.
    const Scene ground = make_terrain_scene_from(t, rolling_hills(512));
    ScatterSpec s;
    s.source_id = 1;
    s.count = 20000;
    for (auto _ : state) {
        std::vector<Mat4> m = make_scatter_placements(s, false, &t, &ground);
        benchmark::DoNotOptimize(m.data());
    }
    // This repeats s.count as a literal, so the two have to change together for the rate to stay
    // right.
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_ScatterPlacementsOnTerrain)->Unit(benchmark::kMillisecond);

void BM_ScatterScene20000Copies(benchmark::State& state) {
    const Scene source = rock();
    ScatterSpec s;
    s.source_id = 1;
    s.count = 20000;
    const std::vector<Mat4> placements = make_scatter_placements(s, false, nullptr, nullptr);
    for (auto _ : state) {
        // The call gets its own copy of the list, so the placements made before the loop stay the
        // same for every iteration. The copy is timed too.
        std::vector<Mat4> m = placements;
        Scene out = make_scatter_scene(source, m, Vec3{0, 0.2f, 0});
        benchmark::DoNotOptimize(out.positions.data());
    }
    // Items are output vertices: 20,000 copies of 162 make 3,240,000 an iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(20000 * source.positions.size()));
    state.counters["vertices"] = double(20000 * source.positions.size());
}
BENCHMARK(BM_ScatterScene20000Copies)->Unit(benchmark::kMillisecond);

void BM_ImageTerrainGrid(benchmark::State& state) {
    const TerrainSpec t = image_terrain(uint32_t(state.range(0)));
    // The picture keeps one size for both grids, so the runs differ only in their cell count.
    const TerrainBrightness b = rolling_hills(1024);
    for (auto _ : state) {
        Scene s = make_terrain_scene_from(t, b);
        benchmark::DoNotOptimize(s.positions.data());
    }
}
BENCHMARK(BM_ImageTerrainGrid)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_NoiseTerrainLandscape(benchmark::State& state) {
    TerrainSpec t;
    t.erode = 200;
    t.weather = 50;
    // The default surfaces are worked out from the spec, so this comes after erode and weather are
    // set.
    t.surfaces = default_terrain_surfaces(t);
    for (auto _ : state) {
        Scene s = make_terrain_scene_from(t, TerrainBrightness{});
        benchmark::DoNotOptimize(s.bounds);
    }
}
BENCHMARK(BM_NoiseTerrainLandscape)->Unit(benchmark::kMicrosecond);

// The 512-cell image terrain (525,312 triangles) twice over: about a
// million triangles in two nodes.
const Scene& million_triangles() {
    static const Scene scene = [] {
        const Scene one = make_terrain_scene_from(image_terrain(512), rolling_hills(1024));
        Scene s;
        std::vector<Vec3> p = one.positions.view();
        std::vector<uint32_t> idx = one.indices.view();
        // The vertex count before the second copy is added, and so the offset its indices need.
        const uint32_t v = uint32_t(p.size());
        // The loop reads the original mesh, not p, since growing p while walking it would
        // invalidate the iteration. The shift of 100 equals the terrain's width, which puts the
        // copies side by side.
        for (const Vec3& q : one.positions) p.push_back({q.x + 100, q.y, q.z});
        for (uint32_t i : one.indices) idx.push_back(i + v);
        s.positions = p;
        s.indices = idx;
        for (int k = 0; k < 2; ++k) {
            SceneNode n;
            // The product is formed before the division, so node 1 starts at triangle 525,312,
            // right where node 0 ends. Together the two nodes cover every triangle once.
            n.first_triangle = uint32_t(k * one.indices.size() / 3);
            n.triangle_count = uint32_t(one.indices.size() / 3);
            s.nodes.push_back(n);
        }
        // The merged scene starts with default bounds, so they are widened vertex by vertex until
        // they hold both copies.
        for (const Vec3& q : s.positions) {
            s.bounds.min_x = std::fmin(s.bounds.min_x, q.x), s.bounds.max_x = std::fmax(s.bounds.max_x, q.x);
            s.bounds.min_y = std::fmin(s.bounds.min_y, q.y), s.bounds.max_y = std::fmax(s.bounds.max_y, q.y);
            s.bounds.min_z = std::fmin(s.bounds.min_z, q.z), s.bounds.max_z = std::fmax(s.bounds.max_z, q.z);
        }
        return s;
    }();
    return scene;
}

void BM_PickScene(benchmark::State& state) {
    const Scene& s = million_triangles();
    int k = 0;
    for (auto _ : state) {
        // The ray's start steps through x = -40 to 59 and then repeats every 100 iterations, so
        // the time is an average over many places and not the cost of one ray.
        const float x = float(k++ % 100) - 40;
        PickHit hit;
        benchmark::DoNotOptimize(pick_scene(s, Ray{{x, 50, 3}, {0.1f, -1, 0.05f}}, hit));
    }
    state.counters["triangles"] = double(s.indices.size() / 3);
}
BENCHMARK(BM_PickScene)->Unit(benchmark::kMillisecond);

void BM_NearDepthIndexBuild(benchmark::State& state) {
    const Scene& s = million_triangles();
    for (auto _ : state) {
        // A new index each time makes every build start from an empty one; freeing it is timed as
        // well.
        NearDepthIndex index;
        build_near_depth_index(s, index);
        benchmark::DoNotOptimize(index.clusters.data());
    }
}
BENCHMARK(BM_NearDepthIndexBuild)->Unit(benchmark::kMillisecond);

void BM_NearestVisibleDepth(benchmark::State& state) {
    const Scene& s = million_triangles();
    NearDepthIndex index;
    // Built once outside the loop, so only the query is timed. The index has to come from the same
    // scene that the query is given.
    build_near_depth_index(s, index);
    Camera cam;
    cam.eye = {0, 30, 80};
    cam.target = {20, 0, 0};
    cam.up = {0, 1, 0};
    cam.fov_y_radians = 0.8f;
    for (auto _ : state) benchmark::DoNotOptimize(nearest_visible_depth(s, index, cam, 1.6f));
}
BENCHMARK(BM_NearestVisibleDepth)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
