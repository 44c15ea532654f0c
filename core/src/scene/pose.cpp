/*
 * Evaluates skeletal animation: it turns stored bone poses into world and skinning matrices, moves
 * vertices with them, and measures the bounds, root motion and looping of clips. Frame poses are
 * composed parent first into world matrices; skinning_matrices also blends two frames and applies
 * the inverse binds and the nodes' pending transforms. Parents must come before their children in
 * the bone list, which lets each hierarchy walk finish in one forward pass. Most queries fall back
 * to rest poses, stored bounds or an empty result when a clip or skin does not fit the scene, and
 * bake_pose is the one function here that changes the scene.
 */
#include "tarnwick/scene/pose.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "scene/scene_math.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene_ops.h"

namespace tarnwick {

namespace {

constexpr float kFramesPerSecond = 30.0f;

// A clip whose stored poses cover every frame of its bones.
bool clip_complete(const Scene& scene, const AnimClip& clip) {
    // The product below is taken in 64 bits, as frames times bones can pass 32. A clip without
    // frames still counts as complete if it has bones, so callers test frame_count themselves.
    const uint64_t b = clip_bone_count(scene, clip);
    return b > 0 && uint64_t(clip.poses.size()) >= uint64_t(clip.frame_count) * b;
}

// A parent index that is negative, or not lower than the bone's own, makes the bone a root. This
// rules out cycles and reads of matrices not yet computed.
bool has_parent(const std::vector<Bone>& bones, size_t i) {
    const int32_t p = bones[i].parent;
    return p >= 0 && size_t(p) < i;
}

Mat4 pose_matrix(const BonePose& p) { return mat4_from_trs(p.translation, p.rotation, p.scale); }

// Frame index of a clip time: floor(time * 30) clamped to [0, frames - 1],
// computed in floating point so that no non-finite or huge value reaches the
// integer conversion; NaN counts as 0.
uint32_t frame_of(double f, uint32_t frames) {
    if (!(f > 0)) return 0;
    const double k = std::floor(f);
    // frames must be at least 1, since frames - 1 would wrap at 0; the callers turn away empty
    // clips first.
    if (k >= double(frames - 1)) return frames - 1;
    return static_cast<uint32_t>(k);
}

Vec3 translation_of(const Mat4& m) { return {m.m[12], m.m[13], m.m[14]}; }

bool skin_per_vertex(const Scene& s) {
    return !s.positions.empty() && s.skin.size() == s.positions.size();
}

// Blends what each influencing bone does to v. Weights are used as stored and are expected to sum
// to 1: two bones at 0.5 that send a point to x = 2 and x = 4 put it at x = 3. Directions take the
// same path with transform_dir in place of transform_point.
template <bool kPoint>
Vec3 skin_impl(const Vec3& v, const SkinInfluence& inf, const std::vector<Mat4>& m) {
    Vec3 sum{0, 0, 0};
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        const float w = inf.weights[k];
        if (!(w > 0) || inf.bones[k] >= m.size()) continue;
        const Vec3 r = kPoint ? sm::transform_point(m[inf.bones[k]], v)
                              : sm::transform_dir(m[inf.bones[k]], v);
        sum = sm::add(sum, sm::mul(r, w));
        any = true;
    }
    // Without a usable influence the sum would be the origin, so the vertex stays where it was.
    return any ? sum : v;
}

// Must accept the same influences as skin_impl, because bake_pose relies on it to leave unskinned
// vertices and their normals untouched.
bool skin_usable(const SkinInfluence& inf, size_t matrices) {
    for (int k = 0; k < 4; ++k)
        if (inf.weights[k] > 0 && inf.bones[k] < matrices) return true;
    return false;
}

void grow_box_corners(Bounds& out, const Bounds& box, const Mat4& m) {
    sm::grow(out, transform_box(box, m));
}

// The positions where the nodes' pending transforms put them, the stored
// ones when no node has one. The renderer places a vertex after skinning it;
// skinning a placed position with the matrices its node conjugates gives
// that same point, so a scaled or moved skinned object is measured where it
// is drawn, not at its file's size.
std::vector<Vec3> node_placed_positions(const Scene& scene) {
    std::vector<Vec3> out(scene.positions.begin(), scene.positions.end());
    const uint64_t n = out.size();
    for (const SceneNode& node : scene.nodes) {
        if (sm::is_identity(node.pending_transform)) continue;
        // Clamped in 64 bits so that a node range running past the vertices is cut short: first 90
        // and count 20 over 100 vertices covers 90 to 99.
        const uint64_t lo = std::min<uint64_t>(node.first_vertex, n);
        const uint64_t hi = std::min<uint64_t>(n, lo + node.vertex_count);
        for (uint64_t v = lo; v < hi; ++v) out[v] = sm::transform_point(node.pending_transform, out[v]);
    }
    return out;
}

}  // namespace

