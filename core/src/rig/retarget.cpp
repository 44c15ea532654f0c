/*
 * Carries the animation clips of one skeleton over to another with different proportions, rest
 * pose and bone names. Joints and spine bones are paired first; then each source frame is posed,
 * and its rotations are transferred as changes from a stance both skeletons share, while hip
 * travel is scaled by the ratio of hip heights. The new clips replace the target's own, after
 * which they are set on the ground and feet that stood still in the source are held still in the
 * target. Refusals happen before that replacement.
 */
#include "tarnwick/rig/retarget.h"

#include <cmath>
#include <limits>

#include "scene/scene_math.h"
#include "tarnwick/base/log.h"
#include "tarnwick/rig/foot_plants.h"
#include "tarnwick/rig/joint_matching.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/rig/rest_alignment.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

constexpr int32_t kPelvis = 0, kFootL = 13, kFootR = 17;

// Treats a parent that does not come earlier in the list as missing, because the frame loop reads
// mt_world of the parent while it fills the child's entry.
int32_t valid_parent(const std::vector<Bone>& bones, size_t i) {
    const int32_t p = bones[i].parent;
    return p >= 0 && size_t(p) < i ? p : -1;
}

std::vector<Mat4> rest_world_of(const std::vector<Bone>& bones) {
    std::vector<Mat4> world;
    pose_world_matrices(bones, rest_pose_of(bones), world);
    return world;
}

// What the source clip's frames give for the hip offset: the hip's world
// position per frame and the lowest foot height of the whole clip.
struct SourceTrack {
    std::vector<Vec3> hip;
    // Remains infinite until a foot has been seen, so grounded must be checked before low is used
    // in a sum.
    float low = std::numeric_limits<float>::infinity();
    bool grounded = false;
};

// Poses of frames x bones entries, checked in 64 bits; false when the product
// or the running total passes `cap`.
bool add_poses(uint64_t frames, uint64_t bones, uint64_t cap, uint64_t& total) {
    // Dividing the cap avoids a product that could wrap: with a cap of 1000 and 50 bones, 21
    // frames fail since 1000 / 50 is 20. The total must not exceed cap on entry, or cap - total
    // would wrap as well.
    if (bones != 0 && frames > cap / bones) return false;
    const uint64_t n = frames * bones;
    if (n > cap - total) return false;
    total += n;
    return true;
}

}  // namespace

std::string retarget_missing_text(const RetargetResult& result) {
    std::string text;
    for (size_t i = 0; i < result.missing.size(); ++i) {
        if (i) text += ", ";
        text += result.missing[i];
    }
    return text;
}

// Moves the whole clip by one amount, so that its lowest foot position matches the lowest foot of
// the rest pose. Rest feet at 0.02 and a clip minimum of -0.05 raise it by 0.07. Because the
// amount is the same for every frame, jumps and steps keep their shape.
void ground_clip(Scene& scene, AnimClip& clip, std::span<const int32_t> feet, const std::vector<Mat4>& rest_world) {
    if (feet.empty() || clip.frame_count == 0) return;
    const size_t bones = scene.bones.size();
    float rest_low = std::numeric_limits<float>::infinity();
    for (int32_t f : feet)
        if (f >= 0 && size_t(f) < rest_world.size())
            rest_low = std::min(rest_low, up_coordinate(rest_world[size_t(f)].translation(), scene));
    float anim_low = std::numeric_limits<float>::infinity();
    std::vector<BonePose> pose;
    std::vector<Mat4> world;
    for (uint32_t i = 0; i < clip.frame_count; ++i) {
        pose_at_frame(scene, clip, i, pose);
        pose_world_matrices(scene.bones, pose, world);
        for (int32_t f : feet)
            if (f >= 0 && size_t(f) < bones)
                anim_low = std::min(anim_low, up_coordinate(world[size_t(f)].translation(), scene));
    }
    const float shift = rest_low - anim_low;
    // Without a valid foot both minimums are still infinite and their difference is NaN, which
    // ends the call here.
    if (!std::isfinite(shift) || shift == 0) return;
    // The entry of bone j at frame i is i x bones + j: only a clip that holds
    // every bone of every frame can be shifted that way.
    if (uint64_t(clip.poses.size()) < uint64_t(clip.frame_count) * bones) return;
    BonePose* poses = clip.poses.mutable_data();
    for (size_t j = 0; j < bones; ++j) {
        // Only roots are shifted. The other bones get the movement through their parents and would
        // be moved twice otherwise.
        if (scene.bones[j].parent >= 0) continue;
        for (uint64_t i = 0; i < clip.frame_count; ++i) {
            Vec3& t = poses[i * bones + j].translation;
            (scene.z_up == 1 ? t.z : t.y) += shift;
        }
    }
}

