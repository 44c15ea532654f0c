// The timeline dock's graph editor with 10,000 keys on one curve (a
// 24-piece polyline per segment) painted into a 1920 x 400 BGRA buffer,
// with the whole curve in view and zoomed to a tenth of it; and the dope
// sheet with 40 rows of 250 keys each. And the animation document on real
// clips: assimp's 01_03.bvh (4,511 frames, 37.6 seconds; TW_TIMELINE_BVH,
// else the sample cache) and draco's Fox turned into thinned bone curves
// and baked back into a clip, with the counters keys (kept), frames and
// max_error (the largest world joint error of the baked clip, metres, the
// scenes being in centimetres) and realtime (how many times faster than the
// clip plays); and reading the document's .twanim text back. One drag step
// of the pose editor's solve on draco's CesiumMan's left arm (shoulder,
// elbow, wrist; TW_TIMELINE_MAN, else the sample cache), and with KDL
// installed, KDL's Levenberg-Marquardt position solver on the same
// three-joint chain and target as its peer (counter distance: what is left
// to the target).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model_samples.h"
#include "tarnwick/anim/clip_tracks.h"
#include "tarnwick/anim/pose_edit.h"
#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/rig/joint_matching.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/ui/curve_view.h"

#if TW_HAVE_KDL
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#endif
#include "tarnwick/ui/track_view.h"

