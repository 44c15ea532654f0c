// Level-of-detail pieces: the build (split and simplification) of a mesh of
// about a million triangles on one worker and on as many as the machine
// gives; then one-sample 512 x 512 and 1920 x 1080 frames of that mesh seen
// from far away, drawn as whole batches, by the CPU selection of pieces and
// by their culling on the GPU (levels adopted before the timing starts; the
// camera nudged each iteration so each frame draws anew).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/frame/place_request.h"
#include "gpu/device.h"
#include "passes/pieces/piece_build.h"
#include "render_bench_support.h"
#include "target/target.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"

using namespace tarnwick;
using namespace tarnwick::render;
using namespace render_bench;

namespace {

constexpr int grid_side = 708;  // 2 x 708^2 = 1,002,528 triangles

// A wavy grid of grid_side^2 quads over [-2, 2]^2.
const Scene& dense_grid() {
    static const Scene scene = [] {
        Scene s;
        const int n = grid_side;
        auto& p = s.positions.write();
        auto& normals = s.normals.write();
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x) {
                const float fx = float(x) / n * 4 - 2, fz = float(z) / n * 4 - 2;
                const float h = 0.2f * std::sin(fx * 3) * std::cos(fz * 3);
                p.push_back({fx, h, fz});
                const float dx = 0.6f * std::cos(fx * 3) * std::cos(fz * 3), dz = -0.6f * std::sin(fx * 3) * std::sin(fz * 3);
                const float l = std::sqrt(dx * dx + 1 + dz * dz);
                normals.push_back({-dx / l, 1 / l, -dz / l});
            }
        auto& idx = s.indices.write();
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x) {
                const uint32_t a = uint32_t(z * (n + 1) + x), b = a + 1, c = a + uint32_t(n + 1), d = c + 1;
                idx.insert(idx.end(), {a, c, b, b, c, d});
            }
        s.triangle_materials = std::vector<uint32_t>(idx.size() / 3, 0);
        s.materials.push_back(Material{});
        s.bounds = Bounds{-2, -0.2f, -2, 2, 0.2f, 2};
        s.has_normals = 1;
        s.revision = 1;
        return s;
    }();
    return scene;
}

Level_Build_Inputs build_inputs() {
    const Scene& s = dense_grid();
    Level_Build_Inputs in;
    in.indices.assign(s.indices.begin(), s.indices.end());
    in.positions.reserve(s.positions.size() * 3);
    for (const Vec3& v : s.positions) in.positions.insert(in.positions.end(), {v.x, v.y, v.z});
    Piece_Batch batch;
    batch.index_count = uint32_t(in.indices.size());
    in.batches.push_back(batch);
    return in;
}

// Arg: the workers (0: the rule for this machine).
void BM_PieceBuild(benchmark::State& state) {
    const Level_Build_Inputs inputs = build_inputs();
    const uint32_t workers = uint32_t(state.range(0));
    size_t pieces = 0, levels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Level_Build build;
        build.in = inputs;
        state.ResumeTiming();
        pieces_build_now(build, workers);
        pieces = build.pieces.size();
        levels = build.levels.size();
    }
    state.counters["workers"] = double(workers ? workers
                                               : pieces_worker_count(inputs.indices.size(),
                                                                     std::thread::hardware_concurrency()));
    state.counters["pieces"] = double(pieces);
    state.counters["levels"] = double(levels);
}
BENCHMARK(BM_PieceBuild)->Arg(1)->Arg(0)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

bool make_request(Request& r, uint32_t w, uint32_t h, uint64_t id) {
    // About eight times as far as the framing distance.
    wire::RenderSettings s;
    s.output_width = w;
    s.output_height = h;
    s.flags = 0x00740000;  // no floor, no jitter
    s.supersample = 1;
    return write_bench_request(r, dense_grid(), bench_camera({0, 12, 36}, 0.5f, 200.0f), s, id);
}

// Args: 0 whole batches, 1 the CPU selection, 2 the GPU culling; the
// picture's size.
void BM_FarFrame(benchmark::State& state) {
    const bool pieces = state.range(0) != 0;
    const uint32_t w = uint32_t(state.range(1)), h = uint32_t(state.range(2));
    Helper_Options options = bench_options();
    options.pieces = pieces;
    options.piece_cull = state.range(0) == 2;
    // The culling pass coarsens the far pieces as the CPU selection does.
    options.piece_levels = options.piece_cull;
    Bench_Device d(state, options);
    if (!d.up) return;
    Device& device = d.device;
    Request r;
    std::vector<float> pixels(size_t(w) * h * 4);
    Place_Outputs out;
    out.picture_floats = pixels;
    bool ok = make_request(r, w, h, 1) && place_request(device, r.view, out) == Vk_Error::None;
    Render_Target* target = nullptr;
    if (ok && pieces) {
        // The upload started the level build: wait for it, then the next
        // frame adopts its levels.
        ok = render_target_create(device, target) == Vk_Error::None;
        for (int i = 0; ok && i < 6000; ++i) {
            const Level_Build* b = target->forward.scene.level_build.get();
            if (!b || b->done.load()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        nudge_camera(r, 0.001f);
        ok = ok && place_request(device, r.view, out) == Vk_Error::None && !target->forward.scene.pieces.pieces.empty();
    }
    if (!ok) {
        state.SkipWithError(pieces ? "the frame or the level build failed" : "the first frame failed");
    } else {
        float eye = 0;
        for (auto _ : state) {
            eye += 0.001f;
            nudge_camera(r, eye);
            if (place_request(device, r.view, out) != Vk_Error::None) {
                state.SkipWithError("a frame failed");
                break;
            }
        }
        if (target && options.piece_cull) {
            if (!target->forward.piece_cull.gpu_selected[0]) state.SkipWithError("the GPU culling did not run");
        } else if (target) {
            // The triangles the camera's selection drew in the last frame.
            const Forward_Scene& s = target->forward.scene;
            uint64_t drawn = 0;
            for (size_t b = 0; b < s.batches.size(); ++b) {
                if (!s.camera_pieces.valid || !s.camera_pieces.uses_list[b]) {
                    drawn += s.batches[b].index_count;
                    continue;
                }
                for (uint32_t j = 0; j < s.camera_pieces.count[b]; ++j)
                    drawn += s.pieces.levels[s.camera_pieces.list[s.camera_pieces.first[b] + j]].index_count;
            }
            state.counters["triangles"] = double(drawn / 3);
        } else {
            state.counters["triangles"] = double(dense_grid().indices.size() / 3);
        }
    }
}
BENCHMARK(BM_FarFrame)
    ->ArgsProduct({{0, 1, 2}, {512}, {512}})
    ->ArgsProduct({{0, 1, 2}, {1920}, {1080}})
    ->ArgNames({"pieces", "w", "h"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