// A stored count of 0 stands for the whole skeleton.
uint32_t clip_bone_count(const Scene& scene, const AnimClip& clip) {
    return clip.bone_count != 0 ? clip.bone_count : static_cast<uint32_t>(scene.bones.size());
}

void pose_at_frame(const Scene& scene, const AnimClip& clip, uint32_t frame,
                   std::vector<BonePose>& out) {
    const size_t n = scene.bones.size();
    out.resize(n);
    // Every bone starts at rest, so bones outside the clip's range, and all of them when the frame
    // is missing, still get a valid pose.
    for (size_t i = 0; i < n; ++i) out[i] = scene.bones[i].rest;
    const uint64_t b = clip_bone_count(scene, clip);
    if (b == 0 || frame >= clip.frame_count) return;
    if (uint64_t(clip.poses.size()) < (uint64_t(frame) + 1) * b) return;
    const uint64_t lo = std::min<uint64_t>(n, clip.first_bone);
    const uint64_t hi = std::min<uint64_t>(n, uint64_t(clip.first_bone) + b);
    const BonePose* poses = clip.poses.data();
    // Poses are stored frame by frame, starting at the clip's first bone: with 10 bones per frame
    // and first bone 5, bone 7 in frame 2 is entry 2 * 10 + 7 - 5 = 22.
    for (uint64_t i = lo; i < hi; ++i) out[i] = poses[uint64_t(frame) * b + i - clip.first_bone];
}

void pose_world_matrices(const std::vector<Bone>& bones, const std::vector<BonePose>& poses,
                         std::vector<Mat4>& out) {
    out.resize(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        const Mat4 local = pose_matrix(i < poses.size() ? poses[i] : bones[i].rest);
        // The parent's matrix is already final here, because has_parent admits only lower indices.
        out[i] = has_parent(bones, i) ? mat4_mul(out[size_t(bones[i].parent)], local) : local;
    }
}

Vec4 slerp_rotation(const Vec4& a, const Vec4& b_in, float t) {
    Vec4 b = b_in;
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation; flipping one when the dot product is negative makes the
    // blend take the shorter way round.
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    Vec4 r;
    // Nearly equal rotations are blended linearly, since sin(theta) approaches zero there. This
    // branch also takes a dot product rounded above 1, for which acos would give NaN.
    if (d > 0.9995f) {
        r = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
             a.w + (b.w - a.w) * t};
    } else {
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        const float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
        r = {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
    }
    const float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    // The linear branch cuts across the arc and comes out slightly short, while mat4_from_trs
    // needs a unit quaternion.
    if (len > 0) r = {r.x / len, r.y / len, r.z / len, r.w / len};
    return r;
}

