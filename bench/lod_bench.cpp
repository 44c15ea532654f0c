// The level-of-detail simplifier against meshoptimizer's meshopt_simplify on
// the same mesh: draco's bunny subdivided twice (about 1.1 million
// triangles). Each case simplifies to one threshold; the peer simplifies to
// the triangle count ours reached, unbounded in error. Counters: the
// triangles left and the one-sided Hausdorff distance from the source's
// vertices to the simplified surface, in model units (a sampled estimate).
//
//   ./dev bench lod_bench      (TW_LOD_BUNNY names bun_zipper.ply, else the sample cache)
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/lod.h"

using namespace tarnwick;

namespace {

std::filesystem::path bunny_path() {
    // The variable is taken as it stands, without a check that the file exists; a bad path shows
    // up later as an empty read.
    if (const char* p = std::getenv("TW_LOD_BUNNY")) return p;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".cache/tarnwick/src/samples-draco-testdata/bun_zipper.ply";
}

// Each triangle into four through its edges' midpoints (shared per edge).
void subdivide(std::vector<Vec3>& p, std::vector<uint32_t>& idx) {
    // Maps an edge, smaller index first, to its midpoint's vertex. Two triangles that run along an
    // edge in opposite directions so find the same vertex, and the mesh stays joined there.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> mid;
    auto midpoint = [&](uint32_t a, uint32_t b) {
        const auto key = std::make_pair(std::min(a, b), std::max(a, b));
        // The index offered is the one the next push_back will fill. If the edge is already known,
        // emplace changes nothing and the stored index is returned.
        auto [it, fresh] = mid.emplace(key, uint32_t(p.size()));
        if (fresh) p.push_back({(p[a].x + p[b].x) / 2, (p[a].y + p[b].y) / 2, (p[a].z + p[b].z) / 2});
        return it->second;
    };
    std::vector<uint32_t> out;
    out.reserve(idx.size() * 4);
    for (size_t t = 0; t < idx.size(); t += 3) {
        const uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
        const uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
        // Three corner triangles and the middle one, all wound as the source was. Three indices
        // become twelve, so two rounds give 16 times the triangles.
        out.insert(out.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
    }
    idx = std::move(out);
}

const Scene* big_bunny() {
    static Scene scene;
    static bool tried = false;
    // Only the first call loads. A failure is remembered as an empty scene, so later benchmarks
    // get null at once without reading the file again.
    if (tried) return scene.positions.empty() ? nullptr : &scene;
    tried = true;
    std::ifstream in(bunny_path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    Result<Scene> bunny = mesh_decoders().decode(bytes, "", nullptr, nullptr);
    if (!bunny.ok()) return nullptr;
    std::vector<Vec3> p(bunny->positions.begin(), bunny->positions.end());
    std::vector<uint32_t> idx(bunny->indices.begin(), bunny->indices.end());
    subdivide(p, idx);
    subdivide(p, idx);
    scene.positions = p;
    scene.indices = idx;
    // Every triangle points at material 0, the single one made on the next line.
    scene.triangle_materials = std::vector<uint32_t>(idx.size() / 3, 0);
    scene.materials.resize(1);
    // Midpoints lie between existing vertices, so subdividing cannot widen the box and the decoded
    // bounds still hold.
    scene.bounds = bunny->bounds;
    return &scene;
}

// The largest distance from a sample of the source's vertices to the
// nearest point of the simplified triangles (a grid over their boxes).
double hausdorff(const Scene& source, const std::vector<Vec3>& p, const std::vector<uint32_t>& idx) {
    const Bounds& b = source.bounds;
    const double size = std::max({b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z});
    const int n = 64;
    // Cells are cubes sized by the longest side, so a flatter box leaves part of the grid empty.
    // Points outside the box are clamped into the border cells.
    const double cell = size / n;
    auto cell_of = [&](double v, double lo) { return std::clamp(int((v - lo) / cell), 0, n - 1); };
    std::vector<std::vector<uint32_t>> grid(size_t(n) * n * n);
    for (uint32_t t = 0; t < idx.size() / 3; ++t) {
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (int c = 0; c < 3; ++c) {
            const Vec3& q = p[idx[3 * t + uint32_t(c)]];
            const float v[3] = {q.x, q.y, q.z};
            for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
        }
        // A triangle is listed in every cell its box touches, so the search may measure it more
        // than once, which does not change a minimum.
        for (int z = cell_of(lo[2], b.min_z); z <= cell_of(hi[2], b.min_z); ++z)
            for (int y = cell_of(lo[1], b.min_y); y <= cell_of(hi[1], b.min_y); ++y)
                for (int x = cell_of(lo[0], b.min_x); x <= cell_of(hi[0], b.min_x); ++x)
                    grid[size_t((z * n + y) * n + x)].push_back(t);
    }
    auto distance_to = [&](const Vec3& q, uint32_t t) {
        // Point to triangle, by the closest point on the plane or the edges.
        const Vec3 a = p[idx[3 * t]], bb = p[idx[3 * t + 1]], c = p[idx[3 * t + 2]];
        auto sub = [](Vec3 u, Vec3 v) { return Vec3{u.x - v.x, u.y - v.y, u.z - v.z}; };
        auto dotp = [](Vec3 u, Vec3 v) { return double(u.x) * v.x + double(u.y) * v.y + double(u.z) * v.z; };
        auto segment = [&](Vec3 u, Vec3 v) {
            const Vec3 d = sub(v, u), w = sub(q, u);
            const double l = dotp(d, d);
            // An edge of zero length gives s = 0, the distance to its one point, instead of a
            // division by zero.
            const double s = l > 0 ? std::clamp(dotp(w, d) / l, 0.0, 1.0) : 0;
            const double ex = w.x - s * d.x, ey = w.y - s * d.y, ez = w.z - s * d.z;
            return std::sqrt(ex * ex + ey * ey + ez * ez);
        };
        const Vec3 e0 = sub(bb, a), e1 = sub(c, a), w = sub(q, a);
        const double d00 = dotp(e0, e0), d01 = dotp(e0, e1), d11 = dotp(e1, e1), d20 = dotp(w, e0), d21 = dotp(w, e1);
        const double den = d00 * d11 - d01 * d01;
        // den is zero for a triangle without area, which has no usable plane, so only its edges
        // count. Otherwise v and u are the weights along e0 and e1: with both at 0.25 the foot of
        // the perpendicular is inside and the plane distance holds, while 0.75 each sums to 1.5
        // and falls through to the edges.
        if (den > 0) {
            const double v = (d11 * d20 - d01 * d21) / den, u = (d00 * d21 - d01 * d20) / den;
            if (v >= 0 && u >= 0 && u + v <= 1) {
                const double px = a.x + v * e0.x + u * e1.x - q.x, py = a.y + v * e0.y + u * e1.y - q.y,
                             pz = a.z + v * e0.z + u * e1.z - q.z;
                return std::sqrt(px * px + py * py + pz * pz);
            }
        }
        return std::min({segment(a, bb), segment(bb, c), segment(c, a)});
    };
    double worst = 0;
    // Takes vertices 0, 97, 194 and so on, which keeps the check short; the result can therefore
    // miss the true worst vertex.
    for (size_t v = 0; v < source.positions.size(); v += 97) {
        const Vec3& q = source.positions[v];
        const int cx = cell_of(q.x, b.min_x), cy = cell_of(q.y, b.min_y), cz = cell_of(q.z, b.min_z);
        double best = 1e30;
        // Searches outwards in cubic rings of cells. Whatever first appears in ring r is at least
        // (r - 1) cells away, so the search ends once best is no larger. With best at half a cell
        // after ring 0, ring 1 is still searched (0.5 > 0) but ring 2 is not (0.5 < 1).
        for (int r = 0; r < n && best > (r - 1) * cell; ++r)
            for (int z = std::max(0, cz - r); z <= std::min(n - 1, cz + r); ++z)
                for (int y = std::max(0, cy - r); y <= std::min(n - 1, cy + r); ++y)
                    for (int x = std::max(0, cx - r); x <= std::min(n - 1, cx + r); ++x) {
                        // Keeps only the ring's outer layer; the cells inside it were covered by
                        // smaller r.
                        if (std::max({std::abs(x - cx), std::abs(y - cy), std::abs(z - cz)}) != r) continue;
                        for (uint32_t t : grid[size_t((z * n + y) * n + x)]) best = std::min(best, distance_to(q, t));
                    }
        worst = std::max(worst, best);
    }
    return worst;
}

// Ours: prepare and simplify to the threshold 2^-k (box diagonals).
void BM_SimplifyTo(benchmark::State& state) {
    const Scene* bunny = big_bunny();
    if (!bunny) {
        state.SkipWithError("bun_zipper.ply not found (TW_LOD_BUNNY or the sample cache)");
        return;
    }
    // Arguments 12, 10 and 8 give 1/4096, 1/1024 and 1/256, so a smaller argument allows a coarser
    // result.
    const double threshold = std::ldexp(1.0, -int(state.range(0)));
    Scene level;
    for (auto _ : state) {
        // simplify_to works on the state in place, so each pass needs a fresh one, and preparing
        // it counts towards the time.
        lod::SimplifierState s;
        lod::prepare_simplifier(s, *bunny);
        lod::simplify_to(s, threshold, nullptr, nullptr);
        // Extraction serves only the counters below, so the clock is stopped for it. The level of
        // the last pass is the one measured.
        state.PauseTiming();
        level = lod::extract_level(s, *bunny);
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(level.indices.size() / 3);
    state.counters["hausdorff"] = hausdorff(*bunny, {level.positions.begin(), level.positions.end()},
                                            {level.indices.begin(), level.indices.end()});
}

// The peer to the triangle count ours reached at the same threshold.
void BM_MeshoptSimplify(benchmark::State& state) {
    const Scene* bunny = big_bunny();
    if (!bunny) {
        state.SkipWithError("bun_zipper.ply not found (TW_LOD_BUNNY or the sample cache)");
        return;
    }
    // Our own simplifier runs once before the loop, untimed, just to find the target.
    lod::SimplifierState s;
    lod::prepare_simplifier(s, *bunny);
    lod::simplify_to(s, std::ldexp(1.0, -int(state.range(0))), nullptr, nullptr);
    // meshopt_simplify takes its target as an index count, not a triangle count, so the number of
    // corners is passed without dividing by 3.
    const size_t target = s.corners.size();
    // meshoptimizer needs room for the whole source index count here, not just for the target.
    std::vector<uint32_t> out(bunny->indices.size());
    size_t count = 0;
    for (auto _ : state) {
        // The error limit is relative to the mesh's extent, so 1.0 leaves the index count as the
        // working limit. The return value is the number of indices written, which may stay above
        // the target.
        count = meshopt_simplify(out.data(), bunny->indices.data(), bunny->indices.size(), &bunny->positions[0].x,
                                 bunny->positions.size(), sizeof(Vec3), target, 1.0f);
        benchmark::DoNotOptimize(out.data());
    }
    out.resize(count);
    state.counters["triangles"] = double(count / 3);
    // The peer only picks among the source's vertices, so the full position array goes with the
    // new indices. Vertices no longer used do no harm, since the grid is filled from triangles.
    state.counters["hausdorff"] = hausdorff(*bunny, {bunny->positions.begin(), bunny->positions.end()}, out);
}

// The iteration count is fixed at two, because the library would otherwise choose it from the
// measured time.
BENCHMARK(BM_SimplifyTo)->Arg(12)->Arg(10)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MeshoptSimplify)->Arg(12)->Arg(10)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
