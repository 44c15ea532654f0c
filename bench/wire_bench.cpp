// Request writing for a 1-million-triangle scene with 50 textured materials,
// with the prepared-texture cache missing and hitting, and validation of the
// result (which must not allocate).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tarnwick/wire/validate.h"
#include "tarnwick/wire/writer/writer.h"

namespace {

// Times writing a render request from a large generated scene and checking the finished bytes. The
// three benchmarks share one static scene, whose caches and texture_set_key decide how much work a
// write can skip, so each writing benchmark sets them before it measures. The global operator new
// is replaced by one that adds to this counter, which lets the validation benchmark fail if the
// check allocates. The count covers the whole process, so it means something only as a difference
// taken around a call.
std::atomic<uint64_t> g_allocations{0};

}  // namespace

// The counting operator new takes its memory from malloc, so the operator
// delete beside it frees it there; GCC, seeing only the inlined pair at a
// static initialiser, reports them as mismatched.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Relaxed order is enough for a plain tally. A request for 0 bytes becomes 1, because operator new
// must return a non-null pointer while malloc(0) may return null.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form is replaced as well, so that either form of delete ends in free, matching the
// malloc above.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tarnwick;
using namespace tarnwick::wire;

const Scene& big_scene() {
    static const Scene scene = [] {
        Scene s;
        const uint32_t side = 708;  // 707 * 707 * 2 = 999,698 triangles
        std::vector<Vec3> positions, normals;
        std::vector<Vec2> uvs;
        positions.reserve(side * side);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                positions.push_back({float(x), float(y), float((x * 7 + y * 3) % 11)});
                normals.push_back({0, 0, 1});
                uvs.push_back({float(x) / side, float(y) / side});
            }
        std::vector<uint32_t> indices, triangle_materials;
        for (uint32_t y = 0; y + 1 < side; ++y)
            for (uint32_t x = 0; x + 1 < side; ++x) {
                // A row is side vertices long, so i + side is the vertex above. The quad at i = 0
                // gives the triangles 0, 1, 708 and 1, 709, 708, which share a diagonal and turn
                // the same way.
                const uint32_t i = y * side + x;
                indices.insert(indices.end(), {i, i + 1, i + side, i + 1, i + side + 1, i + side});
                // One entry for each of the quad's two triangles, keeping this list as long as the
                // triangle list. Materials change every 15 columns: x = 14 has 0, x = 15 has 1,
                // and the last column, 706, has 47.
                triangle_materials.push_back((x / 15) % 50);
                triangle_materials.push_back((x / 15) % 50);
            }
        s.positions = positions;
        s.normals = normals;
        s.uvs = uvs;
        s.indices = indices;
        s.triangle_materials = triangle_materials;
        for (int m = 0; m < 50; ++m) {
            Material material;
            // Texture m is added in the same pass as material m, so the index is valid once the
            // loop ends.
            material.base_color_texture = m;
            material.base_color_r = float(m) / 50;
            s.materials.push_back(material);
            SceneTexture t;
            t.name = "map" + std::to_string(m);
            t.decoded_width = t.decoded_height = t.source_width = t.source_height = 256;
            t.channels = 4;
            t.flags = SCENE_TEXTURE_COLOUR;
            // The size has to agree with the 256 x 256 size and four channels set above. Filling
            // with m makes the content of each texture different.
            t.texels = std::vector<uint8_t>(256 * 256 * 4, static_cast<uint8_t>(m));
            s.textures.push_back(std::move(t));
        }
        s.revision = 1;
        return s;
    }();
    return scene;
}

// Copies the default rig into a vector, which the callers keep in a local that outlives the write.
std::vector<LightRecord> lights() {
    const auto rig = default_light_rig();
    return {rig.begin(), rig.end()};
}

// Every id recomputed, every texture prepared and hashed anew.
void BM_WriteRequestCacheMiss(benchmark::State& state) {
    Scene& scene = const_cast<Scene&>(big_scene());
    const auto l = lights();
    RenderSettings settings;
    for (auto _ : state) {
        // Three things are reset within the timed loop: the scene's cached state, its texture key
        // and, by making a new one, the texture cache. Leaving out any of them could let a pass
        // reuse work of the one before.
        scene.caches.clear_validity();
        scene.texture_set_key = 0;
        PreparedTextureCache cache;
        std::vector<uint8_t> b = write_request({.scene = scene, .camera = Camera{}, .settings = settings, .lights = l,
                                                .request_id = 1, .sample_budget = 64, .texture_cache = &cache});
        // An empty result is how write_request reports a refusal.
        if (b.empty()) state.SkipWithError("the request was refused");
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_WriteRequestCacheMiss)->Unit(benchmark::kMillisecond)->UseRealTime();

// The prepared textures and the scene's ids are reused.
void BM_WriteRequestCacheHit(benchmark::State& state) {
    Scene& scene = const_cast<Scene&>(big_scene());
    // Cleared once and not in the loop. The first pass fills the caches and is timed too, so its
    // cost is spread over all iterations. The key is non-zero here, unlike in the miss case.
    scene.caches.clear_validity();
    scene.texture_set_key = 7;
    const auto l = lights();
    RenderSettings settings;
    PreparedTextureCache cache;
    for (auto _ : state) {
        std::vector<uint8_t> b = write_request({.scene = scene, .camera = Camera{}, .settings = settings, .lights = l,
                                                .request_id = 1, .sample_budget = 64, .texture_cache = &cache});
        if (b.empty()) state.SkipWithError("the request was refused");
        benchmark::DoNotOptimize(b.data());
    }
    // The scene is shared, so the key goes back to the 0 it has in the miss case.
    scene.texture_set_key = 0;
}
BENCHMARK(BM_WriteRequestCacheHit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ValidateRequest(benchmark::State& state) {
    Scene& scene = const_cast<Scene&>(big_scene());
    const auto l = lights();
    // Written once before the loop and without a texture cache, so only the check is timed.
    const std::vector<uint8_t> request =
        write_request({.scene = scene, .camera = Camera{}, .settings = RenderSettings{}, .lights = l,
                       .request_id = 1, .sample_budget = 64});
    if (request.empty()) {
        state.SkipWithError("the request was refused");
        return;
    }
    uint64_t allocations = 0;
    for (auto _ : state) {
        // The counter is read directly before and after the call, which leaves out allocations
        // made by the benchmark itself.
        const uint64_t before = g_allocations.load();
        const CheckResult r = validate_request(request.data(), request.size());
        allocations += g_allocations.load() - before;
        if (r != CheckResult::None) state.SkipWithError("the request did not validate");
        benchmark::DoNotOptimize(r);
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(request.size()));
    // Checked after the loop on the sum of all passes, so a single allocation in any pass fails
    // the benchmark.
    if (allocations != 0) state.SkipWithError("validate_request allocated");
}
BENCHMARK(BM_ValidateRequest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
