// The voxel mesh builder over a 256^3 model: solid terrain with noise on its
// surface and scattered holes, the kind of scene a large .vox file holds.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "voxels/mesh.h"

using namespace tarnwick::codecs;

namespace {

std::vector<uint8_t> terrain(int64_t side) {
    std::vector<uint8_t> cells(static_cast<size_t>(side * side * side));
    std::mt19937 random(11);
    for (int64_t z = 0; z < side; ++z)
        for (int64_t y = 0; y < side; ++y)
            for (int64_t x = 0; x < side; ++x) {
                double height = side * (0.5 + 0.2 * std::sin(x * 0.07) * std::cos(y * 0.05));
                if (z > height || random() % 50 == 0) continue;
                cells[static_cast<size_t>(x + side * (y + side * z))] = static_cast<uint8_t>(1 + (z / 16) % 8);
            }
    return cells;
}

void BM_MeshVoxels256(benchmark::State& state) {
    const int64_t side = 256;
    static const std::vector<uint8_t> cells = terrain(side);
    VoxelGrid grid{side, side, side, cells.data(), static_cast<int64_t>(cells.size())};
    const float identity[16] = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 1};
    std::array<int32_t, 256> map{};
    for (int i = 0; i < 256; ++i) map[i] = i;
    int64_t vertices = 0;
    for (auto _ : state) {
        MeshOutput out;
        if (mesh_voxels(grid, identity, map.data(), out, -1) != MeshStatus::Done) state.SkipWithError("mesh failed");
        vertices = out.vertex_count();
        out.free_all();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(cells.size()));
}
BENCHMARK(BM_MeshVoxels256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
