// The model writers on a one-million-triangle skinned scene with a 10-second
// clip (64 bones, 301 frames): write_glb and write_fbx, the heap they hold at
// their peak against the file they make, and assimp's export of the same
// model in the same run (`assimp export IN.glb OUT.glb` and OUT.fbx, its
// import of the input included, as a user of the command sees it).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "run_program.h"
#include "tarnwick/export/model_writers.h"

using namespace tarnwick;

namespace {

// Bytes the program holds on the heap now and at most since the last reset.
std::atomic<int64_t> g_live{0}, g_peak{0};

void note_alloc(int64_t n) {
    const int64_t now = g_live.fetch_add(n) + n;
    int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// Every allocation carries its size in front of it, so the frees can count.
void* operator new(size_t n) {
    void* p = std::malloc(n + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<size_t*>(p) = n;
    note_alloc(int64_t(n));
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    char* base = static_cast<char*>(p) - 16;
    g_live.fetch_sub(int64_t(*reinterpret_cast<size_t*>(base)));
    std::free(base);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void* operator new[](size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

// A grid of 501 x 1000 vertices (1,000,000 triangles) along Y, skinned to a
// chain of 64 bones that sways over 301 frames.
const Scene& big_scene() {
    static const Scene scene = [] {
        Scene s;
        constexpr uint32_t W = 501, H = 1001, B = 64, F = 301;
        auto& p = s.positions.write();
        auto& n = s.normals.write();
        auto& uv = s.uvs.write();
        auto& skin = s.skin.write();
        p.reserve(W * H), n.reserve(W * H), uv.reserve(W * H), skin.reserve(W * H);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                p.push_back({x * 0.002f, y * 0.002f, 0});
                n.push_back({0, 0, 1});
                uv.push_back({x / float(W - 1), y / float(H - 1)});
                SkinInfluence i;
                const float at = y * float(B - 1) / float(H - 1);
                i.bones[0] = uint16_t(at), i.bones[1] = uint16_t(std::min<uint32_t>(uint32_t(at) + 1, B - 1));
                i.weights[1] = at - std::floor(at), i.weights[0] = 1 - i.weights[1];
                skin.push_back(i);
            }
        auto& idx = s.indices.write();
        idx.reserve(size_t(W - 1) * (H - 1) * 6);
        for (uint32_t y = 0; y + 1 < H; ++y)
            for (uint32_t x = 0; x + 1 < W; ++x) {
                const uint32_t a = y * W + x;
                idx.insert(idx.end(), {a, a + 1, a + W, a + 1, a + W + 1, a + W});
            }
        s.materials.resize(1);
        for (uint32_t b = 0; b < B; ++b) {
            Bone bone;
            bone.parent = int32_t(b) - 1;
            bone.rest.translation = {0, b ? 2.0f / B : 0.0f, 0};
            bone.inverse_bind.m[13] = -2.0f * b / B;
            bone.name = "bone" + std::to_string(b);
            s.bones.push_back(bone);
        }
        AnimClip clip;
        clip.name = "sway";
        clip.duration = 10;
        clip.frame_count = F;
        auto& poses = clip.poses.write();
        for (uint32_t f = 0; f < F; ++f)
            for (uint32_t b = 0; b < B; ++b) {
                BonePose pose = s.bones[b].rest;
                const float a = 0.02f * std::sin(f * 0.1f);
                pose.rotation = {0, 0, std::sin(a / 2), std::cos(a / 2)};
                poses.push_back(pose);
            }
        s.clips.push_back(clip);
        return s;
    }();
    return scene;
}

void time_writer(benchmark::State& state, bool glb) {
    const Scene& s = big_scene();
    uint64_t bytes = 0;
    int64_t peak = 0;
    for (auto _ : state) {
        const int64_t before = g_live.load();
        g_peak.store(before);
        ModelWriteResult r = glb ? write_glb(s, {}) : write_fbx(s, {});
        peak = g_peak.load() - before;
        if (!r.error.empty()) state.SkipWithError(r.error.c_str());
        bytes = r.bytes.size();
        benchmark::DoNotOptimize(r.bytes.data());
    }
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["peak_heap_MB"] = double(peak) / 1e6;
    state.counters["peak_per_file_byte"] = bytes ? double(peak) / double(bytes) : 0;
}

void BM_WriteGlb(benchmark::State& state) { time_writer(state, true); }
void BM_WriteFbx(benchmark::State& state) { time_writer(state, false); }

// assimp's command on our GLB of the same scene.
void time_assimp(benchmark::State& state, const char* extension) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tarnwick-writer-bench";
    std::filesystem::create_directories(dir);
    const std::filesystem::path in = dir / "in.glb", out = dir / (std::string("out") + extension);
    {
        const ModelWriteResult r = write_glb(big_scene(), {});
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(r.bytes.data()), std::streamsize(r.bytes.size()));
    }
    for (auto _ : state) {
        const int status = tw_test::run_program({"assimp", "export", in.string(), out.string()});
        if (status != 0) {
            state.SkipWithError("assimp export failed or is not installed (assimp-utils)");
            break;
        }
    }
    std::error_code ec;
    state.counters["file_MB"] = double(std::filesystem::file_size(out, ec)) / 1e6;
}

void BM_AssimpExportGlb(benchmark::State& state) { time_assimp(state, ".glb"); }
void BM_AssimpExportFbx(benchmark::State& state) { time_assimp(state, ".fbx"); }

}  // namespace

BENCHMARK(BM_WriteGlb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteFbx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AssimpExportGlb)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AssimpExportFbx)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