// An empty result means there is nothing to pose: no bones, no such clip or no frames. bake_pose
// and posed_bounds test for it before indexing.
std::vector<Mat4> skinning_matrices(const Scene& scene, size_t clip_index, float time) {
    std::vector<Mat4> s;
    if (scene.bones.empty() || clip_index >= scene.clips.size()) return s;
    const AnimClip& clip = scene.clips[clip_index];
    const uint32_t frames = clip.frame_count;
    if (frames == 0) return s;
    const double f = std::isnan(time) ? 0.0 : double(time) * kFramesPerSecond;
    const uint32_t k = frame_of(f, frames);
    float u = 0;
    // The fraction between two frames: 0.05 s is frame 1.5, so k = 1 and u = 0.5. Times before the
    // start or at and beyond the last frame keep u at 0 and hold that frame.
    if (f > 0 && k != frames - 1) u = static_cast<float>(f - std::floor(f));
    std::vector<BonePose> a, c;
    pose_at_frame(scene, clip, k, a);
    pose_at_frame(scene, clip, std::min(k + 1, frames - 1), c);
    const size_t n = scene.bones.size();
    std::vector<Mat4> world(n);
    s.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec3 t = sm::lerp(a[i].translation, c[i].translation, u);
        const Vec3 sc = sm::lerp(a[i].scale, c[i].scale, u);
        const Mat4 local = mat4_from_trs(t, slerp_rotation(a[i].rotation, c[i].rotation, u), sc);
        world[i] = has_parent(scene.bones, i) ? mat4_mul(world[size_t(scene.bones[i].parent)], local)
                                              : local;
        // The inverse bind takes a vertex from model space into the bone's space, and the world
        // matrix carries it out again to the posed place.
        s[i] = mat4_mul(world[i], scene.bones[i].inverse_bind);
    }
    for (const SceneNode& node : scene.nodes) {
        if (node.bone_count == 0 || sm::is_identity(node.pending_transform)) continue;
        const Mat4& p = node.pending_transform;
        const Mat4 inv = mat4_inverse(p);
        const uint64_t end = std::min<uint64_t>(n, uint64_t(node.first_bone) + node.bone_count);
        // These matrices act on vertices the node has already placed, so the placement is undone,
        // the bone motion applied and the placement put back. Without this a moved object would be
        // skinned about the wrong origin.
        for (uint64_t j = node.first_bone; j < end; ++j) s[j] = mat4_mul(mat4_mul(p, s[j]), inv);
    }
    return s;
}

Vec3 skin_point(const Vec3& p, const SkinInfluence& inf, const std::vector<Mat4>& m) {
    return skin_impl<true>(p, inf, m);
}

Vec3 skin_direction(const Vec3& v, const SkinInfluence& inf, const std::vector<Mat4>& m) {
    return skin_impl<false>(v, inf, m);
}

// Writes the posed shape into the vertices and removes the skeleton. It does nothing unless the
// scene has one influence per vertex.
void bake_pose(Scene& scene, size_t clip, float time) {
    if (!skin_per_vertex(scene)) return;
    // Has to come before the matrices are computed and the positions read, since it changes the
    // scene both are taken from.
    bake_node_transforms(scene);
    const std::vector<Mat4> s = skinning_matrices(scene, clip, time);
    if (s.empty()) return;
    const size_t v = scene.positions.size();
    // Normals and tangents are touched only when there is one per vertex, as the loop indexes them
    // by vertex.
    const bool with_normals = scene.normals.size() == v;
    const bool with_tangents = scene.tangents.size() == v;
    std::vector<Vec3>& pos = scene.positions.write();
    Vec3* nrm = with_normals ? scene.normals.mutable_data() : nullptr;
    Vec4* tan = with_tangents ? scene.tangents.mutable_data() : nullptr;
    const SkinInfluence* skin = scene.skin.data();
    Bounds box;
    for (size_t i = 0; i < v; ++i) {
        const SkinInfluence& inf = skin[i];
        if (skin_usable(inf, s.size())) {
            pos[i] = skin_point(pos[i], inf, s);
            // Blended directions shrink where bones disagree; the renderer
            // expects unit frames, so they are renormalised here.
            if (nrm) nrm[i] = sm::normalize_or_z(skin_direction(nrm[i], inf, s));
            if (tan) {
                const Vec3 t = sm::normalize_or_z(skin_direction({tan[i].x, tan[i].y, tan[i].z}, inf, s));
                // Only the direction is skinned; w is carried over as it was.
                tan[i] = {t.x, t.y, t.z, tan[i].w};
            }
        }
        // Outside the test above, so that vertices no bone moves still count towards the new
        // bounds.
        sm::grow(box, pos[i]);
    }
    if (box.valid()) scene.bounds = box;
    // The vertices now hold the pose, so leaving the skin and clips in place would let it be
    // applied a second time.
    scene.skin.reset();
    scene.bones.clear();
    scene.clips.clear();
    scene.revision += 1;
    scene.caches.clear_validity();
}