namespace {

using namespace tarnwick::ui;

constexpr int32_t kWidth = 1920, kHeight = 400;

CurveView& curve_view(float shown_fraction) {
    static CurveView view;
    static Theme theme;
    if (view.curves.empty()) {
        CurveEntry e;
        e.colour = rgb(0x3987E5, 1.0f);
        for (int i = 0; i < 10000; ++i) {
            tarnwick::CurveKey k;
            k.time = float(i) / 30.0f;
            k.value = std::sin(float(i) * 0.05f) + 0.3f * std::sin(float(i) * 0.37f);
            k.interpolation = i % 3 == 0 ? tarnwick::kInterpBezier : tarnwick::kInterpLinear;
            e.curve.keys.push_back(k);
        }
        tarnwick::update_auto_tangents(e.curve);
        view.curves.push_back(std::move(e));
        view.layout(theme, {0, 0, kWidth, kHeight});
        view.fit_values();
    }
    view.view_start = 0;
    view.view_end = 10000.0f / 30.0f * shown_fraction;
    return view;
}

void BM_CurveViewPaint(benchmark::State& state) {
    const float fraction = state.range(0) == 0 ? 1.0f : 0.1f;
    CurveView& view = curve_view(fraction);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    const Theme theme;
    for (auto _ : state) {
        Canvas canvas = Canvas::over(pixels.data(), kWidth, kHeight);
        PaintOutput out;
        view.paint(canvas, theme, PaintState{}, out);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(state.range(0) == 0 ? "10,000 keys, all in view" : "10,000 keys, a tenth in view");
}

void BM_TrackViewPaint(benchmark::State& state) {
    static TrackView view;
    const Theme theme;
    if (view.rows.empty()) {
        for (int r = 0; r < 40; ++r) {
            TrackRow row;
            row.name = u"Channel";
            row.depth = r % 4 == 0 ? 0 : 1;
            row.group = r % 4 == 0;
            for (int k = 0; k < 250; ++k) row.times.push_back(float(k) * 0.1f + float(r) * 0.003f);
            view.rows.push_back(std::move(row));
        }
        view.view_start = 0, view.view_end = 25;
        view.layout(theme, {0, 0, kWidth, 18 + 26 * 40});
    }
    std::vector<uint8_t> pixels(size_t(kWidth) * (18 + 26 * 40) * 4);
    for (auto _ : state) {
        Canvas canvas = Canvas::over(pixels.data(), kWidth, 18 + 26 * 40);
        PaintOutput out;
        view.paint(canvas, theme, PaintState{}, out);
        benchmark::DoNotOptimize(pixels.data());
    }
}

const std::optional<tarnwick::Scene>& clip_scene(bool fox) {
    static const std::optional<tarnwick::Scene> bvh = bench_support::load_model(
        bench_support::sample_path("TW_TIMELINE_BVH", "samples-assimp-bvh", "01_03.bvh"));
    static const std::optional<tarnwick::Scene> fox_scene = bench_support::load_model(
        bench_support::sample_path("TW_TIMELINE_FOX", "samples-draco-testdata", "Fox/glTF/Fox.gltf"));
    return fox ? fox_scene : bvh;
}

float largest_joint_error(const tarnwick::Scene& s, const tarnwick::AnimClip& a, const tarnwick::AnimClip& b) {
    float worst = 0;
    std::vector<tarnwick::BonePose> pa, pb;
    std::vector<tarnwick::Mat4> wa, wb;
    for (uint32_t f = 0; f < a.frame_count; ++f) {
        tarnwick::pose_at_frame(s, a, f, pa);
        tarnwick::pose_at_frame(s, b, f, pb);
        tarnwick::pose_world_matrices(s.bones, pa, wa);
        tarnwick::pose_world_matrices(s.bones, pb, wb);
        for (size_t i = 0; i < wa.size(); ++i) {
            const tarnwick::Vec3 x = wa[i].translation(), y = wb[i].translation();
            worst = std::max(worst, std::hypot(x.x - y.x, x.y - y.y, x.z - y.z));
        }
    }
    return worst;
}

void clip_round_trip(benchmark::State& state, bool fox) {
    const std::optional<tarnwick::Scene>& s = clip_scene(fox);
    if (!s || s->clips.empty()) {
        state.SkipWithError("the clip's file is not in the sample cache (run tools/fetch-model-samples.sh)");
        return;
    }
    const tarnwick::AnimClip& clip = s->clips[0];
    tarnwick::AnimClip baked;
    tarnwick::ClipImportStats stats;
    for (auto _ : state) {
        tarnwick::Timeline t;
        stats = tarnwick::import_clip_as_track(*s, 0, t);
        // Channels no key moves (constant in the clip) come from the clip.
        baked = tarnwick::bake_timeline_clip("baked", *s, 0, t, 0, float(clip.frame_count - 1) / 30.0f);
        benchmark::DoNotOptimize(baked.poses.view().data());
    }
    state.counters["keys"] = double(stats.keys_after);
    state.counters["frames"] = double(clip.frame_count);
    state.counters["max_error"] = double(largest_joint_error(*s, clip, baked)) * 0.01;
    state.counters["realtime"] = benchmark::Counter(double(clip.frame_count) / 30.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TimelineClipBvh(benchmark::State& state) { clip_round_trip(state, false); }
void BM_TimelineClipFox(benchmark::State& state) { clip_round_trip(state, true); }

void BM_TimelineParseBvh(benchmark::State& state) {
    const std::optional<tarnwick::Scene>& s = clip_scene(false);
    if (!s || s->clips.empty()) {
        state.SkipWithError("01_03.bvh is not in the sample cache (run tools/fetch-model-samples.sh)");
        return;
    }
    tarnwick::Timeline t;
    tarnwick::import_clip_as_track(*s, 0, t);
    const std::string text = tarnwick::write_timeline(tarnwick::make_anim_asset(*s, t, {}, "01_03"));
    for (auto _ : state) {
        tarnwick::AnimAsset doc;
        benchmark::DoNotOptimize(tarnwick::parse_timeline(text, doc));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// CesiumMan's left arm at rest and a target 70% of its reach from the
// shoulder, below and in front of the rest wrist.
struct ArmCase {
    std::vector<int32_t> chain;
    tarnwick::Vec3 joints[3];
    tarnwick::Vec3 target;
};

const std::optional<tarnwick::Scene>& cesium_man() {
    static const std::optional<tarnwick::Scene> s = bench_support::load_model(bench_support::sample_path(
        "TW_TIMELINE_MAN", "samples-draco-testdata", "CesiumMan/glTF_Binary/CesiumMan.glb"));
    return s;
}

std::optional<ArmCase> arm_case() {
    const std::optional<tarnwick::Scene>& s = cesium_man();
    if (!s) return std::nullopt;
    tarnwick::JointMap map = tarnwick::map_joints(*s, false);
    tarnwick::fill_joints_by_structure(*s, map);
    ArmCase a;
    for (const char* name : {"LeftArm", "LeftForeArm", "LeftHand"}) {
        const int32_t b = map[size_t(tarnwick::retarget_joint_id(name))];
        if (b < 0) return std::nullopt;
        a.chain.push_back(b);
    }
    std::vector<tarnwick::Mat4> w;
    tarnwick::pose_world_matrices(s->bones, tarnwick::rest_pose_of(s->bones), w);
    for (size_t k = 0; k < 3; ++k) a.joints[k] = w[size_t(a.chain[k])].translation();
    auto d = [](const tarnwick::Vec3& p, const tarnwick::Vec3& q) { return std::hypot(p.x - q.x, p.y - q.y, p.z - q.z); };
    const float reach = d(a.joints[0], a.joints[1]) + d(a.joints[1], a.joints[2]);
    const tarnwick::Vec3 dir{a.joints[2].x - a.joints[0].x, a.joints[2].y - a.joints[0].y - reach,
                             a.joints[2].z - a.joints[0].z + 0.3f * reach};
    const float l = std::hypot(dir.x, dir.y, dir.z);
    a.target = {a.joints[0].x + dir.x / l * 0.7f * reach, a.joints[0].y + dir.y / l * 0.7f * reach,
                a.joints[0].z + dir.z / l * 0.7f * reach};
    return a;
}

void BM_DragStepCesiumMan(benchmark::State& state) {
    const std::optional<ArmCase> a = arm_case();
    if (!a) {
        state.SkipWithError("CesiumMan.glb is not in the sample cache (run tools/fetch-model-samples.sh)");
        return;
    }
    const std::vector<tarnwick::Bone>& bones = cesium_man()->bones;
    const std::vector<tarnwick::BonePose> rest = tarnwick::rest_pose_of(bones);
    tarnwick::DragAnswer answer;
    for (auto _ : state) {
        std::vector<tarnwick::BonePose> pose = rest;
        answer = tarnwick::drag_to(bones, a->chain, a->target, pose, {}, true, nullptr);
        benchmark::DoNotOptimize(pose.data());
    }
    state.counters["distance"] = answer.distance;
}

#if TW_HAVE_KDL
// The same chain as three ball joints (three turning axes each at the
// shoulder and the elbow) between straight segments, solved for position
// only.
void BM_DragStepCesiumManKdl(benchmark::State& state) {
    const std::optional<ArmCase> a = arm_case();
    if (!a) {
        state.SkipWithError("CesiumMan.glb is not in the sample cache (run tools/fetch-model-samples.sh)");
        return;
    }
    KDL::Chain chain;
    for (size_t k = 0; k < 2; ++k) {
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotX)));
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY)));
        const tarnwick::Vec3 o{a->joints[k + 1].x - a->joints[k].x, a->joints[k + 1].y - a->joints[k].y,
                               a->joints[k + 1].z - a->joints[k].z};
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(o.x, o.y, o.z))));
    }
    Eigen::Matrix<double, 6, 1> weights;
    weights << 1, 1, 1, 0, 0, 0;
    KDL::ChainIkSolverPos_LMA solver(chain, weights, 1e-4, 500, 1e-15);
    const KDL::Frame goal(KDL::Vector(a->target.x - a->joints[0].x, a->target.y - a->joints[0].y,
                                      a->target.z - a->joints[0].z));
    const KDL::JntArray start(chain.getNrOfJoints());
    KDL::JntArray out(chain.getNrOfJoints());
    for (auto _ : state) {
        solver.CartToJnt(start, goal, out);
        benchmark::DoNotOptimize(out.data.data());
    }
    KDL::Frame reached;
    KDL::ChainFkSolverPos_recursive(chain).JntToCart(out, reached);
    state.counters["distance"] = (reached.p - goal.p).Norm();
}
BENCHMARK(BM_DragStepCesiumManKdl)->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK(BM_DragStepCesiumMan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimelineClipBvh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TimelineClipFox)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TimelineParseBvh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveViewPaint)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackViewPaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
