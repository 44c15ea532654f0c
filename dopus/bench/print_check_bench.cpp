// print_check_bench [TRIANGLES] [ROUNDS]: the print check's four reductions
// (edge runs over sorted keys, the signed volume, the highest projection and
// the resting area of one normal bin) over a mesh of TRIANGLES triangles
// (1,000,000 by default), on the pool's workers against one thread in the
// same run. Prints the best time of ROUNDS (5) for each, the speed-up and
// the hardware threads. Run with `./dev run print_check_bench`.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_grid.h"
#include "viewer_window/tasks/parallel_loops.h"
#include "viewer_window/tasks/print_passes.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

struct Input {
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
    std::vector<uint64_t> keys;    // sorted edge keys
    std::vector<uint32_t> groups;  // a bin per triangle
};

// A grid surface of about `triangles` triangles, slightly rippled.
Input make_input(size_t triangles) {
    Input in;
    bench::GridMesh g = bench::rippled_grid(triangles, [](float x, float y, float ripple) {
        return Vec3{x, y, ripple};
    });
    in.positions = std::move(g.positions);
    in.indices = std::move(g.indices);
    for (size_t t = 0; t < in.indices.size() / 3; ++t) in.groups.push_back(uint32_t(t % 4096));
    in.keys = triangle_edge_keys(in.indices, weld_vertices(in.positions));
    parallel_sort(std::span<uint64_t>(in.keys));
    return in;
}

using bench::best_ms;

volatile double g_sink = 0;

}  // namespace

int main(int argc, char** argv) {
    const size_t triangles = argc > 1 ? size_t(std::strtoull(argv[1], nullptr, 10)) : 1000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const Input in = make_input(triangles);
    const double top = extent_along(in.positions, {0, 0, -1});
    struct Pass {
        const char* name;
        void (*run)(const Input&, double);
    } passes[] = {
        {"edge runs", [](const Input& i, double) { g_sink = double(count_edges(i.keys).open); }},
        {"signed volume", [](const Input& i, double) { g_sink = enclosed_volume(i.positions, i.indices); }},
        {"highest projection", [](const Input& i, double) { g_sink = extent_along(i.positions, {0, 0, -1}); }},
        {"resting area", [](const Input& i, double t) {
             g_sink = resting_area(i.positions, i.indices, i.groups, 5, {0, 0, -1}, t, 0.001);
         }},
    };
    std::printf("print check reductions: %zu triangles, %zu vertices, %lld hardware threads, best of %d\n",
                in.indices.size() / 3, in.positions.size(), static_cast<long long>(loop_threads()), rounds);
    double all_workers = 0, all_one = 0;
    for (const Pass& p : passes) {
        set_loop_threads(0);
        const double workers = best_ms(rounds, [&] { p.run(in, top); });
        set_loop_threads(1);
        const double one = best_ms(rounds, [&] { p.run(in, top); });
        set_loop_threads(0);
        all_workers += workers, all_one += one;
        std::printf("  %-20s workers %8.3f ms  one thread %8.3f ms  x%.2f\n", p.name, workers, one, one / workers);
    }
    std::printf("  %-20s workers %8.3f ms  one thread %8.3f ms  x%.2f\n", "all four", all_workers, all_one,
                all_one / all_workers);
    return 0;
}
