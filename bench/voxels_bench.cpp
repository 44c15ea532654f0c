// The voxel mesh builder over a 256^3 model: solid terrain with noise on its
// surface and scattered holes, the kind of scene a large .vox file holds;
// surface nets of a 256^3 field, a 100,000-atom molecule file, and the
// OpenVDB reader over a 10-million-voxel level set (written at start by
// Debian's python3-openvdb; that case is skipped without it).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tarnwick/codecs/voxels/abi.h"
#include "tarnwick/codecs/voxels/mesh.h"
#include "tarnwick/codecs/voxels/nets.h"

using namespace tarnwick::codecs;

namespace {

// Generates large inputs and times turning each of them into a mesh: filled voxels, a distance
// field, a molecule text file and a volume file. The inputs are kept in static variables, because
// the benchmark library may call a benchmark function several times while it settles on an
// iteration count. The first two cases call the mesh builders directly, while the file cases go
// through tv_decode and so include parsing. Each pass makes its own output, reads the counts from
// it and then frees it, so memory does not grow with the iterations.
std::vector<uint8_t> terrain(int64_t side) {
    std::vector<uint8_t> cells(static_cast<size_t>(side * side * side));
    std::mt19937 random(11);
    for (int64_t z = 0; z < side; ++z)
        for (int64_t y = 0; y < side; ++y)
            for (int64_t x = 0; x < side; ++x) {
                // The surface lies between 0.3 and 0.7 of the side: for 256, between 76.8 and
                // 179.2.
                double height = side * (0.5 + 0.2 * std::sin(x * 0.07) * std::cos(y * 0.05));
                // The height test comes first, so a random number is drawn only for cells under
                // the surface. Swapping the tests would change which cells become holes. About one
                // cell in 50 is left at 0, which is empty.
                if (z > height || random() % 50 == 0) continue;
                // x runs fastest, then y, then z. Values are bands 16 layers thick, from 1 to 8
                // and round again: z = 20 gives 2, z = 130 gives 1. The added 1 keeps a filled
                // cell from becoming 0.
                cells[static_cast<size_t>(x + side * (y + side * z))] = static_cast<uint8_t>(1 + (z / 16) % 8);
            }
    return cells;
}

void BM_MeshVoxels256(benchmark::State& state) {
    const int64_t side = 256;
    static const std::vector<uint8_t> cells = terrain(side);
    VoxelGrid grid{side, side, side, cells.data(), static_cast<int64_t>(cells.size())};
    // The diagonal scales by 0.1, so a model of 256 voxels is 25.6 units long.
    const float identity[16] = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 1};
    std::array<int32_t, 256> map{};
    // Each cell value maps to itself, so the bands keep their numbers.
    for (int i = 0; i < 256; ++i) map[i] = i;
    int64_t vertices = 0;
    for (auto _ : state) {
        MeshOutput out;
        if (mesh_voxels(grid, identity, map.data(), out, -1) != MeshStatus::Done) state.SkipWithError("mesh failed");
        // The count is read before free_all gives the arrays back.
        vertices = out.vertex_count();
        out.free_all();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(cells.size()));
}
BENCHMARK(BM_MeshVoxels256)->Unit(benchmark::kMillisecond);

void BM_SurfaceNets256(benchmark::State& state) {
    const int64_t n = 256;
    // Filled once, outside the timing. The lambda can use n without capturing it because n is a
    // constant initialised with a constant.
    static const std::vector<float> field = [] {
        std::vector<float> f(size_t(n * n * n));
        for (int64_t z = 0; z < n; ++z)
            for (int64_t y = 0; y < n; ++y)
                for (int64_t x = 0; x < n; ++x) {
                    // 127.5 is the midpoint of cells 0 to 255. Distance minus 100 is negative
                    // inside the sphere, and the ripple adds at most 4 either way, so the surface
                    // stays between radius 96 and 104 and does not reach the edge of the field.
                    const double dx = x - 127.5, dy = y - 127.5, dz = z - 127.5;
                    // A sphere with ripples: a surface of some detail.
                    f[size_t(x + n * (y + n * z))] =
                        float(std::sqrt(dx * dx + dy * dy + dz * dz) - 100 + 4 * std::sin(x * 0.2) * std::cos(y * 0.2));
                }
        return f;
    }();
    const DenseField dense{n, n, n, field.data(), int64_t(field.size())};
    int64_t quads = 0;
    for (auto _ : state) {
        MeshOutput out;
        quads = mesh_distance(dense, out);
        out.free_all();
    }
    state.counters["quads"] = double(quads);
}
BENCHMARK(BM_SurfaceNets256)->Unit(benchmark::kMillisecond);

