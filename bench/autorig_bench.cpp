// Rigging an unrigged figure end to end and binding a skin: autorig (the
// fit, the fingers and toes, the skin weights) on a 50,000-triangle figure
// made from draco's CesiumMan (every triangle split in four, twice, then
// simplified with meshoptimizer), and bind_skin alone at grid 128 over the
// artist's own skeleton of that figure; each on one worker and on 8.
// Counters: rigged (1 or 0), bones, weighted (share of vertices whose
// weights sum to 1) and score (mean L1 distance of the new weights from the
// artist's, 0 to 2; the artist weights of the split vertices are the mean of
// their edge's ends); the autorig runs also give hash, a digest of the
// fitted bind matrices and the skin, to see that a faster rig is the same.
//
// Peer, when Debian's blender is installed: its automatic weights
// (parent_set type ARMATURE_AUTO, headless) on the same mesh and skeleton,
// timed inside blender in the same run. Path from TW_RIG_MAN, else the
// sample cache that tools/fetch-model-samples.sh fills.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "rig/fit/fit_fixtures.h"
#include "samples.h"
#include "tarnwick/base/log.h"
#include "tarnwick/rig/fit/autorig.h"
#include "tarnwick/rig/joint_matching.h"
#include "tarnwick/rig/shape_joint_map.h"
#include "tarnwick/rig/skin/skin_binding.h"
#include "tarnwick/scene/matrix.h"

using namespace tarnwick;

