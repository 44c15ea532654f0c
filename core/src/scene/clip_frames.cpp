/*
 * Moves the ground travel of a clip's root bone out of its poses into a separate track and back,
 * and cuts single frames out of a clip as small scenes. Extraction saves the root's translations
 * in root_track before it overwrites them; restoring writes that track back and then clears it.
 * Whether root_track is empty therefore decides which of the two may run. Poses lie frame after
 * frame, with one entry for each bone of the clip, counted from first_bone.
 */
#include "tarnwick/scene/clip_frames.h"

#include <algorithm>

#include "scene/scene_math.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

// The clip's pose of `bone` at frame f; the caller has checked the range.
BonePose& clip_pose(BonePose* poses, uint64_t bones, uint32_t first, uint32_t f, int32_t bone) {
    // With 20 bones starting at first_bone 5, bone 7 of frame 3 is entry 3 * 20 + 2 = 62.
    return poses[uint64_t(f) * bones + uint64_t(bone - int32_t(first))];
}

// The product is taken in 64 bits so that large counts do not wrap before the comparison.
bool clip_holds_frames(const AnimClip& clip, uint64_t bones) {
    return bones > 0 && uint64_t(clip.poses.size()) >= uint64_t(clip.frame_count) * bones;
}

bool extract_root(Scene& scene, AnimClip& clip, uint64_t bones, size_t clip_index) {
    const int32_t root = clip_motion_root(scene, clip_index);
    const int64_t first = clip.first_bone;
    if (root < 0 || root < first || root > first + int64_t(bones) - 1) return false;
    if (!clip_holds_frames(clip, bones) || size_t(root) >= scene.bones.size()) return false;
    const uint32_t frames = clip.frame_count;
    const int32_t parent = scene.bones[size_t(root)].parent;
    const bool has_parent = parent >= 0 && parent < root;

    std::vector<Vec3>& track = clip.root_track.write();
    track.assign(frames, Vec3{});
    BonePose* poses = clip.poses.mutable_data();
    std::vector<BonePose> frame_poses;
    std::vector<Mat4> world;
    Vec3 p0{};
    for (uint32_t i = 0; i < frames; ++i) {
        pose_at_frame(scene, clip, i, frame_poses);
        Mat4 p;
        if (has_parent) {
            pose_world_matrices(scene.bones, frame_poses, world);
            p = world[size_t(parent)];
        }
        BonePose& pose = clip_pose(poses, bones, clip.first_bone, i, root);
        track[i] = pose.translation;
        const Vec3 world_root = sm::transform_point(p, track[i]);
        if (i == 0) p0 = world_root;
        // Only the travel on the ground goes: the up coordinate keeps this
        // frame's value.
        const Vec3 pinned = scene.z_up ? Vec3{p0.x, p0.y, world_root.z} : Vec3{p0.x, world_root.y, p0.z};
        // The pinned point is in world space, while a pose is relative to its parent, hence the
        // inverse. With y up, a root first at (1, 0, 2) and later at (4, 0.5, 6) is pinned to (1,
        // 0.5, 2).
        pose.translation = sm::transform_point(mat4_inverse(p), pinned);
    }
    clip.root_motion_bone = root;
    return true;
}

bool restore_root(AnimClip& clip, uint64_t bones) {
    const int32_t root = clip.root_motion_bone;
    const int64_t first = clip.first_bone;
    if (root < 0 || root < first || root > first + int64_t(bones) - 1) return false;
    // One saved translation per frame is required, since the loop below indexes the track by
    // frame.
    if (clip.root_track.size() != clip.frame_count || !clip_holds_frames(clip, bones)) return false;
    BonePose* poses = clip.poses.mutable_data();
    for (uint32_t i = 0; i < clip.frame_count; ++i)
        clip_pose(poses, bones, clip.first_bone, i, root).translation = clip.root_track[i];
    clip.root_track.reset();
    clip.root_motion_bone = -1;
    return true;
}

}  // namespace

bool extract_clip_root_motion(Scene& scene, size_t clip_index, bool extract) {
    if (clip_index >= scene.clips.size()) return false;
    AnimClip& clip = scene.clips[clip_index];
    const bool extracted = !clip.root_track.empty();
    // A second extraction in a row would save the pinned translations over the original ones, so a
    // request for the present state is refused.
    if (extract == extracted) return false;
    const uint64_t bones = clip_bone_count(scene, clip);
    const bool changed = extract ? extract_root(scene, clip, bones, clip_index) : restore_root(clip, bones);
    if (!changed) return false;
    // Only a real change gets here; a refused request leaves the revision and the caches as they
    // were.
    ++scene.revision;
    scene.caches.clear_validity();
    return true;
}

uint32_t thumbnail_frame_of_clip(const Scene& scene, size_t clip) {
    if (clip >= scene.clips.size() || scene.clips[clip].frame_count == 0) return 0;
    const uint32_t frames = scene.clips[clip].frame_count;
    // 100 frames give frame 33; a single frame gives 0.
    const float third = float(frames) * 0.33333334f;
    return std::min(frames - 1, uint32_t(third));
}

Scene scene_with_clip_frame(const Scene& scene, size_t clip_index, uint32_t frame) {
    Scene out;
    out.z_up = scene.z_up;
    out.bones = scene.bones;
    // Without a usable frame the result still carries the bones and the up axis, but no clip.
    if (scene.bones.empty() || clip_index >= scene.clips.size()) return out;
    const AnimClip& clip = scene.clips[clip_index];
    const uint64_t bones = clip_bone_count(scene, clip);
    if (bones == 0 || clip.frame_count == 0 || !clip_holds_frames(clip, bones)) return out;
    // A frame past the end shows the last one.
    const uint32_t f = std::min(clip.frame_count - 1, frame);
    AnimClip one;
    one.name = clip.name;
    one.duration = 0;
    one.frame_count = 1;
    one.first_bone = clip.first_bone;
    one.bone_count = clip.bone_count;
    const BonePose* poses = clip.poses.data() + uint64_t(f) * bones;
    one.poses = std::vector<BonePose>(poses, poses + bones);
    one.root_motion_bone = -1;
    out.clips.push_back(std::move(one));
    return out;
}

uint32_t variant_material(const VariantMapping& mapping, int32_t variant) {
    if (variant < 0 || size_t(variant) >= mapping.materials.size()) return mapping.default_material;
    return mapping.materials[size_t(variant)];
}

}  // namespace tarnwick
