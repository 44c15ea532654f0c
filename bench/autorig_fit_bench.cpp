// Fitting a skeleton to an unrigged mesh: the shape grid at 128 and 256
// cells, the whole biped fit (grid, analysis, placement) at 128 cells on
// draco's CesiumMan stripped of its rig, on a 50,000-triangle figure made
// from it (every triangle split in four, twice, then simplified with
// meshoptimizer), and on the
// Fox (which stops: it is no biped), and the skeleton read off a closed
// four-legged figure of capsules. Counters: fitted (1 or 0), bones, and
// joint_error, the largest distance of a fitted joint from the artist's
// matching joint over the figure's height. The fit runs on the calling
// thread (its vertex passes only split from 65,536 vertices up).
//
// Peers in the same run when their Debian packages are installed: OpenVDB's
// meshToSignedDistanceField on the same mesh at the same voxel size (against
// the grid), and CGAL's extract_mean_curvature_flow_skeleton on the same
// four-legged figure (against the shape skeleton). Paths from TW_FIT_MAN and
// TW_FIT_FOX, else the sample cache that tools/fetch-model-samples.sh fills.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "rig/fit/fit_fixtures.h"
#include "samples.h"
#include "tarnwick/base/log.h"
#include "tarnwick/rig/fit/fit_biped.h"
#include "tarnwick/rig/fit/shape_grid.h"
#include "tarnwick/rig/fit/shape_skeleton.h"

#if TW_HAVE_OPENVDB
#include <openvdb/openvdb.h>
#include <openvdb/tools/MeshToVolume.h>
#endif
#if TW_HAVE_CGAL
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/extract_mean_curvature_flow_skeleton.h>
#endif

using namespace tarnwick;