// 101 V2000 records of 990 atoms in chains of bonds: 99,990 atoms.
std::string molecule_file() {
    std::string s;
    char line[96];
    for (int m = 0; m < 101; ++m) {
        s += "bench\n\n\n";
        // The counts are fixed fields three characters wide, so 990 atoms and 989 bonds run
        // together without a space. A record cannot count beyond 999 this way, which is why the
        // file is made of many records.
        std::snprintf(line, sizeof line, "990989  0  0  0  0            999 V2000\n");
        s += line;
        for (int a = 0; a < 990; ++a) {
            // Atoms stand 1.4 apart in rows of 30, giving 33 rows. A row is 29 * 1.4 = 40.6 long
            // and records are shifted by 50, so neighbouring records do not overlap.
            std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f C   0  0  0  0  0  0  0  0  0  0  0  0\n",
                          float(a % 30) * 1.4f + float(m) * 50, float(a / 30) * 1.4f, 0.0f);
            s += line;
        }
        for (int b = 1; b < 990; ++b) {
            // Atom numbers start at 1, and each atom is bonded to the next, 989 bonds for 990
            // atoms. The bond type alternates: 2 for b = 1, 1 for b = 2.
            std::snprintf(line, sizeof line, "%3d%3d%3d  0\n", b, b + 1, 1 + b % 2);
            s += line;
        }
        s += "M  END\n$$$$\n";
    }
    return s;
}

void BM_MoleculeMesh100k(benchmark::State& state) {
    static const std::string file = molecule_file();
    int64_t vertices = 0;
    for (auto _ : state) {
        VoxelMesh mesh{};
        if (!tv_decode(Tv_Format_Sdf, reinterpret_cast<const uint8_t*>(file.data()), int64_t(file.size()), nullptr,
                       nullptr, nullptr, nullptr, &mesh))
            state.SkipWithError(mesh.error);
        vertices = mesh.vertex_count;
        // Called after a failed decode too, and only once the error text and the vertex count have
        // been read from the mesh.
        tv_mesh_free(&mesh);
    }
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_MoleculeMesh100k)->Unit(benchmark::kMillisecond);

// A level-set sphere of radius 370 voxels with a band of 3 on each side:
// 10.3 million active voxels in leaves, as OpenVDB writes it (about 41 MB).
std::vector<uint8_t> sphere_vdb() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::filesystem::path script = dir / "tw_bench_sphere.py", out = dir / "tw_bench_sphere.vdb";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python is started on it.
    std::ofstream(script) << "import sys, pyopenvdb as vdb\n"
                             "g = vdb.createLevelSetSphere(radius=370.0, halfWidth=3.0)\n"
                             "vdb.write(sys.argv[1], grids=[g])\n";
    std::vector<uint8_t> bytes;
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + out.string() + "' 2>/dev/null";
    // If the command fails, bytes stays empty, and the caller takes that as the sign to skip.
    if (std::system(command.c_str()) == 0) {
        std::ifstream f(out, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
    }
    // Both files are removed whether or not the command worked; remove does not mind a missing
    // file. The reading stream has been closed by then, at the end of its block.
    std::filesystem::remove(script);
    std::filesystem::remove(out);
    return bytes;
}

// Reading and meshing the whole file: tree, Blosc values, surface.
void BM_OpenVdbLevelSet10M(benchmark::State& state) {
    // The script runs once, at the first call; later calls reuse the bytes, or the empty result.
    static const std::vector<uint8_t> file = sphere_vdb();
    if (file.empty()) {
        state.SkipWithError("python3-openvdb is not installed");
        return;
    }
    int64_t vertices = 0;
    for (auto _ : state) {
        VoxelMesh mesh{};
        if (!tv_decode(Tv_Format_Vdb, file.data(), int64_t(file.size()), nullptr, nullptr, nullptr, nullptr, &mesh))
            state.SkipWithError(mesh.error);
        vertices = mesh.vertex_count;
        tv_mesh_free(&mesh);
    }
    state.counters["file_MB"] = double(file.size()) / 1e6;
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_OpenVdbLevelSet10M)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
