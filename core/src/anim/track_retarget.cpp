/*
 * Carries a timeline's bone curves from one skeleton to another, so that motion away from the old
 * rest pose becomes the same motion away from the new one. The entry point matches the bones,
 * computes the world rest rotations of both skeletons once, then rebuilds the tracks that hold
 * bone curves. All curves of a matched bone are converted together: copied under the new index
 * where the frames agree, otherwise resampled through a change of frame. Curves with other targets
 * pass through unchanged.
 */
#include "tarnwick/anim/track_retarget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/rig/joint_matching.h"
#include "tarnwick/rig/pose_frames.h"
#include "vec3_ops.h"

namespace tarnwick {

namespace {

using namespace anim_ops;

// The absolute value accepts both q and -q, which are the same rotation. For a unit quaternion the
// limit allows a turn of about 0.16 degrees.
bool is_identity(const Vec4& q) { return 1 - std::fabs(q.w) <= 1e-6f; }


bool near(const Vec3& a, const Vec3& b) {
    return std::fabs(a.x - b.x) <= 1e-6f && std::fabs(a.y - b.y) <= 1e-6f && std::fabs(a.z - b.z) <= 1e-6f;
}

const CurveKey* key_at(const Curve* c, float t) {
    if (!c) return nullptr;
    for (const CurveKey& k : c->keys)
        if (std::fabs(k.time - t) <= kSameKeyTime) return &k;
    return nullptr;
}

// The three curves x, y, z of one bone (null where missing) resampled at
// their key times into three new curves of bone `bone`, each vector passed
// through `transform`.
void resample_vector_channels(const std::array<const Curve*, 3>& in, uint8_t first_property, int32_t bone,
                              const Vec3& fallback, const std::function<Vec3(const Vec3&)>& transform,
                              std::vector<Curve>& out) {
    std::vector<float> times;
    for (const Curve* c : in)
        if (c)
            for (const CurveKey& k : c->keys) times.push_back(k.time);
    std::sort(times.begin(), times.end());
    std::vector<float> kept;
    // Each time is compared with the last one kept, not with its neighbour, so a long run of close
    // keys does not collapse into one. With x keyed at 0 and 10 and y at 5, all three new curves
    // get keys at 0, 5 and 10.
    for (float t : times)
        if (kept.empty() || t - kept.back() > kSameKeyTime) kept.push_back(t);

    std::array<Curve, 3> made;
    for (uint8_t a = 0; a < 3; ++a) made[a] = make_curve(kTargetBone, bone, uint8_t(first_property + a));
    for (float t : kept) {
        const Vec3 v{in[0] ? in[0]->evaluate(t) : fallback.x, in[1] ? in[1]->evaluate(t) : fallback.y,
                     in[2] ? in[2]->evaluate(t) : fallback.z};
        const Vec3 r = transform(v);
        const float comp[3] = {r.x, r.y, r.z};
        for (size_t a = 0; a < 3; ++a) {
            // The key settings come from the channel's own key at t, else from the first of x, y,
            // z that has one there.
            const CurveKey* like = key_at(in[a], t);
            for (size_t b = 0; b < 3 && !like; ++b) like = key_at(in[b], t);
            CurveKey k = like ? *like : make_key(t, 0, kInterpLinear);
            k.time = t;
            k.value = comp[a];
            if (!like) k.link = 0;
            // Manual handles were shaped for the old channel's values, which the transform may mix
            // with the other axes.
            if (k.tangent_mode == kTangentManual) k.in_dt = k.in_dv = k.out_dt = k.out_dv = 0;
            made[a].keys.push_back(k);
        }
    }
    // The three curves share their key times, so their automatic handles
    // already agree as one vector curve's would.
    for (Curve& c : made) {
        update_auto_tangents(c);
        out.push_back(std::move(c));
    }
}

// Holds references only, so the four vectors must outlive it. Each world array is indexed like its
// bone list.
struct BoneFacts {
    const std::vector<Bone>& old_bones;
    const std::vector<Bone>& new_bones;
    const std::vector<Vec4>& old_world;
    const std::vector<Vec4>& new_world;
};

Vec4 parent_world(const std::vector<Bone>& bones, const std::vector<Vec4>& world, int32_t b) {
    const int32_t p = bones[size_t(b)].parent;
    return p >= 0 && p < b ? world[size_t(p)] : quat_identity();
}

void retarget_bone_channels(const std::vector<Curve>& curves, bool additive, int32_t o, int32_t m,
                            const BoneFacts& f, std::vector<Curve>& out) {
    // P is the new parent's rest orientation seen from the old parent's, so its conjugate takes
    // vectors from the old parent frame to the new. If only the new parent is turned 90 degrees
    // about Z, an old offset (1, 0, 0) becomes (0, -1, 0).
    const Vec4 P = quat_normalize(quat_multiply(quat_conjugate(parent_world(f.old_bones, f.old_world, o)),
                                                parent_world(f.new_bones, f.new_world, m)));
    const Vec4 D = quat_normalize(quat_multiply(quat_conjugate(f.old_world[size_t(o)]), f.new_world[size_t(m)]));
    std::array<const Curve*, 3> rot{}, pos{};
    std::vector<const Curve*> others;
    for (const Curve& c : curves) {
        if (c.target_kind != kTargetBone || curve_index(c) != o || c.keys.empty()) continue;
        if (c.channel <= kPropTz) {
            // The first keyed curve of a channel wins; a later duplicate is left out of the
            // result.
            if (!pos[c.channel]) pos[c.channel] = &c;
        } else if (c.channel <= kPropRz) {
            if (!rot[c.channel - kPropRx]) rot[c.channel - kPropRx] = &c;
        } else {
            others.push_back(&c);
        }
    }
    auto copy_three = [&](const std::array<const Curve*, 3>& three) {
        for (const Curve* c : three)
            if (c) {
                Curve copy = *c;
                set_curve_index(copy, m);
                out.push_back(std::move(copy));
            }
    };
    const bool any_rot = rot[0] || rot[1] || rot[2];
    const bool any_pos = pos[0] || pos[1] || pos[2];
    const Vec4 Pc = quat_conjugate(P);
    if (any_pos) {
        const Vec3 t_old = f.old_bones[size_t(o)].rest.translation, t_new = f.new_bones[size_t(m)].rest.translation;
        // A plain copy keeps the original keys and handles, so resampling happens only when values
        // must change. Additive keys are offsets, so differing rest translations do not matter to
        // them.
        if (is_identity(P) && (additive || near(t_old, t_new))) {
            copy_three(pos);
        } else if (additive) {
            resample_vector_channels(pos, kPropTx, m, {0, 0, 0},
                                     [&](const Vec3& t) { return quat_rotate(Pc, t); }, out);
        } else {
            // A key at t_old lands exactly on t_new. A missing channel falls back to t_old and so
            // adds no offset of its own.
            resample_vector_channels(pos, kPropTx, m, t_old,
                                     [&](const Vec3& t) { return t_new + quat_rotate(Pc, t - t_old); }, out);
        }
    }
    if (any_rot) {
        if (is_identity(P) && (additive || is_identity(D))) {
            copy_three(rot);
        } else if (additive) {
            resample_vector_channels(rot, kPropRx, m, {0, 0, 0}, [&](const Vec3& e) {
                return quat_to_euler_degrees(quat_normalize(quat_multiply(quat_multiply(Pc, euler_degrees_to_quat(e)), P)));
            }, out);
        } else {
            // Pc undoes the parents' difference and D the bone's own, so the old rest rotation
            // maps to the new rest rotation.
            resample_vector_channels(rot, kPropRx, m, quat_to_euler_degrees(f.old_bones[size_t(o)].rest.rotation),
                                     [&](const Vec3& e) {
                return quat_to_euler_degrees(quat_normalize(quat_multiply(quat_multiply(Pc, euler_degrees_to_quat(e)), D)));
            }, out);
        }
    }
    for (const Curve* c : others) {
        Curve copy = *c;
        set_curve_index(copy, m);
        out.push_back(std::move(copy));
    }
}

}  // namespace

// Relies on parents standing before their children, since a bone reads its parent's finished
// entry. A parent index that is negative or not below the bone's own makes it a root.
std::vector<Vec4> rest_world_rotations(const std::vector<Bone>& bones) {
    std::vector<Vec4> out(bones.size(), quat_identity());
    for (size_t i = 0; i < bones.size(); ++i) {
        const int32_t p = bones[i].parent;
        const Vec4 parent = p >= 0 && size_t(p) < i ? out[size_t(p)] : quat_identity();
        out[i] = quat_normalize(quat_multiply(parent, bones[i].rest.rotation));
    }
    return out;
}

size_t retarget_timeline_tracks(Timeline& tracks, const Scene& old_scene, const Scene& new_scene) {
    const std::vector<int32_t> map = match_bones(old_scene, new_scene, true);
    const std::vector<Vec4> old_world = rest_world_rotations(old_scene.bones);
    const std::vector<Vec4> new_world = rest_world_rotations(new_scene.bones);
    const BoneFacts facts{old_scene.bones, new_scene.bones, old_world, new_world};
    size_t dropped = 0;
    for (Track& t : tracks) {
        const std::vector<Curve>& curves = track_curves(static_cast<const Track&>(t));
        if (std::none_of(curves.begin(), curves.end(), [](const Curve& c) { return c.target_kind == kTargetBone; }))
            continue;
        std::vector<Curve> result;
        std::vector<bool> converted(old_scene.bones.size(), false);
        for (const Curve& c : curves) {
            if (c.target_kind != kTargetBone) {
                result.push_back(c);
                continue;
            }
            const int32_t o = curve_index(c);
            const int32_t m = o >= 0 && size_t(o) < map.size() ? map[size_t(o)] : -1;
            if (m < 0 || size_t(m) >= new_scene.bones.size()) {
                // Curves without keys carry no motion, so losing them is not counted.
                if (!c.keys.empty()) ++dropped;
                continue;
            }
            // One call converts every curve of the old bone, so its later curves must be skipped
            // or they would be written twice.
            if (converted[size_t(o)]) continue;
            converted[size_t(o)] = true;
            retarget_bone_channels(curves, t.group == kTrackAdditive, o, m, facts, result);
        }
        track_curves(t) = std::move(result);
    }
    return dropped;
}

}  // namespace tarnwick