bool retarget_clips(Scene& target, const Scene& source, RetargetResult* out, MeshBudget* budget) {
    const std::vector<Bone>& tb = target.bones;
    const std::vector<Bone>& sb = source.bones;
    if (tb.empty() || sb.empty() || source.clips.empty()) return false;

    JointMap mt = map_joints(target, false);
    JointMap ms = map_joints(source, true);
    // The shape is judged on the map as map_joints left it, before fill_joints_by_structure is
    // handed the same map. The verdict is used further down, once the source map has been through
    // that step too.
    const bool no_biped = shape_is_no_biped(target, mt);
    const bool gt = fill_joints_by_structure(target, mt);
    const bool gs = fill_joints_by_structure(source, ms);
    // A human clip on a skeleton that does not stand as a biped folds it
    // into the floor: refused, with the joints the target lacks.
    if (no_biped && has_required_joints(ms)) {
        if (out) out->missing = missing_required_bones(target);
        return false;
    }
    drop_unusable_fingers(ms);

    const int32_t ht = mt[kPelvis], hs = ms[kPelvis];
    // The root directly above the hip takes the horizontal travel, provided the hip is its only
    // child; another child would be dragged along. With -1 the hip carries the full movement
    // itself.
    int32_t mover = -1;
    if (ht >= 0) {
        const int32_t r = tb[size_t(ht)].parent;
        if (r >= 0 && r < ht && tb[size_t(r)].parent < 0) {
            size_t children = 0;
            for (const Bone& b : tb) children += b.parent == r ? 1 : 0;
            if (children == 1) mover = r;
        }
    }

    RetargetResult res;
    // The source bone that drives each target bone; -1 leaves the bone at its rest rotation
    // relative to its parent.
    std::vector<int32_t> src_of(tb.size(), -1);
    for (int32_t id = 0; id < kJointCount; ++id)
        if (mt[size_t(id)] >= 0 && ms[size_t(id)] >= 0) {
            src_of[size_t(mt[size_t(id)])] = ms[size_t(id)];
            res.matched += 1;
        }
    const std::vector<int32_t> ct = spine_chain(target, ht, gt);
    const std::vector<int32_t> cs = spine_chain(source, hs, gs);
    if (!cs.empty())
        for (size_t i = 0; i < ct.size(); ++i) {
            // Spreads the source spine over the target's so that both ends meet. Four target bones
            // on three source bones take 0, 1, 1, 2, from rounding 0, 0.67, 1.33 and 2. A single
            // target bone takes the first one, which also avoids dividing by zero.
            const size_t k = ct.size() == 1
                                 ? 0
                                 : size_t(std::round(double(cs.size() - 1) * double(i) / double(ct.size() - 1)));
            src_of[size_t(ct[i])] = cs[k];
            res.matched += 1;
        }
    res.spine_chain = !ct.empty() && !cs.empty();
    if (res.matched == 0) return false;

    // The new clips' poses, frames x target bones each, are admitted before
    // any is made: a short source clip (few bones, many frames) cannot make
    // the target pay for an array the source never held.
    uint64_t poses_total = 0;
    for (const AnimClip& c : source.clips)
        if (!add_poses(c.frame_count, tb.size(), clip_pose_budget, poses_total)) return false;
    // check_buffer_data answers with text, and a non-empty answer is a refusal.
    if (budget && !budget->check_buffer_data(poses_total * sizeof(BonePose)).empty())
        return false;

    // The counts are unsigned, and the comparison keeps the difference from wrapping should
    // matched exceed the number of bones.
    res.left_in_bind_pose = res.matched < tb.size() ? tb.size() - res.matched : 0;
    res.source_unmatched = res.matched < sb.size() ? sb.size() - res.matched : 0;
    for (const RequiredJoint& r : required_joints())
        if (size_t(r.joint) >= mt.size() || size_t(r.joint) >= ms.size() || mt[size_t(r.joint)] < 0 ||
            ms[size_t(r.joint)] < 0)
            res.missing.emplace_back(r.text);
    if (!res.spine_chain) res.missing.emplace_back("spine");

    const std::vector<Mat4> wt = rest_world_of(tb), ws = rest_world_of(sb);
    // Undoes the source's facing and applies the target's, so a walk towards the source's front
    // becomes a walk towards the target's front. It is identity when both face the same way.
    const Vec4 align =
        quat_multiply(skeleton_facing(target, mt, wt), quat_conjugate(skeleton_facing(source, ms, ws)));
    const std::vector<Vec4> fs = canonical_bone_frames(source, ms, ws);
    const std::vector<Vec4> ft = canonical_bone_frames(target, mt, wt);
    std::vector<Vec4> g(sb.size());
    // The inverse of the source's shared-stance rotation, already turned into the target's facing.
    // It does not depend on the frame, so it is computed once per bone.
    for (size_t b = 0; b < sb.size(); ++b) g[b] = quat_conjugate(quat_multiply(align, fs[b]));
    const float hs_h = hip_height(source, ms, ws), ht_h = hip_height(target, mt, wt);
    // Also converts between units: a target hip at 0.9 and a source hip at 90 give 0.01. Heights
    // of 0.001 or less would make the ratio meaningless, so 1 is used.
    res.hip_scale = hs_h > 0.001f && ht_h > 0.001f ? ht_h / hs_h : 1.0f;

    const Vec3 su = scene_up(source), tu = scene_up(target);
    const int32_t feet_src[2] = {ms[kFootL], ms[kFootR]};
    std::vector<AnimClip> clips;
    clips.reserve(source.clips.size());
    std::vector<BonePose> spose;
    std::vector<Mat4> ms_world, mt_world(tb.size());
    for (const AnimClip& c : source.clips) {
        AnimClip clip;
        clip.name = c.name;
        clip.duration = c.duration;
        clip.frame_count = c.frame_count;
        const uint32_t frames = c.frame_count;
        std::vector<BonePose> poses(uint64_t(frames) * tb.size());
        SourceTrack track;
        // A pass of its own, because the hip offset of even the first frame needs the lowest foot
        // height of the whole clip.
        if (hs >= 0 && frames > 0) {
            track.hip.resize(frames);
            for (uint32_t f = 0; f < frames; ++f) {
                pose_at_frame(source, c, f, spose);
                pose_world_matrices(sb, spose, ms_world);
                track.hip[f] = ms_world[size_t(hs)].translation();
                for (int32_t foot : feet_src)
                    if (foot >= 0) {
                        track.low = std::min(track.low, up_coordinate(ms_world[size_t(foot)].translation(), source));
                        track.grounded = true;
                    }
            }
        }
        for (uint32_t f = 0; f < frames; ++f) {
            pose_at_frame(source, c, f, spose);
            pose_world_matrices(sb, spose, ms_world);
            Vec3 o{};
            if (ht >= 0 && hs >= 0) {
                const Vec3 p = track.hip[f];
                Vec3 os;
                // With feet, horizontal travel counts from the clip's first frame, so the clip
                // starts where the target rests. Height is measured above the lowest foot: hip at
                // 95, low at 5 and a rest hip height of 88 give an offset of 2. Without feet, the
                // offset is simply the distance from the rest hip.
                if (track.grounded) {
                    const Vec3 d = sm::sub(p, track.hip[0]);
                    os = sm::add(sm::sub(d, sm::mul(su, sm::dot(d, su))),
                                 sm::mul(su, up_coordinate(p, source) - track.low - hs_h));
                } else {
                    os = sm::sub(p, ws[size_t(hs)].translation());
                }
                o = sm::mul(quat_rotate(align, os), res.hip_scale);
            }
            const Vec3 oh = sm::sub(o, sm::mul(tu, sm::dot(o, tu)));
            BonePose* row = poses.data() + uint64_t(f) * tb.size();
            for (size_t j = 0; j < tb.size(); ++j) {
                BonePose entry = tb[j].rest;
                const int32_t p = valid_parent(tb, j);
                // This bone is a root, so its local transform is also its world transform. It
                // keeps its rest rotation and height and takes only the horizontal part of the
                // offset.
                if (int32_t(j) == mover) {
                    entry.translation = sm::add(entry.translation, oh);
                    mt_world[j] = mat4_from_trs(entry.translation, entry.rotation, entry.scale);
                    row[j] = entry;
                    continue;
                }
                const int32_t b = src_of[j];
                if (b >= 0) {
                    // Takes the source bone's turn away from the shared stance, expressed in the
                    // target's facing, and applies it to the target's frame in that stance. If the
                    // source bone stands exactly in the stance, the product reduces to ft[j].
                    const Vec4 w = quat_multiply(
                        quat_multiply(quat_multiply(align, quat_from_matrix(ms_world[size_t(b)])), g[size_t(b)]),
                        ft[j]);
                    entry.rotation =
                        p < 0 ? w : quat_normalize(quat_multiply(quat_conjugate(quat_from_matrix(mt_world[size_t(p)])), w));
                }
                if (int32_t(j) == ht && hs >= 0) {
                    // The hip's place is set in world space and then brought into its parent's
                    // space. Since the parent has already moved, travel is not counted twice: for
                    // an offset of (2, 0.1, 0) in a y-up scene the mover takes the 2 and the hip
                    // keeps the 0.1.
                    const Vec3 at = sm::add(wt[j].translation(), o);
                    if (p < 0) {
                        entry.translation = at;
                    } else {
                        const Vec4 local = mat4_mul_vec4(mat4_inverse(mt_world[size_t(p)]), Vec4{at.x, at.y, at.z, 1});
                        entry.translation = {local.x, local.y, local.z};
                    }
                }
                const Mat4 m = mat4_from_trs(entry.translation, entry.rotation, entry.scale);
                // Later bones convert their world rotation with this entry, so it must hold the
                // pose of the current frame before the loop goes on.
                mt_world[j] = p < 0 ? m : mat4_mul(mt_world[size_t(p)], m);
                row[j] = entry;
            }
        }
        clip.poses = std::move(poses);
        clips.push_back(std::move(clip));
    }
    // From here on the call can no longer fail; the returns of false above leave target.clips as
    // they were.
    target.clips = std::move(clips);

    const int32_t tl = mt[kFootL], tr = mt[kFootR], sl = ms[kFootL], sr = ms[kFootR];
    if ((tl >= 0 || tr >= 0) && (sl >= 0 || sr >= 0) && target.clips.size() == source.clips.size()) {
        std::vector<int32_t> feet_t, feet_s;
        for (int32_t f : {tl, tr})
            if (f >= 0) feet_t.push_back(f);
        for (int32_t f : {sl, sr})
            if (f >= 0) feet_s.push_back(f);
        const PlantDetectSettings settings{0.05f, 0.06f, 3};
        std::vector<BonePose> tpose;
        std::vector<Mat4> tworld;
        for (size_t k = 0; k < target.clips.size(); ++k) {
            const std::vector<FootPlant> found = detect_foot_plants(source, source.clips[k], feet_s, settings);
            AnimClip& clip = target.clips[k];
            // Comes before the plants are built, because their positions are read from the clip
            // and have to be at ground height already.
            ground_clip(target, clip, feet_t, wt);
            if (found.empty()) continue;
            std::vector<FootPlant> plants;
            uint64_t covered = 0;
            for (const FootPlant& sp : found) {
                // Left goes to left and right to right. A source foot whose counterpart the target
                // lacks gives -1, and its plant is dropped.
                const int32_t foot = sp.joint == sl ? tl : sp.joint == sr ? tr : -1;
                if (foot < 0 || sp.first_frame >= clip.frame_count) continue;
                FootPlant tp;
                tp.joint = foot;
                tp.first_frame = sp.first_frame;
                tp.last_frame = std::min(sp.last_frame, clip.frame_count - 1);
                pose_at_frame(target, clip, tp.first_frame, tpose);
                pose_world_matrices(tb, tpose, tworld);
                // The foot is held where the target itself puts it down in the plant's first
                // frame, not at the source's position, which belongs to other proportions.
                tp.position = tworld[size_t(foot)].translation();
                // Both ends count: frames 10 to 14 are five frames.
                covered += uint64_t(tp.last_frame) - tp.first_frame + 1;
                plants.push_back(tp);
            }
            const uint64_t held = hold_foot_plants(target, clip, plants, 3, 4);
            // hold_foot_plants has worked on the clip in between, so the lowest foot is measured
            // and matched to the rest pose again.
            ground_clip(target, clip, feet_t, wt);
            res.plants += plants.size();
            res.frames_held += held;
            res.frames_out_of_reach += covered > held ? covered - held : 0;
        }
    }

    target.revision += 1;
    TW_INFO("retarget: {} joints matched, {} left in bind pose, {} required missing, hip scale {:.3f}", res.matched,
            res.left_in_bind_pose, res.missing.size(), double(res.hip_scale));
    if (res.plants > 0)
        TW_INFO("retarget: {} plant(s) held over {} frame(s), {} frame(s) out of the leg's reach", res.plants,
                res.frames_held, res.frames_out_of_reach);
    // Moved out last, since the log lines above still read res.
    if (out) *out = std::move(res);
    return true;
}

}  // namespace tarnwick