// Encloses the joint positions, not the mesh, over frames first to last inclusive. last is cut to
// the clip's end; a first beyond that leaves the box empty.
Bounds joint_bounds(const Scene& scene, const AnimClip& clip, uint32_t first, uint32_t last) {
    Bounds box;
    if (!clip_complete(scene, clip) || last < first || clip.frame_count == 0) return box;
    last = std::min(last, clip.frame_count - 1);
    std::vector<BonePose> poses;
    std::vector<Mat4> world;
    for (uint64_t f = first; f <= last; ++f) {
        pose_at_frame(scene, clip, uint32_t(f), poses);
        pose_world_matrices(scene.bones, poses, world);
        for (const Mat4& w : world) sm::grow(box, translation_of(w));
    }
    if (!box.valid()) return Bounds{};
    const float dx = box.max_x - box.min_x, dy = box.max_y - box.min_y, dz = box.max_z - box.min_z;
    // Joints lie inside the body they move, so the box is widened on every side by 4% of its
    // diagonal: extents 3, 4 and 0 have diagonal 5 and gain 0.2. A single joint gains nothing.
    const float w = 0.04f * std::sqrt(dx * dx + dy * dy + dz * dz);
    box.min_x -= w, box.min_y -= w, box.min_z -= w;
    box.max_x += w, box.max_y += w, box.max_z += w;
    return box;
}

Bounds clip_bounds(const Scene& scene, size_t n) {
    if (scene.bones.empty() || n >= scene.clips.size() || scene.clips[n].frame_count == 0)
        return Bounds{};
    const AnimClip& clip = scene.clips[n];
    return joint_bounds(scene, clip, 0, clip.frame_count - 1);
}

Bounds posed_bounds(const Scene& scene, size_t clip_index, float time) {
    if (scene.bones.empty() || clip_index >= scene.clips.size() ||
        scene.clips[clip_index].frame_count == 0)
        return scene.bounds;
    const AnimClip& clip = scene.clips[clip_index];
    // A scene with bones but no vertices is measured by its joints, at the whole frame at or
    // before the time and without blending.
    if (scene.positions.empty()) {
        const double f = std::isnan(time) ? 0.0 : std::max(double(time), 0.0) * kFramesPerSecond;
        const uint32_t k = frame_of(f, clip.frame_count);
        const Bounds b = joint_bounds(scene, clip, k, k);
        return b.valid() ? b : scene.bounds;
    }
    if (!skin_per_vertex(scene)) return scene.bounds;
    const std::vector<Mat4> s = skinning_matrices(scene, clip_index, time);
    if (s.empty()) return scene.bounds;
    Bounds box;
    const std::vector<Vec3> placed = node_placed_positions(scene);
    for (size_t i = 0; i < placed.size(); ++i) sm::grow(box, skin_point(placed[i], scene.skin[i], s));
    return box.valid() ? box : scene.bounds;
}

// Gives each bone a box, in that bone's own space, around the vertices it influences. These boxes
// do not change during a clip, so clip_motion_bounds can move eight corners per bone and frame
// instead of every vertex. unmoved reports that some vertex has no usable influence.
std::vector<Bounds> bone_boxes(const Scene& scene, bool& unmoved) {
    const size_t nb = scene.bones.size();
    std::vector<Bounds> boxes(nb);
    unmoved = false;
    const size_t v = std::min(scene.positions.size(), scene.skin.size());
    if (scene.skin.size() != scene.positions.size() && !scene.positions.empty()) unmoved = true;
    for (size_t i = 0; i < v; ++i) {
        const SkinInfluence& inf = scene.skin[i];
        bool any = false;
        for (int k = 0; k < 4; ++k) {
            if (!(inf.weights[k] > 0) || inf.bones[k] >= nb) continue;
            sm::grow(boxes[inf.bones[k]],
                     sm::transform_point(scene.bones[inf.bones[k]].inverse_bind, scene.positions[i]));
            any = true;
        }
        if (!any) unmoved = true;
    }
    return boxes;
}

