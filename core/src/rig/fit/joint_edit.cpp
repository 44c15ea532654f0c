/*
 * Edits the skeleton of a rigged scene one joint at a time. Adding and removing a bone rewrite
 * what is stored by bone index, namely parents, skin influences, clip poses and node ranges, and
 * then raise the scene's revision. Centring, refitting and mirroring work out a world position and
 * hand it to place_bone_world, whose result they return. Each operation makes its own checks
 * before it changes the scene.
 */
#include "tarnwick/rig/fit/joint_edit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "scene/scene_math.h"
#include "tarnwick/rig/fit/autorig.h"
#include "tarnwick/rig/fit/shape_grid.h"
#include "tarnwick/rig/fit/voxel_probes.h"
#include "tarnwick/rig/standard_skeleton.h"
#include "tarnwick/scene/joints.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {

using namespace sm;

namespace {

bool is_bone(const Scene& s, int32_t i) { return i >= 0 && size_t(i) < s.bones.size(); }

// The inverse of a bone's world frame takes a world point into that bone's space, which is where a
// child's rest translation is measured.
Vec3 local_point(const Mat4& bind_frame, const Vec3& world) {
    const Vec4 l = mat4_mul_vec4(mat4_inverse(bind_frame), Vec4{world.x, world.y, world.z, 1});
    return {l.x, l.y, l.z};
}

}  // namespace

// The new bone goes at the end, so existing indices stay valid. Returns its index, or -1 with the
// scene unchanged.
int32_t add_bone(Scene& scene, int32_t parent, std::string_view name, const Vec3& position) {
    if (!is_bone(scene, parent) || scene.bones.size() >= max_skeleton_bones) return -1;
    const uint64_t old_count = scene.bones.size();
    // The grown pose arrays, counted in 64 bits before any is sized.
    for (const AnimClip& c : scene.clips)
        if (c.bone_count == 0 && uint64_t(c.frame_count) * (old_count + 1) > clip_pose_budget) return -1;
    const Mat4 W = mat4_inverse(scene.bones[size_t(parent)].inverse_bind);
    Bone b;
    // The new frame borrows the parent's axes and differs just in its origin, so a rest
    // translation is all that has to be set.
    Mat4 frame = W;
    frame.m[12] = position.x;
    frame.m[13] = position.y;
    frame.m[14] = position.z;
    b.inverse_bind = mat4_inverse(frame);
    b.rest.translation = local_point(W, position);
    b.parent = parent;
    b.name = std::string(name);
    for (AnimClip& c : scene.clips) {
        // A bone_count of 0 means a clip stores a pose for every bone of the skeleton; other clips
        // cover a range of their own and keep their size.
        if (c.bone_count != 0) continue;
        const uint64_t frames = c.frame_count;
        // A clip with fewer poses than its frames need is left alone, since the copy below would
        // read past its end.
        if (uint64_t(c.poses.size()) < frames * old_count) continue;
        std::vector<BonePose> grown;
        grown.reserve(size_t(frames * (old_count + 1)));
        // Poses lie frame after frame, so each frame gets its extra pose at its own end: with
        // three bones, ABC DEF becomes ABCx DEFx.
        for (uint64_t f = 0; f < frames; ++f) {
            grown.insert(grown.end(), c.poses.begin() + ptrdiff_t(f * old_count),
                         c.poses.begin() + ptrdiff_t((f + 1) * old_count));
            BonePose rest;
            rest.translation = b.rest.translation;
            grown.push_back(rest);
        }
        c.poses = SharedVec<BonePose>(std::move(grown));
    }
    scene.bones.push_back(std::move(b));
    // A node takes in the new bone just when its range ended at the old last bone: 0 to 21 of 22
    // bones becomes 0 to 22.
    for (SceneNode& n : scene.nodes)
        if (n.bone_count > 0 && uint64_t(n.first_bone) + n.bone_count == old_count) ++n.bone_count;
    ++scene.revision;
    return int32_t(old_count);
}

