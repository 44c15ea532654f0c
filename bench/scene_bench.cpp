// Scene finishing and posing costs: validate_mesh (normals, tangent frames,
// bounds) over a mesh of about a million triangles, single-threaded and with
// the worker counts of the tangent step, and posing plus skinning of a
// 100-bone skeleton over 10,000 vertices.
#include <benchmark/benchmark.h>

#include <cmath>

#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/scene/tangents.h"

using namespace tarnwick;

namespace {

// 16 separate wavy grid patches of 177 x 177 quads: 1,002,528 triangles,
// so the tangent step can split the mesh into independent chunks.
const Scene& million_triangle_mesh() {
    // A function-local static is built on the first call and shared from then on, so benchmarks
    // that fetch it before their loop keep the building out of their timings.
    static const Scene scene = [] {
        Scene s;
        const int quads = 177, patches = 16;
        std::vector<Vec3> p;
        std::vector<Vec2> uv;
        std::vector<uint32_t> idx;
        for (int patch = 0; patch < patches; ++patch) {
            // Taken before this patch adds its vertices, so it is the index of its first one:
            // patch 1 starts at 178 * 178 = 31,684. No vertex is shared between patches, which
            // keeps them unconnected.
            const uint32_t base = uint32_t(p.size());
            // The patches lie four to a row, 200 apart and 177 wide, so a gap of 23 separates
            // neighbours. The division is an integer one: patch 6 sits at x 400, z 200.
            const float ox = float(patch % 4) * 200, oz = float(patch / 4) * 200;
            for (int j = 0; j <= quads; ++j)
                for (int i = 0; i <= quads; ++i) {
                    const float x = ox + float(i), z = oz + float(j);
                    p.push_back({x, std::sin(x * 0.1f) * std::cos(z * 0.13f) * 3, z});
                    uv.push_back({float(i) / quads, float(j) / quads});
                }
            const uint32_t row = quads + 1;
            for (int j = 0; j < quads; ++j)
                for (int i = 0; i < quads; ++i) {
                    const uint32_t a = base + uint32_t(j) * row + uint32_t(i);
                    // Two triangles a quad, split along the diagonal from a + 1 to a + row and
                    // wound to face +y. The first quad gives 0, 178, 1 and 1, 178, 179.
                    for (uint32_t k : {a, a + row, a + 1, a + 1, a + row, a + row + 1}) idx.push_back(k);
                }
        }
        s.positions = p;
        s.uvs = uv;
        s.indices = idx;
        Material m;
        // The material's normal map is texture 0, so one default texture entry is added below to
        // keep that index in range.
        m.normal_texture = 0;
        s.materials.push_back(m);
        s.textures.resize(1);
        return s;
    }();
    return scene;
}

void BM_FinishMillionTriangles(benchmark::State& state) {
    const Scene& source = million_triangle_mesh();
    const unsigned workers = unsigned(state.range(0));
    for (auto _ : state) {
        Result<Scene> r = validate_mesh(source, nullptr, nullptr, workers);
        if (!r.ok()) state.SkipWithError(std::string(r.error()).c_str());
        benchmark::DoNotOptimize(r.value().tangents.size());
    }
    // Items are triangles, three indices each, so the reported rate is triangles a second.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source.indices.size() / 3));
}
// 1: single-threaded; 0: the tangent step's own choice (hardware threads,
// at most 16); 4 and 16 fixed.
BENCHMARK(BM_FinishMillionTriangles)->Arg(1)->Arg(0)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NormalsMillionTriangles(benchmark::State& state) {
    const Scene& source = million_triangle_mesh();
    for (auto _ : state) {
        // generate_normals writes into the scene it is given, so each iteration takes a new copy
        // of the shared mesh. The copy is inside the timed loop and counts in the result.
        Scene s = source;
        generate_normals(s, nullptr, nullptr);
        benchmark::DoNotOptimize(s.normals.data());
    }
}
BENCHMARK(BM_NormalsMillionTriangles)->Unit(benchmark::kMillisecond);

void BM_TangentsMillionTriangles(benchmark::State& state) {
    Scene prepared = million_triangle_mesh();
    // Normals are made once, ahead of the loop, so that the timing holds the scene copy and the
    // tangent step but not the normals.
    generate_normals(prepared, nullptr, nullptr);
    const unsigned workers = unsigned(state.range(0));
    for (auto _ : state) {
        Scene s = prepared;
        generate_tangent_frames(s, nullptr, nullptr, workers);
        benchmark::DoNotOptimize(s.tangents.data());
    }
}
// Real time is used because the library's default clock counts the calling thread's CPU time,
// which would leave out work done on other threads.
BENCHMARK(BM_TangentsMillionTriangles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A chain of 100 bones along +y, each vertex weighted to two neighbouring
// bones, and a 60-frame clip bending the chain.
const Scene& skinned_chain() {
    static const Scene scene = [] {
        Scene s;
        const int bones = 100, verts = 10000, frames = 60;
        s.bones.resize(bones);
        for (int b = 0; b < bones; ++b) {
            // Bone 0 gets parent -1 and is the root; every other bone's parent comes before it in
            // the list.
            s.bones[size_t(b)].parent = b - 1;
            s.bones[size_t(b)].rest.translation = {0, b == 0 ? 0.0f : 1.0f, 0};
            // Element 13 is the y translation. It has to undo the rest chain: bone 7 rests seven
            // unit steps up, at y = 7, and its matrix moves by -7, so the rest pose leaves the
            // vertices in place.
            s.bones[size_t(b)].inverse_bind.m[13] = -float(b);
        }
        std::vector<Vec3> p(verts), n(verts, Vec3{1, 0, 0});
        std::vector<SkinInfluence> skin(verts);
        for (int v = 0; v < verts; ++v) {
            // Heights run from 0 to just under 99. Vertex 5000 lies at y = 49.5, so it takes bones
            // 49 and 50 at weight 0.5 each. The limit of bones - 2 keeps b + 1 a valid bone, and
            // the two weights sum to 1.
            const float y = float(v) / verts * (bones - 1);
            p[size_t(v)] = {std::cos(float(v)), y, std::sin(float(v))};
            const uint16_t b = uint16_t(std::min(int(y), bones - 2));
            const float f = y - float(b);
            skin[size_t(v)] = SkinInfluence{{b, uint16_t(b + 1), 0, 0}, {1 - f, f, 0, 0}};
        }
        s.positions = p;
        s.normals = n;
        s.skin = skin;
        s.bounds = Bounds{-1, 0, -1, 1, float(bones - 1), 1};
        AnimClip clip;
        clip.frame_count = frames;
        std::vector<BonePose> poses;
        // Poses are stored frame by frame, one for each bone, so frame f and bone b land at f *
        // 100 + b. Swapping the loops would change that layout.
        for (int f = 0; f < frames; ++f)
            for (int b = 0; b < bones; ++b) {
                BonePose pose = s.bones[size_t(b)].rest;
                const float angle = 0.02f * std::sin(float(f) * 0.1f + float(b) * 0.05f);
                // A unit quaternion in x, y, z, w order, turning about z by at most 0.02 radians.
                // The translation stays that of the rest pose, so bone lengths do not change.
                pose.rotation = {0, 0, std::sin(angle / 2), std::cos(angle / 2)};
                poses.push_back(pose);
            }
        clip.poses = poses;
        s.clips.push_back(clip);
        return s;
    }();
    return scene;
}

void BM_SkinningMatrices100Bones(benchmark::State& state) {
    const Scene& s = skinned_chain();
    float t = 0;
    for (auto _ : state) {
        auto m = skinning_matrices(s, 0, t);
        benchmark::DoNotOptimize(m.data());
        // Moving the time on makes successive calls pose different moments. It wraps below 2 after
        // about 154 steps.
        t = std::fmod(t + 0.013f, 2.0f);
    }
}
BENCHMARK(BM_SkinningMatrices100Bones);

void BM_PosedBounds10kVertices(benchmark::State& state) {
    const Scene& s = skinned_chain();
    float t = 0;
    for (auto _ : state) {
        Bounds b = posed_bounds(s, 0, t);
        benchmark::DoNotOptimize(b);
        t = std::fmod(t + 0.013f, 2.0f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.positions.size()));
}
BENCHMARK(BM_PosedBounds10kVertices);

void BM_BakePose10kVertices(benchmark::State& state) {
    const Scene& source = skinned_chain();
    for (auto _ : state) {
        // bake_pose changes the scene it is given, so every iteration starts from an unposed copy;
        // without it, poses would pile up on one another. The copy is part of the measured time.
        Scene s = source;
        bake_pose(s, 0, 0.7f);
        benchmark::DoNotOptimize(s.positions.data());
    }
}
BENCHMARK(BM_BakePose10kVertices);

void BM_ClipMotionBounds(benchmark::State& state) {
    const Scene& s = skinned_chain();
    for (auto _ : state) {
        Bounds b = clip_motion_bounds(s, 0);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_ClipMotionBounds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