// For weights that sum to 1, a skinned vertex is a weighted average of points inside its bones'
// moved boxes, so the union of those boxes contains it at each stored frame. The result can be
// larger than the tight bounds that posed_bounds measures.
Bounds clip_motion_bounds(const Scene& scene, size_t clip_index) {
    if (scene.bones.empty() || clip_index >= scene.clips.size() ||
        scene.clips[clip_index].frame_count == 0)
        return scene.bounds;
    const AnimClip& clip = scene.clips[clip_index];
    if (scene.positions.empty()) {
        const Bounds b = clip_bounds(scene, clip_index);
        return b.valid() ? b : scene.bounds;
    }
    if (!scene.bounds.valid() || !skin_per_vertex(scene)) return scene.bounds;
    bool unmoved = false;
    const std::vector<Bounds> boxes = bone_boxes(scene, unmoved);
    // Vertices that no bone moves stay in place throughout, so the stored bounds are the starting
    // point when there are any.
    Bounds result = unmoved ? scene.bounds : Bounds{};
    // A bone's vertices are drawn where its node's pending transform puts
    // the posed ones.
    std::vector<Mat4> placements(boxes.size());
    for (size_t b = 0; b < boxes.size(); ++b) placements[b] = node_pending_for_bone(scene, uint32_t(b));
    std::vector<BonePose> poses;
    std::vector<Mat4> world;
    for (uint32_t f = 0; f < clip.frame_count; ++f) {
        pose_at_frame(scene, clip, f, poses);
        pose_world_matrices(scene.bones, poses, world);
        for (size_t b = 0; b < boxes.size(); ++b)
            if (boxes[b].valid()) grow_box_corners(result, boxes[b], mat4_mul(placements[b], world[b]));
    }
    return result.valid() ? result : scene.bounds;
}

// Picks the bone whose own translation travels furthest along a single axis. Travels of 0.5, 2 and
// 2 pick the second bone, since a tie keeps the lower index. -1 means that none moves more than
// 1e-4 or that the clip cannot be judged.
int32_t clip_motion_root(const Scene& scene, size_t clip_index) {
    if (clip_index >= scene.clips.size()) return -1;
    const AnimClip& clip = scene.clips[clip_index];
    if (clip.frame_count <= 1 || !clip_complete(scene, clip)) return -1;
    const uint64_t b = clip_bone_count(scene, clip);
    const BonePose* poses = clip.poses.data();
    int32_t best = -1;
    float best_extent = 1e-4f;
    for (uint64_t i = 0; i < b; ++i) {
        Bounds box;
        // Uses the translation relative to the parent, so a child is not credited with motion it
        // merely inherits.
        for (uint64_t f = 0; f < clip.frame_count; ++f) sm::grow(box, poses[f * b + i].translation);
        const float extent = std::max({box.max_x - box.min_x, box.max_y - box.min_y,
                                       box.max_z - box.min_z});
        if (extent > best_extent) {
            best_extent = extent;
            best = static_cast<int32_t>(clip.first_bone + i);
        }
    }
    return best;
}

// One forward pass is enough, because a parent's mark is settled before its children are reached.
// A negative bone selects the whole skeleton, which is what clip_loops needs when no motion root
// is found.
std::vector<uint8_t> descendant_mask(const Scene& scene, int32_t bone) {
    const size_t n = scene.bones.size();
    std::vector<uint8_t> mask(n, bone < 0 ? 1 : 0);
    if (bone < 0) return mask;
    for (size_t i = 0; i < n; ++i) {
        if (int64_t(i) == bone) mask[i] = 1;
        else if (has_parent(scene.bones, i) && mask[size_t(scene.bones[i].parent)]) mask[i] = 1;
    }
    return mask;
}