namespace {

std::optional<Scene> load(const char* variable, const char* file) {
    std::filesystem::path path;
    if (const char* p = std::getenv(variable)) {
        path = p;
    } else {
        const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
        if (dir.empty()) return std::nullopt;
        path = dir / file;
    }
    return tw_rig_test::decode_model_file(path);
}

const std::optional<Scene>& artist_man() {
    static const std::optional<Scene> s = load("TW_FIT_MAN", tw_fit_test::kCesiumMan);
    return s;
}

Scene unrigged(const Scene& s) {
    Scene m = s;
    m.bones.clear();
    m.clips.clear();
    m.skin = SharedVec<SkinInfluence>();
    return m;
}

// Every triangle split in four at its edge midpoints, twice (74,752
// triangles from CesiumMan's 4,672), then simplified to 50,000.
std::optional<Scene> fifty_thousand(const Scene& man) {
    std::vector<Vec3> p(man.positions.begin(), man.positions.end());
    std::vector<uint32_t> t(man.indices.begin(), man.indices.end());
    for (int pass = 0; pass < 2; ++pass) {
        // Midpoints shared by the two triangles of an edge, so that the
        // simplifier sees one welded surface.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
        auto midpoint = [&](uint32_t a, uint32_t b) {
            const auto key = std::minmax(a, b);
            auto [it, fresh] = midpoints.emplace(key, uint32_t(p.size()));
            if (fresh) p.push_back({(p[a].x + p[b].x) / 2, (p[a].y + p[b].y) / 2, (p[a].z + p[b].z) / 2});
            return it->second;
        };
        std::vector<uint32_t> next;
        for (size_t k = 0; k + 2 < t.size(); k += 3) {
            const uint32_t a = t[k], b = t[k + 1], c = t[k + 2];
            const uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            next.insert(next.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
        }
        t = std::move(next);
    }
    // meshoptimizer takes the subdivided figure down to a triangle count.
    std::vector<uint32_t> kept(t.size());
    const size_t target = 3 * 50000;
    kept.resize(meshopt_simplify(kept.data(), t.data(), t.size(), &p[0].x, p.size(), sizeof(Vec3), target, 0.05f));
    Scene fine = unrigged(man);
    fine.positions = SharedVec<Vec3>(std::move(p));
    fine.indices = SharedVec<uint32_t>(std::move(kept));
    fine.normals = SharedVec<Vec3>();
    fine.uvs = SharedVec<Vec2>();
    fine.tangents = SharedVec<Vec4>();
    fine.colors = SharedVec<Vec4>();
    fine.triangle_materials = SharedVec<uint32_t>();
    fine.nodes.clear();
    return fine;
}

const std::optional<Scene>& figure(const std::string& which) {
    static const std::optional<Scene> man = artist_man() ? std::optional<Scene>(unrigged(*artist_man())) : std::nullopt;
    static const std::optional<Scene> big = artist_man() ? fifty_thousand(*artist_man()) : std::nullopt;
    static const std::optional<Scene> fox = [] {
        std::optional<Scene> f = load("TW_FIT_FOX", tw_fit_test::kFox);
        if (f) f = unrigged(*f);
        return f;
    }();
    return which == "fox" ? fox : which == "cesium_50k" ? big : man;
}

const Scene& four_legs() {
    static const Scene s = tw_fit_test::four_legged_scene();
    return s;
}

float joint_error(const Scene& fitted, float height) {
    if (!artist_man() || height <= 0) return -1;
    static const char* const names[] = {"pelvis", "head",   "upperarm_l", "upperarm_r", "lowerarm_l", "lowerarm_r",
                                        "hand_l", "hand_r", "calf_l",     "calf_r",     "foot_l",     "foot_r"};
    float worst = 0;
    for (const char* name : names) {
        const std::optional<Vec3> a = tw_fit_test::artist_joint(*artist_man(), name);
        const int32_t b = fitted.find_bone(name);
        if (!a || b < 0) return -1;
        worst = std::max(worst, tw_fit_test::distance(*a, mat4_inverse(fitted.bones[size_t(b)].inverse_bind).translation()) / height);
    }
    return worst;
}

void fill_grid(benchmark::State& state, std::string which) {
    const std::optional<Scene>& s = figure(which);
    if (!s) return state.SkipWithError("the figure is not in the sample cache (run tools/fetch-model-samples.sh)");
    const int32_t resolution = int32_t(state.range(0));
    size_t cells = 0;
    for (auto _ : state) {
        const ShapeGrid g = fill_shape_grid(*s, resolution);
        cells = g.cells.size();
        benchmark::DoNotOptimize(g.cells.data());
    }
    state.counters["cells"] = double(cells);
    state.counters["triangles"] = double(s->indices.size() / 3);
}

void fit(benchmark::State& state, std::string which) {
    const std::optional<Scene>& s = figure(which);
    if (!s) return state.SkipWithError("the figure is not in the sample cache (run tools/fetch-model-samples.sh)");
    AutorigReport report;
    Scene fitted;
    bool ok = false;
    for (auto _ : state) {
        state.PauseTiming();
        fitted = *s;
        state.ResumeTiming();
        ok = fit_biped(fitted, &report, AutorigRequest{});
    }
    state.counters["fitted"] = ok ? 1 : 0;
    state.counters["bones"] = double(fitted.bones.size());
    state.counters["triangles"] = double(s->indices.size() / 3);
    if (ok && which != "fox") state.counters["joint_error"] = joint_error(fitted, report.height);
}

void shape_skeleton(benchmark::State& state) {
    bool ok = false;
    size_t bones = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Scene s = four_legs();
        state.ResumeTiming();
        ok = read_shape_skeleton(s, nullptr, AutorigRequest{});
        bones = s.bones.size();
    }
    state.counters["fitted"] = ok ? 1 : 0;
    state.counters["bones"] = double(bones);
}

#if TW_HAVE_OPENVDB
void openvdb_sdf(benchmark::State& state, std::string which) {
    const std::optional<Scene>& s = figure(which);
    if (!s) return state.SkipWithError("the figure is not in the sample cache (run tools/fetch-model-samples.sh)");
    openvdb::initialize();
    const Bounds& b = s->bounds;
    const float longest = std::max({b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z});
    const float voxel = longest / float(state.range(0));  // the grid's cell at that resolution
    std::vector<openvdb::Vec3s> points;
    for (const Vec3& p : s->positions) points.emplace_back(p.x, p.y, p.z);
    std::vector<openvdb::Vec3I> triangles;
    for (size_t k = 0; k + 2 < s->indices.size(); k += 3)
        triangles.emplace_back(s->indices[k], s->indices[k + 1], s->indices[k + 2]);
    const std::vector<openvdb::Vec4I> quads;
    openvdb::math::Transform::Ptr xform = openvdb::math::Transform::createLinearTransform(voxel);
    size_t voxels = 0;
    for (auto _ : state) {
        // Outside one voxel, inside the whole solid (as the grid fills it).
        openvdb::FloatGrid::Ptr grid = openvdb::tools::meshToSignedDistanceField<openvdb::FloatGrid>(
            *xform, points, triangles, quads, 1.0f, float(state.range(0)));
        voxels = grid->activeVoxelCount();
        benchmark::DoNotOptimize(grid.get());
    }
    state.counters["voxels"] = double(voxels);
}
#endif

#if TW_HAVE_CGAL
void cgal_skeleton(benchmark::State& state) {
    using Kernel = CGAL::Simple_cartesian<double>;
    using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
    using Skeleton = CGAL::Mean_curvature_flow_skeletonization<Mesh>::Skeleton;
    Mesh mesh;
    std::vector<Mesh::Vertex_index> v;
    for (const Vec3& p : four_legs().positions) v.push_back(mesh.add_vertex({p.x, p.y, p.z}));
    for (size_t k = 0; k + 2 < four_legs().indices.size(); k += 3)
        mesh.add_face(v[four_legs().indices[k]], v[four_legs().indices[k + 1]], v[four_legs().indices[k + 2]]);
    size_t vertices = 0;
    for (auto _ : state) {
        Skeleton skeleton;
        CGAL::extract_mean_curvature_flow_skeleton(mesh, skeleton);
        vertices = boost::num_vertices(skeleton);
    }
    state.counters["skeleton_vertices"] = double(vertices);
}
#endif

}  // namespace

BENCHMARK_CAPTURE(fill_grid, cesium, std::string("cesium"))->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fill_grid, cesium_50k, std::string("cesium_50k"))->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fit, cesium, std::string("cesium"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(fit, cesium_50k, std::string("cesium_50k"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(fit, fox, std::string("fox"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(shape_skeleton)->Unit(benchmark::kMillisecond);
#if TW_HAVE_OPENVDB
BENCHMARK_CAPTURE(openvdb_sdf, cesium_50k, std::string("cesium_50k"))->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
#if TW_HAVE_CGAL
BENCHMARK(cgal_skeleton)->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char** argv) {
    set_log_threshold(log_warn);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