// The root can't be removed, as its children and weights would have nowhere to go. Steps that
// compare with b rely on the old numbering, so the erase comes after children, skin and clips are
// dealt with.
bool remove_bone(Scene& scene, int32_t b) {
    if (!is_bone(scene, b) || scene.bones[size_t(b)].parent < 0) return false;
    const int32_t p = scene.bones[size_t(b)].parent;
    if (p >= b) return false;  // a parent after its child: not a tree this can mend
    const Mat4 W = mat4_inverse(scene.bones[size_t(p)].inverse_bind);
    for (size_t c = 0; c < scene.bones.size(); ++c) {
        if (scene.bones[c].parent != b) continue;
        // The child's world position is expressed anew in the frame of its new parent, so it stays
        // where it was.
        scene.bones[c].rest.translation = local_point(W, bone_world_position(scene, int32_t(c)));
        scene.bones[c].parent = p;
    }
    if (!scene.skin.empty()) {
        SkinInfluence* skin = scene.skin.mutable_data();
        for (size_t v = 0; v < scene.skin.size(); ++v)
            for (int k = 0; k < 4; ++k) {
                if (!(skin[v].weights[k] > 0)) continue;
                // Weight on b passes to its parent. As p < b, the next test doesn't shift it
                // again: with b = 5 and p = 3, 5 becomes 3, 7 becomes 6 and 3 stays.
                if (skin[v].bones[k] == uint16_t(b)) skin[v].bones[k] = uint16_t(p);
                if (skin[v].bones[k] > uint16_t(b)) --skin[v].bones[k];
            }
    }
    const uint64_t total = scene.bones.size();
    for (AnimClip& c : scene.clips) {
        // Removes one pose from each frame: per_frame 3 and at 1 turn ABC DEF into AC DF. It needs
        // the old stride, so it runs before bone_count is lowered.
        auto drop_pose = [&](uint64_t per_frame, uint64_t at) {
            const uint64_t frames = c.frame_count;
            if (uint64_t(c.poses.size()) < frames * per_frame) return;
            std::vector<BonePose> kept;
            kept.reserve(size_t(frames * (per_frame - 1)));
            for (uint64_t f = 0; f < frames; ++f)
                for (uint64_t i = 0; i < per_frame; ++i)
                    if (i != at) kept.push_back(c.poses[size_t(f * per_frame + i)]);
            c.poses = SharedVec<BonePose>(std::move(kept));
        };
        if (c.bone_count == 0) {
            drop_pose(total, uint64_t(b));
        } else if (uint64_t(b) < c.first_bone) {
            --c.first_bone;
        } else if (uint64_t(b) < uint64_t(c.first_bone) + c.bone_count) {
            drop_pose(c.bone_count, uint64_t(b) - c.first_bone);
            --c.bone_count;
        }
        if (c.root_motion_bone == b)
            c.root_motion_bone = -1;
        else if (c.root_motion_bone > b)
            --c.root_motion_bone;
    }
    scene.bones.erase(scene.bones.begin() + b);
    // No parent equals b any more, because its children were moved to p above.
    for (Bone& bone : scene.bones)
        if (bone.parent > b) --bone.parent;
    for (SceneNode& n : scene.nodes) {
        if (n.bone_count == 0) continue;
        // If b is the first bone of the range, the start stays, as the next bone slides into that
        // index.
        if (int64_t(n.first_bone) > b)
            --n.first_bone;
        else if (uint64_t(b) < uint64_t(n.first_bone) + n.bone_count)
            --n.bone_count;
    }
    ++scene.revision;
    return true;
}

// The axis runs from the parent to the first child, across the joint, so it follows the limb on
// both sides of a bend. End joints use the direction from their parent, a lone joint plain up. The
// result isn't normalised.
Vec3 joint_axis(const Scene& scene, int32_t j) {
    if (!is_bone(scene, j)) return {0, 1, 0};
    const int32_t p = scene.bones[size_t(j)].parent;
    const bool has_parent = is_bone(scene, p) && p != j;
    const Vec3 base = bone_world_position(scene, has_parent ? p : j);
    for (size_t c = 0; c < scene.bones.size(); ++c)
        if (scene.bones[c].parent == j && int32_t(c) != j) return sub(bone_world_position(scene, int32_t(c)), base);
    if (has_parent) return sub(bone_world_position(scene, j), bone_world_position(scene, p));
    return {0, 1, 0};
}

bool centre_joint(Scene& scene, int32_t j) {
    if (!is_bone(scene, j) || scene.positions.empty()) return false;
    const ShapeGrid grid = fill_shape_grid(scene, 128);
    if (grid.cells.empty()) return false;
    const Vec3 P = bone_world_position(scene, j);
    const Vec3 C = centre_in_section(grid, P, joint_axis(scene, j));
    // A joint already at the centre returns false too, since nothing would move.
    if (!(length(sub(C, P)) > 0)) return false;
    return scene.place_bone_world(j, C, false);
}

bool refit_joint(Scene& scene, int32_t j, const AutorigRequest& request) {
    if (!is_bone(scene, j)) return false;
    // The whole fit runs on a copy stripped of its rig, and just the position of the bone with the
    // same name is carried back, so the other joints aren't refitted.
    Scene copy = scene;
    copy.bones.clear();
    copy.skin = SharedVec<SkinInfluence>();
    copy.clips.clear();
    AutorigReport report;
    if (!fit_biped_guided(copy, &report, request)) return false;
    if (request.hand_detail) refine_hands_and_feet(copy, report.height);
    const int32_t match = copy.bone_index(scene.bones[size_t(j)].name);
    if (match < 0) return false;
    return scene.place_bone_world(j, bone_world_position(copy, match), false);
}

// Estimates the mirror plane from the other left and right pairs: the summed differences give its
// normal, the mean mid-point a point on it. Then j is reflected and its partner placed there.
bool mirror_joint(Scene& scene, int32_t j) {
    if (!is_bone(scene, j)) return false;
    const std::vector<int32_t> m = mirror_bone_map(scene.bones);
    if (size_t(j) >= m.size() || m[size_t(j)] < 0) return false;
    Vec3 diff{0, 0, 0}, mid{0, 0, 0};
    uint32_t pairs = 0;
    for (size_t i = 0; i < scene.bones.size() && i < m.size(); ++i) {
        // The pair being edited is left out so that a moved joint doesn't tilt the plane. Testing
        // for one side takes each pair once.
        if (m[i] < 0 || int32_t(i) == j || m[i] == j || bone_name_side(scene.bones[i].name) != 1) continue;
        const Vec3 a = bone_world_position(scene, int32_t(i)), b = bone_world_position(scene, m[i]);
        diff = add(diff, sub(a, b));
        mid = add(mid, mul(add(a, b), 0.5f));
        ++pairs;
    }
    if (pairs == 0 || !(length(diff) > 0)) return false;
    const Vec3 normal = normalize_or_z(diff);
    const Vec3 centre = mul(mid, 1.0f / float(pairs));
    const Vec3 S = bone_world_position(scene, j);
    // Reflection: with normal x and centre 0, a joint at x = 0.5 sends its partner to -0.5.
    const Vec3 target = sub(S, mul(normal, 2 * (dot(normal, S) - dot(normal, centre))));
    return scene.place_bone_world(m[size_t(j)], target, false);
}

}  // namespace tarnwick