void joint_positions(const Scene& scene, const AnimClip& clip, uint32_t frame, int32_t root,
                     int ground, std::vector<Vec3>& out) {
    std::vector<BonePose> poses;
    std::vector<Mat4> world;
    pose_at_frame(scene, clip, frame, poses);
    pose_world_matrices(scene.bones, poses, world);
    out.resize(world.size());
    for (size_t i = 0; i < world.size(); ++i) out[i] = translation_of(world[i]);
    if (root < 0 || size_t(root) >= out.size()) return;
    // Copied before the loop, which also moves the root's own entry; reading it in place would
    // shift the joints after it by zero.
    const Vec3 r = out[size_t(root)];
    for (Vec3& p : out) {
        // 1 removes the root's travel in x and z, 2 in x and y, and other values leave the joints
        // alone. The remaining axis is kept, so height changes still count.
        if (ground == 1) {
            p.x -= r.x;
            p.z -= r.z;
        } else if (ground == 2) {
            p.x -= r.x;
            p.y -= r.y;
        }
    }
}

// Compares the jump from the last frame back to the first with the clip's own largest step between
// frames. Ground travel of the motion root is removed first, so a walk that moves forward can
// still count as a loop.
bool clip_loops(const Scene& scene, size_t clip_index) {
    if (scene.bones.empty() || clip_index >= scene.clips.size()) return false;
    const AnimClip& clip = scene.clips[clip_index];
    if (clip.frame_count <= 1 || !clip_complete(scene, clip)) return false;
    const int32_t root = clip_motion_root(scene, clip_index);
    const int ground = scene.z_up ? 2 : 1;
    const std::vector<uint8_t> mask = descendant_mask(scene, root);
    auto largest_distance = [&](const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
        float d = 0;
        for (size_t i = 0; i < a.size(); ++i)
            if (mask[i]) d = std::max(d, sm::length(sm::sub(a[i], b[i])));
        return d;
    };
    std::vector<Vec3> first, prev, cur;
    joint_positions(scene, clip, 0, root, ground, first);
    prev = first;
    float largest_step = 0;
    for (uint32_t f = 1; f < clip.frame_count; ++f) {
        joint_positions(scene, clip, f, root, ground, cur);
        largest_step = std::max(largest_step, largest_distance(cur, prev));
        // Leaves the newest frame in prev, so after the loop prev holds the last frame for the
        // closing comparison.
        std::swap(prev, cur);
    }
    // A clip in which nothing visibly moves loops trivially.
    if (largest_step <= 1e-4f) return true;
    // With a largest step of 0.1, a closing gap of up to 0.15 passes.
    return largest_distance(prev, first) <= 1.5f * largest_step;
}

// The product is complete before the decomposition writes to pose, so pose can serve as both input
// and output. Shear from combining a rotation with uneven scales is dropped by mat4_decompose.
void transform_pose(const Mat4& m, BonePose& pose) {
    mat4_decompose(mat4_mul(m, pose_matrix(pose)), pose.translation, pose.rotation, pose.scale);
}

// Splits a bone name into lower-case words, dropping everything up to the first colon:
// "rig:LeftUpLeg2" gives left, up, leg and 2.
std::vector<std::string> bone_name_words(std::string_view name) {
    const size_t colon = name.find(':');
    if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
    std::vector<std::string> words;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) words.push_back(std::move(cur));
        // A moved-from string has unspecified contents, so it is cleared before the next word is
        // collected.
        cur.clear();
    };
    auto is_upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto is_lower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == ' ' || c == '-' || c == '.' || c == '_') {
            flush();
            continue;
        }
        if (!cur.empty()) {
            // A non-empty word means the previous character exists and was not a separator, so i -
            // 1 is in range.
            const char p = name[i - 1];
            const bool digit_edge = is_digit(c) != is_digit(p);
            const bool upper_after_lower = is_upper(c) && is_lower(p);
            // Ends a run of capitals before the last one when a lower-case letter follows, so
            // "IKHand" becomes ik and hand.
            const bool upper_before_lower =
                is_upper(c) && i + 1 < name.size() && is_lower(name[i + 1]);
            if (digit_edge || upper_after_lower || upper_before_lower) flush();
        }
        // Folds ASCII letters alone, independent of the locale; other bytes are kept as they are.
        cur.push_back(is_upper(c) ? char(c - 'A' + 'a') : c);
    }
    flush();
    return words;
}

}  // namespace tarnwick
