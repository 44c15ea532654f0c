#include "tarnwick/anim/pose_keys.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/rig/pose_frames.h"

namespace tarnwick {
namespace {

constexpr uint8_t kHoldKind = 2;

bool is_hold(const CurveKey& k) { return k.link == kHoldKind; }
bool removable(const CurveKey& k) { return is_hold(k) && std::fabs(k.value) <= 1e-4f; }

// Bezier, auto tangents, easing out, as every key made here.
CurveKey pose_key(float time, float value, uint8_t kind = 0) {
    CurveKey k = make_key(time, value);
    k.link = kind;
    return k;
}

// The latest non-hold key time before a and the earliest after it, over
// the given curves.
struct Neighbours {
    std::optional<float> prev, next;
};
void widen(Neighbours& n, const Curve& c, float a) {
    for (const CurveKey& k : c.keys) {
        if (is_hold(k)) continue;
        if (k.time < a - kSameKeyTime && (!n.prev || k.time > *n.prev)) n.prev = k.time;
        if (k.time > a + kSameKeyTime && (!n.next || k.time < *n.next)) n.next = k.time;
    }
}

void add_hold(Curve& curve, float t) {
    // A hold key on a real key's time would replace that key (set_key
    // overwrites within kSameKeyTime): such a hold is left out.
    for (const CurveKey& k : curve.keys)
        if (!is_hold(k) && std::fabs(k.time - t) <= kSameKeyTime) return;
    curve.set_key(pose_key(t, 0, kHoldKind));
}

Track* find_pose_track(Timeline& tracks) {
    for (Track& t : tracks)
        if (t.name == kPoseTrackName) return &t;
    return nullptr;
}

bool finite(const BonePose& p) {
    const float v[] = {p.translation.x, p.translation.y, p.translation.z, p.rotation.x,
                       p.rotation.y,    p.rotation.z,    p.rotation.w};
    return std::all_of(std::begin(v), std::end(v), [](float f) { return std::isfinite(f); });
}

}  // namespace

void place_hold_keys(Curve& curve, float a, std::optional<float> s, std::optional<float> e, float w) {
    Neighbours n;
    widen(n, curve, a);
    const bool prev_close = n.prev && 2 * w + kSameKeyTime >= a - *n.prev;
    const bool next_close = n.next && 2 * w + kSameKeyTime >= *n.next - a;
    std::erase_if(curve.keys, [&](const CurveKey& k) {
        if (!removable(k)) return false;
        if (k.time < a) return n.prev ? prev_close && k.time > *n.prev : true;
        if (k.time > a) return n.next ? next_close && k.time < *n.next : true;
        return false;
    });
    const auto hold_between = [&](float lo, float hi) {
        return std::any_of(curve.keys.begin(), curve.keys.end(),
                           [&](const CurveKey& k) { return removable(k) && k.time > lo && k.time < hi; });
    };
    if (!prev_close) {
        if (n.prev && !hold_between(*n.prev, a)) add_hold(curve, *n.prev + w);
        if (s) add_hold(curve, n.prev && *n.prev + w > *s ? *n.prev + w : *s);
    }
    if (!next_close) {
        if (n.next && !hold_between(a, *n.next)) add_hold(curve, *n.next - w);
        if (e) add_hold(curve, n.next && *n.next - w < *e ? *n.next - w : *e);
    }
}

int32_t key_pose(Timeline& tracks, const Scene& scene, const PoseKeying& in) {
    const size_t bones = scene.bones.size();
    if (bones == 0 || in.edited.size() != bones || in.evaluated.size() != bones) return 0;
    if (!std::isfinite(in.time) || !std::isfinite(in.hold_width) || !std::isfinite(in.hold_limit)) return 0;
    for (size_t i = 0; i < bones; ++i)
        if (!finite(in.edited[i])) return 0;
    const float a = in.time;
    const float w = in.hold_width;

    std::vector<bool> turned(bones), moved(bones);
    bool any_change = false;
    for (size_t i = 0; i < bones; ++i) {
        const Vec4& q = in.edited[i].rotation;
        const Vec4& r = in.evaluated[i].rotation;
        turned[i] = 1 - std::fabs(q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w) > 1e-4f;
        const Vec3& t = in.edited[i].translation;
        const Vec3& u = in.evaluated[i].translation;
        moved[i] = scene.bones[i].parent < 0 &&
                   std::fabs(t.x - u.x) + std::fabs(t.y - u.y) + std::fabs(t.z - u.z) > 1e-5f;
        any_change = any_change || turned[i] || moved[i];
    }
    const bool has_selected = in.selected >= 0 && size_t(in.selected) < bones;
    const bool every = !has_selected && !any_change;

    Track* pose = find_pose_track(tracks);
    const bool additive = pose ? pose->group == kTrackAdditive : true;
    if (additive && in.base.size() != bones) return 0;

    // The hold window, from the Pose track's keys around a.
    std::optional<float> s, e;
    if (w > 0) {
        Neighbours n;
        if (pose)
            for (const Curve& c : track_curves(std::as_const(*pose))) widen(n, c, a);
        const float start = std::max(0.0f, n.prev ? std::max(*n.prev, a - w) : a - w);
        if (a - start > kSameKeyTime) s = start;
        float end = n.next ? std::min(*n.next, a + w) : a + w;
        if (in.hold_limit >= 0) {
            if (in.hold_limit - a > kSameKeyTime)
                e = std::min(in.hold_limit, end);
        } else {
            e = end;
        }
    }

    int32_t keyed = 0;
    for (size_t i = 0; i < bones; ++i) {
        if (!every && !turned[i] && !moved[i] && !(has_selected && size_t(in.selected) == i)) continue;
        if (!pose) {
            tracks.push_back(make_track(kPoseTrackName, kTrackAdditive));
            pose = &tracks.back();
        }
        const int32_t bone = int32_t(i);
        const bool root = scene.bones[i].parent < 0;
        const bool translate = moved[i] || (every && root);

        // Every curve is made before any is held by pointer: making one can
        // grow the track's list. Rotation curves come first.
        for (int c = 0; c < 3; ++c) bone_curve(*pose, bone, uint8_t(kPropRx + c));
        if (translate)
            for (int c = 0; c < 3; ++c) bone_curve(*pose, bone, uint8_t(kPropTx + c));
        Curve* rot[3];
        Curve* pos[3] = {nullptr, nullptr, nullptr};
        for (int c = 0; c < 3; ++c) {
            rot[c] = &bone_curve(*pose, bone, uint8_t(kPropRx + c));
            if (translate) pos[c] = &bone_curve(*pose, bone, uint8_t(kPropTx + c));
        }

        const Vec4 value = additive ? quat_normalize(quat_multiply(in.edited[i].rotation,
                                                                   quat_conjugate(in.base[i].rotation)))
                                    : in.edited[i].rotation;
        if (additive && !(w > 0)) {
            // An offset that starts here starts from zero at the track's
            // latest earlier key, so the bone does not drift before it.
            bool bone_keyed = false;
            std::optional<float> before;
            for (const Curve& c : track_curves(std::as_const(*pose))) {
                if (c.target_kind == kTargetBone && curve_index(c) == bone && !c.keys.empty()) bone_keyed = true;
                for (const CurveKey& k : c.keys)
                    if (k.time < a - kSameKeyTime && (!before || k.time > *before)) before = k.time;
            }
            if (!bone_keyed && before) {
                for (Curve* c : rot) c->set_key(pose_key(*before, 0));
                if (translate)
                    for (Curve* c : pos) c->set_key(pose_key(*before, 0));
            }
        }
        const Vec3 deg = quat_to_euler_degrees(value);
        const float angles[3] = {deg.x, deg.y, deg.z};
        for (int c = 0; c < 3; ++c) {
            rot[c]->set_key(pose_key(a, angles[c]));
            if (additive && w > 0) place_hold_keys(*rot[c], a, s, e, w);
            update_auto_tangents(*rot[c]);
        }
        if (translate) {
            const Vec3& t = in.edited[i].translation;
            const Vec3 b = additive ? in.base[i].translation : Vec3{0, 0, 0};
            const float moves[3] = {t.x - b.x, t.y - b.y, t.z - b.z};
            for (int c = 0; c < 3; ++c) {
                pos[c]->set_key(pose_key(a, moves[c]));
                if (additive && w > 0) place_hold_keys(*pos[c], a, s, e, w);
                update_auto_tangents(*pos[c]);
            }
        }
        ++keyed;
    }
    return keyed;
}

}  // namespace tarnwick