namespace {

std::optional<Scene> load_man() {
    std::filesystem::path path;
    if (const char* p = std::getenv("TW_RIG_MAN")) {
        path = p;
    } else {
        const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
        if (dir.empty()) return std::nullopt;
        path = dir / tw_fit_test::kCesiumMan;
    }
    std::optional<Scene> s = tw_rig_test::decode_model_file(path);
    if (!s) return s;
    // The artist's joints named through the shape guess, as the tests do.
    const JointMap map = guess_joint_map(*s);
    const auto& table = retarget_joint_table();
    for (size_t id = 0; id < map.size() && id < table.size(); ++id)
        if (map[id] >= 0 && s->bones[size_t(map[id])].name.empty()) s->bones[size_t(map[id])].name = std::string(table[id].name);
    return s;
}

SkinInfluence mean_influence(const SkinInfluence& a, const SkinInfluence& b) {
    std::vector<BoneWeight> list;
    for (const SkinInfluence* s : {&a, &b})
        for (int i = 0; i < 4; ++i) {
            if (!(s->weights[i] > 0)) continue;
            auto it = std::find_if(list.begin(), list.end(), [&](const BoneWeight& w) { return w.bone == s->bones[i]; });
            if (it == list.end())
                list.push_back({s->bones[i], 0.5f * s->weights[i]});
            else
                it->weight += 0.5f * s->weights[i];
        }
    limit_weights(list, 4);
    SkinInfluence out;
    for (size_t i = 0; i < list.size(); ++i) {
        out.bones[i] = list[i].bone;
        out.weights[i] = list[i].weight;
    }
    return out;
}

// The 50,000-triangle figure with the artist's skeleton and weights.
std::optional<Scene> fifty_thousand(const Scene& man) {
    std::vector<Vec3> p(man.positions.begin(), man.positions.end());
    std::vector<SkinInfluence> w(man.skin.begin(), man.skin.end());
    if (w.size() != p.size()) return std::nullopt;
    std::vector<uint32_t> t(man.indices.begin(), man.indices.end());
    for (int pass = 0; pass < 2; ++pass) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
        auto midpoint = [&](uint32_t a, uint32_t b) {
            const auto key = std::minmax(a, b);
            auto [it, fresh] = midpoints.emplace(key, uint32_t(p.size()));
            if (fresh) {
                p.push_back({(p[a].x + p[b].x) / 2, (p[a].y + p[b].y) / 2, (p[a].z + p[b].z) / 2});
                w.push_back(mean_influence(w[a], w[b]));
            }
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
    std::vector<uint32_t> kept(t.size());
    kept.resize(meshopt_simplify(kept.data(), t.data(), t.size(), &p[0].x, p.size(), sizeof(Vec3), 3 * 50000, 0.05f));
    // Only the vertices the simplified triangles use, renumbered.
    std::vector<int64_t> remap(p.size(), -1);
    std::vector<Vec3> used;
    std::vector<SkinInfluence> used_w;
    for (uint32_t& i : kept) {
        if (remap[i] < 0) {
            remap[i] = int64_t(used.size());
            used.push_back(p[i]);
            used_w.push_back(w[i]);
        }
        i = uint32_t(remap[i]);
    }
    Scene fine = man;
    fine.clips.clear();
    fine.positions = SharedVec<Vec3>(std::move(used));
    fine.skin = SharedVec<SkinInfluence>(std::move(used_w));
    fine.indices = SharedVec<uint32_t>(std::move(kept));
    fine.normals = SharedVec<Vec3>();
    fine.uvs = SharedVec<Vec2>();
    fine.tangents = SharedVec<Vec4>();
    fine.colors = SharedVec<Vec4>();
    fine.triangle_materials = SharedVec<uint32_t>();
    fine.nodes.clear();
    tw_fit_test::finish_bounds(fine);
    return fine;
}

const std::optional<Scene>& artist_figure() {
    static const std::optional<Scene> s = [] {
        const std::optional<Scene> man = load_man();
        return man ? fifty_thousand(*man) : std::nullopt;
    }();
    return s;
}

double weighted_share(const Scene& s) {
    if (s.positions.empty() || s.skin.size() != s.positions.size()) return 0;
    size_t ok = 0;
    for (const SkinInfluence& inf : s.skin) {
        float sum = 0;
        for (float w : inf.weights) sum += w;
        if (std::fabs(sum - 1.0f) <= 1e-3f) ++ok;
    }
    return double(ok) / double(s.positions.size());
}

// FNV-1a over the bones' inverse bind matrices and the skin, folded to a
// number a counter shows whole.
double result_hash(const Scene& s) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* d, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(d);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    for (const Bone& b : s.bones) mix(&b.inverse_bind, sizeof(b.inverse_bind));
    for (const SkinInfluence& i : s.skin) mix(&i, sizeof(i));
    return double(h % 1000000ull);
}

void autorig_cesium(benchmark::State& state) {
    const std::optional<Scene>& figure = artist_figure();
    if (!figure) return state.SkipWithError("CesiumMan is not in the sample cache (run tools/fetch-model-samples.sh)");
    Scene bare = *figure;
    bare.bones.clear();
    bare.skin = SharedVec<SkinInfluence>();
    AutorigRequest request;
    request.threads = uint32_t(state.range(0));
    bool rigged = false;
    Scene last;
    for (auto _ : state) {
        Scene s = bare;
        AutorigReport report;
        rigged = autorig(s, &report, request);
        benchmark::DoNotOptimize(s.skin.data());
        last = std::move(s);
    }
    state.counters["rigged"] = rigged ? 1 : 0;
    state.counters["bones"] = double(last.bones.size());
    state.counters["weighted"] = weighted_share(last);
    state.counters["hash"] = result_hash(last);
}

// CesiumMan as the file has it (4,672 triangles), its rig thrown away, with
// the request the probe's --autorig makes (on 8 threads, that mode's work
// on such a machine, so the two can be set side by side).
void autorig_cesium_file(benchmark::State& state) {
    const std::optional<Scene> man = load_man();
    if (!man) return state.SkipWithError("CesiumMan is not in the sample cache (run tools/fetch-model-samples.sh)");
    Scene bare = *man;
    bare.bones.clear();
    bare.skin = SharedVec<SkinInfluence>();
    bare.clips.clear();
    AutorigRequest request;
    request.threads = uint32_t(state.range(0));
    bool rigged = false;
    size_t bones = 0;
    double hash = 0;
    for (auto _ : state) {
        Scene s = bare;
        AutorigReport report;
        rigged = autorig(s, &report, request);
        benchmark::DoNotOptimize(s.skin.data());
        bones = s.bones.size();
        state.PauseTiming();
        hash = result_hash(s);
        state.ResumeTiming();
    }
    state.counters["rigged"] = rigged ? 1 : 0;
    state.counters["bones"] = double(bones);
    state.counters["hash"] = hash;
}

void bind_skin_cesium(benchmark::State& state) {
    const std::optional<Scene>& figure = artist_figure();
    if (!figure) return state.SkipWithError("CesiumMan is not in the sample cache (run tools/fetch-model-samples.sh)");
    AutorigOptions options;
    options.grid_resolution = 128;
    options.threads = uint32_t(state.range(0));
    bool bound = false;
    Scene last;
    for (auto _ : state) {
        Scene s = *figure;
        bound = bind_skin(s, nullptr, options);
        benchmark::DoNotOptimize(s.skin.data());
        last = std::move(s);
    }
    state.counters["rigged"] = bound ? 1 : 0;
    state.counters["bones"] = double(last.bones.size());
    state.counters["weighted"] = weighted_share(last);
    state.counters["score"] = skin_weight_distance(figure->skin, last.skin);
}

// Blender's automatic weights on the same mesh and skeleton: the figure and
// the bones (head at the joint, tail at the first segment's end) go to a
// text file, a script builds them in blender and times parent_set there.
void blender_auto_weights_cesium(benchmark::State& state) {
    const std::optional<Scene>& figure = artist_figure();
    if (!figure) return state.SkipWithError("CesiumMan is not in the sample cache (run tools/fetch-model-samples.sh)");
    if (std::system("command -v blender > /dev/null 2>&1") != 0)
        return state.SkipWithError("blender is not installed (Debian's blender package)");
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tw_autorig_bench";
    std::filesystem::create_directories(dir);
    const std::filesystem::path data = dir / "figure.txt", script = dir / "bind.py", out = dir / "out.txt";
    {
        std::ofstream f(data);
        for (const Vec3& v : figure->positions) f << "v " << v.x << ' ' << v.y << ' ' << v.z << '\n';
        for (size_t i = 0; i + 2 < figure->indices.size(); i += 3)
            f << "f " << figure->indices[i] << ' ' << figure->indices[i + 1] << ' ' << figure->indices[i + 2] << '\n';
        const std::vector<Vec3> joints = joint_world_positions(figure->bones);
        for (size_t b = 0; b < figure->bones.size(); ++b) {
            const BoneSegment s = bone_segments(figure->bones, joints, b).front();
            f << "b " << b << ' ' << figure->bones[b].parent << ' ' << s.from.x << ' ' << s.from.y << ' ' << s.from.z
              << ' ' << s.to.x << ' ' << s.to.y << ' ' << s.to.z << '\n';
        }
    }
    {
        std::ofstream f(script);
        f << "import bpy, time, sys\n"
             "v=[];fa=[];bones=[]\n"
             "for line in open(sys.argv[-2]):\n"
             "    p=line.split()\n"
             "    if p[0]=='v': v.append(tuple(map(float,p[1:4])))\n"
             "    elif p[0]=='f': fa.append(tuple(map(int,p[1:4])))\n"
             "    elif p[0]=='b': bones.append((int(p[1]),int(p[2]),tuple(map(float,p[3:6])),tuple(map(float,p[6:9]))))\n"
             "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
             "me=bpy.data.meshes.new('m'); me.from_pydata(v,[],fa); me.update()\n"
             "ob=bpy.data.objects.new('m',me); bpy.context.collection.objects.link(ob)\n"
             "arm=bpy.data.armatures.new('a'); ao=bpy.data.objects.new('a',arm); bpy.context.collection.objects.link(ao)\n"
             "bpy.context.view_layer.objects.active=ao; bpy.ops.object.mode_set(mode='EDIT')\n"
             "eb=[]\n"
             "for i,parent,h,t in bones:\n"
             "    b=arm.edit_bones.new('b%d'%i); b.head=h; b.tail=t\n"
             "    if (b.tail-b.head).length<1e-5: b.tail=(h[0],h[1]+0.01,h[2])\n"
             "    if 0<=parent<i: b.parent=eb[parent]\n"
             "    eb.append(b)\n"
             "bpy.ops.object.mode_set(mode='OBJECT')\n"
             "ob.select_set(True); ao.select_set(True); bpy.context.view_layer.objects.active=ao\n"
             "t0=time.perf_counter(); bpy.ops.object.parent_set(type='ARMATURE_AUTO'); t1=time.perf_counter()\n"
             "open(sys.argv[-1],'w').write('%f %d\\n'%(t1-t0,len(ob.vertex_groups)))\n";
    }
    double seconds = 0;
    int groups = 0;
    for (auto _ : state) {
        std::filesystem::remove(out);
        const std::string cmd = "timeout 600 blender -b --factory-startup --python " + script.string() + " -- " +
                                data.string() + " " + out.string() + " > /dev/null 2>&1";
        std::system(cmd.c_str());
        std::ifstream r(out);
        if (!(r >> seconds >> groups)) return state.SkipWithError("blender did not bind the figure");
        state.SetIterationTime(seconds);
    }
    state.counters["bones"] = groups;
}

}  // namespace

BENCHMARK(autorig_cesium)->Name("autorig_cesium_50k")->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(autorig_cesium_file)->Name("autorig_cesium_file")->ArgName("threads")->Arg(1)->Arg(8)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bind_skin_cesium)->Name("bind_skin_cesium_50k_grid128")->ArgName("threads")->Arg(1)->Arg(8)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(blender_auto_weights_cesium)->Name("blender_auto_weights_cesium_50k")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    set_log_threshold(log_warn);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
