/*
 * Turns a request's clips, rest pose and bones into joint matrices, and those into a box or a
 * skinning palette. sample_clip makes a layer from a clip and a time, pose_world_matrices blends
 * the layers' keys and chains each bone to its parent, and current_pose_matrices picks between
 * that and the bind pose. joint_bounds sweeps the clips and applies the placements, while
 * skinning_palette multiplies by the inverse binds and applies no placement. Poses are written
 * into spans the caller owns, so a new pose overwrites the last one there.
 */
#include "frame_data/pose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "frame_data/placement.h"
#include "frame_data/scene_buffers.h"

namespace tarnwick::render {

namespace {

constexpr Joint_Matrix identity_joint{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
// Bit 27 of the settings flags: the main clip poses a request that has a mesh.
constexpr uint32_t pose_mesh_flag = 1u << 27;
// With the main clip this fills the MAX_CLIP_LAYERS slots of the layer arrays, so the two limits
// must change together.
constexpr uint32_t max_actors = 6;

// Copied bytewise, since a span of bytes promises no float alignment. The index isn't checked
// here: callers must stay within the span.
Pose_Key key_at(std::span<const uint8_t> keys, size_t index) {
    Pose_Key k;
    std::memcpy(&k, keys.data() + index * wire::POSE_KEY_BYTES, sizeof k);
    return k;
}

// a x b for affine 3 x 4 matrices (the implied fourth row is 0 0 0 1).
Joint_Matrix affine_multiply(const Joint_Matrix& a, const Joint_Matrix& b) {
    Joint_Matrix out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            float v = a[size_t(4 * r)] * b[size_t(c)] + a[size_t(4 * r + 1)] * b[size_t(4 + c)] +
                      a[size_t(4 * r + 2)] * b[size_t(8 + c)];
            if (c == 3) v += a[size_t(4 * r + 3)];
            out[size_t(4 * r + c)] = v;
        }
    }
    return out;
}

// The bone record stores its inverse bind matrix column by column.
Joint_Matrix inverse_bind_rows(const wire::BoneRecord& bone) {
    Joint_Matrix rows{};
    // Entry 3k + r becomes row r, column k, so the translation at 9, 10 and 11 lands at 3, 7 and
    // 11.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) rows[size_t(4 * r + k)] = bone.inverse_bind[3 * k + r];
    return rows;
}

// The same test affine_inverse applies before it falls back to the identity.
bool invertible(const Joint_Matrix& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], l = m[10];
    const double det = a * (e * l - f * h) - b * (d * l - f * g) + c * (d * h - e * g);
    return std::fabs(det) >= 1e-20;
}

float lerp(float a, float b, float w) { return a + (b - a) * w; }

Joint_Matrix local_matrix(const Pose_Key& a, const Pose_Key& b, float w) {
    float t[3], s[3];
    for (int k = 0; k < 3; ++k) {
        t[k] = lerp(a.translation[k], b.translation[k], w);
        s[k] = lerp(a.scale[k], b.scale[k], w);
    }
    float qa[4], qb[4];
    std::memcpy(qa, a.rotation, sizeof qa);
    std::memcpy(qb, b.rotation, sizeof qb);
    float d = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    if (d < 0) {
        for (float& v : qb) v = -v;
        d = -d;
    }
    float q[4];
    // Close quaternions are blended linearly: sin_theta would be near zero, and a dot product
    // rounded above 1 would make acos return NaN. The limit is an angle of about 0.032 radians.
    if (d > 0.9995f) {
        for (int k = 0; k < 4; ++k) q[k] = lerp(qa[k], qb[k], w);
    } else {
        const float theta = std::acos(d);
        const float sin_theta = std::sin(theta);
        const float fa = std::sin((1 - w) * theta) / sin_theta, fb = std::sin(w * theta) / sin_theta;
        for (int k = 0; k < 4; ++k) q[k] = qa[k] * fa + qb[k] * fb;
    }
    const float len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // The linear blend shortens q, so it is brought back to unit length. An all-zero q is left
    // alone, and the formula below then gives no rotation.
    if (len2 > 0) {
        const float inv = 1.0f / std::sqrt(len2);
        for (float& v : q) v *= inv;
    }
    const float x = q[0], y = q[1], z = q[2], qw = q[3];
    const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * qw),     2 * (x * z + y * qw),
                        2 * (x * y + z * qw),     1 - 2 * (x * x + z * z), 2 * (y * z - x * qw),
                        2 * (x * z - y * qw),     2 * (y * z + x * qw),     1 - 2 * (x * x + y * y)};
    Joint_Matrix m{};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) m[size_t(4 * row + col)] = r[3 * row + col] * s[col];
        m[size_t(4 * row + 3)] = t[row];
    }
    return m;
}

bool clip_valid(const Request_View& request, uint32_t clip) { return clip < request.clips.size(); }

// Layers at the request's own times; returns how many were filled.
size_t current_layers(const Request_View& request, Clip_Layer (&layers)[MAX_CLIP_LAYERS]) {
    const wire::RenderSettings& s = request.header.settings;
    size_t n = 0;
    const uint32_t actors = std::min(s.actor_count, max_actors);
    // Actors come before the main clip, and pose_world_matrices takes the first match, so an actor
    // wins on a bone both animate. An actor with a bad clip index still takes a slot, holding an
    // inactive layer.
    for (uint32_t j = 0; j < actors; ++j) layers[n++] = sample_clip(request, s.actor_clip[j], s.actor_time[j]);
    if (clip_valid(request, s.anim_clip)) layers[n++] = sample_clip(request, s.anim_clip, s.anim_time);
    return n;
}

void fold(Joint_Box& box, float v, int axis) {
    // A comparison with NaN is false, so a NaN never replaces a number.
    if (v < box[size_t(axis)]) box[size_t(axis)] = v;
    if (v > box[size_t(axis + 3)]) box[size_t(axis + 3)] = v;
}

}  // namespace

float clip_length(const wire::ClipRecord& clip) {
    // 31 frames at 30 a second last 1 second, not 31 / 30: the length spans the gaps between
    // frames. The negated test also turns away a NaN rate.
    if (clip.frame_count <= 1 || !(clip.frame_rate > 0) || !std::isfinite(clip.frame_rate)) return 0;
    return float(clip.frame_count - 1) / clip.frame_rate;
}

Clip_Layer sample_clip(const Request_View& request, uint32_t clip, float time) {
    if (!clip_valid(request, clip)) return {};
    const wire::ClipRecord& c = request.clips[clip];
    const uint32_t frames = c.frame_count;
    if (frames == 0 || c.bone_count == 0) return {};
    const uint64_t first = c.first_key_byte / wire::POSE_KEY_BYTES;
    // The reader checked the keys lie inside the pose area; a view built by
    // other means is checked again here rather than read past its end.
    const uint64_t keys = request.pose_keys.size() / wire::POSE_KEY_BYTES;
    if (first + uint64_t(frames) * c.bone_count > keys) return {};

    const float length = clip_length(c);
    float p = 0;
    if (frames > 1 && length > 0) {
        // For 31 frames at 30 a second, time 0.25 gives p = 7.5: frames 7 and 8 with blend 0.5.
        p = time / length * float(frames - 1);
        // NaN and negative positions go to frame 0, positive infinity to the last frame; this has
        // to happen before p is cast to an integer.
        if (!std::isfinite(p) || p < 0) p = std::isinf(p) && p > 0 ? float(frames - 1) : 0;
        p = std::min(p, float(frames - 1));
    }
    const uint32_t k = uint32_t(p);
    const uint32_t k2 = std::min(k + 1, frames - 1);
    const size_t bytes = size_t(c.bone_count) * wire::POSE_KEY_BYTES;
    Clip_Layer layer;
    layer.active = 1;
    layer.first_bone = c.first_bone;
    layer.bone_count = c.bone_count;
    // The layer views the request's pose bytes and owns nothing, so it must not outlive them.
    layer.pose_a = request.pose_keys.subspan(size_t(first + uint64_t(c.bone_count) * k) * wire::POSE_KEY_BYTES, bytes);
    layer.pose_b = request.pose_keys.subspan(size_t(first + uint64_t(c.bone_count) * k2) * wire::POSE_KEY_BYTES, bytes);
    layer.blend = p - float(k);
    return layer;
}

std::span<Joint_Matrix> pose_world_matrices(const Request_View& request, std::span<const Clip_Layer> layers,
                                            std::span<Joint_Matrix> out) {
    const size_t rest_keys = request.rest_pose.size() / wire::POSE_KEY_BYTES;
    for (size_t i = 0; i < out.size(); ++i) {
        Pose_Key a, b;
        float w = 0;
        bool posed = false;
        for (const Clip_Layer& layer : layers) {
            // Testing i against first_bone first keeps the unsigned subtraction from wrapping, and
            // comparing the difference avoids overflow in first_bone + bone_count.
            if (!layer.active || i < layer.first_bone || i - layer.first_bone >= layer.bone_count) continue;
            a = key_at(layer.pose_a, i - layer.first_bone);
            b = key_at(layer.pose_b, i - layer.first_bone);
            w = layer.blend;
            posed = true;
            break;
        }
        // One key at both ends with w = 0 gives the rest pose itself. Bones past the rest pose
        // keep the defaults of Pose_Key, an identity.
        if (!posed && i < rest_keys) a = b = key_at(request.rest_pose, i);
        const Joint_Matrix local = local_matrix(a, b, w);
        const int32_t parent = i < request.bones.size() ? request.bones[i].parent : -1;
        // Bones are visited in index order, so a parent below i is already in world space when its
        // child needs it.
        out[i] = parent >= 0 && size_t(parent) < i ? affine_multiply(out[size_t(parent)], local) : local;
    }
    return out;
}

bool skeleton_animated(const Request_View& request) {
    const wire::RenderSettings& s = request.header.settings;
    if (request.bones.empty()) return false;
    // An actor count above 0 is enough, even if no actor clip is valid; bones that no active layer
    // covers then take the rest pose, not the bind pose.
    if (s.actor_count > 0) return true;
    return clip_valid(request, s.anim_clip) && ((s.flags & pose_mesh_flag) != 0 || request.vertex_count == 0);
}

std::span<Joint_Matrix> current_pose_matrices(const Request_View& request, std::span<Joint_Matrix> out) {
    const std::span<Joint_Matrix> joints = out.first(std::min(out.size(), request.bones.size()));
    if (joints.empty()) return joints;
    if (skeleton_animated(request)) {
        Clip_Layer layers[MAX_CLIP_LAYERS];
        const size_t n = current_layers(request, layers);
        return pose_world_matrices(request, std::span(layers, n), joints);
    }
    // The inverse bind takes world space to the joint, so inverting it yields the world joint
    // directly, with no parent chain.
    for (size_t i = 0; i < joints.size(); ++i) joints[i] = affine_inverse(inverse_bind_rows(request.bones[i]));
    return joints;
}

std::span<Joint_Matrix> joints_to_world(const Request_View& request, std::span<Joint_Matrix> joints) {
    if (std::all_of(request.placements.begin(), request.placements.end(), placement_is_identity)) return joints;
    for (size_t j = 0; j < joints.size(); ++j) {
        Joint_Matrix placement = identity_joint;
        for (size_t o = 0; o < request.objects.size(); ++o) {
            const wire::ObjectRecord& object = request.objects[o];
            if (object.bone_count == 0 || j < object.first_bone || j - object.first_bone >= object.bone_count)
                continue;
            if (o < request.placements.size()) placement = placement_rows(request.placements[o]);
            break;
        }
        // The placement goes on the left, after the pose. Joints change in place, so a second call
        // on the same matrices would move them twice.
        joints[j] = affine_multiply(placement, joints[j]);
    }
    return joints;
}

Joint_Box joint_bounds(const Request_View& request, std::span<Joint_Matrix> scratch) {
    constexpr float big = std::numeric_limits<float>::max();
    Joint_Box box{big, big, big, -big, -big, -big};
    bool seen = false;
    auto fold_joints = [&](std::span<const Joint_Matrix> joints) {
        for (const Joint_Matrix& m : joints) {
            for (int axis = 0; axis < 3; ++axis) fold(box, m[size_t(4 * axis + 3)], axis);
            seen = true;
        }
    };
    const std::span<Joint_Matrix> bones = scratch.first(std::min(scratch.size(), request.bones.size()));
    if (!skeleton_animated(request)) {
        fold_joints(joints_to_world(request, current_pose_matrices(request, bones)));
    } else {
        const wire::RenderSettings& s = request.header.settings;
        const uint32_t actors = std::min(s.actor_count, max_actors);
        const bool main = clip_valid(request, s.anim_clip);
        uint32_t samples = 1;
        for (uint32_t j = 0; j < actors; ++j)
            if (clip_valid(request, s.actor_clip[j]))
                samples = std::max(samples, request.clips[s.actor_clip[j]].frame_count);
        if (main) samples = std::max(samples, request.clips[s.anim_clip].frame_count);
        for (uint32_t step = 0; step < samples; ++step) {
            // The longest clip sets the step count and u is the shared phase. With clips of 31 and
            // 11 frames, step 15 gives u = 0.5: frame 15 of the first and frame 5 of the second.
            const float u = samples == 1 ? 0.0f : float(step) / float(samples - 1);
            Clip_Layer layers[MAX_CLIP_LAYERS];
            size_t n = 0;
            for (uint32_t j = 0; j < actors; ++j) {
                const uint32_t clip = s.actor_clip[j];
                layers[n++] = clip_valid(request, clip)
                                  ? sample_clip(request, clip, clip_length(request.clips[clip]) * u)
                                  : Clip_Layer{};
            }
            if (main) layers[n++] = sample_clip(request, s.anim_clip, clip_length(request.clips[s.anim_clip]) * u);
            if (bones.empty()) continue;
            // pose_world_matrices rewrites each scratch entry, so the placements applied in the
            // previous step don't pile up.
            fold_joints(joints_to_world(request, pose_world_matrices(request, std::span(layers, n), bones)));
        }
    }
    // If every x was NaN the box is still inverted on x, and the default box is returned instead.
    if (!seen || !(box[0] <= box[3])) return {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    for (int axis = 0; axis < 3; ++axis) {
        if (box[size_t(axis + 3)] - box[size_t(axis)] < 1e-6f) {
            box[size_t(axis)] -= 5e-7f;
            box[size_t(axis + 3)] += 5e-7f;
        }
    }
    return box;
}

Joint_Box skeleton_bounds_of_request(const Request_View& request) {
    std::vector<Joint_Matrix> scratch(request.bones.size());
    return joint_bounds(request, scratch);
}

std::vector<Joint_Matrix> skinning_palette(const Request_View& request) {
    std::vector<Joint_Matrix> palette(std::max<size_t>(1, request.bones.size()), identity_joint);
    // At the bind pose every entry is the identity; it is kept exact rather
    // than rebuilt as a matrix times its rounded inverse.
    if (!skeleton_animated(request)) return palette;
    // joints is a view of the palette's own storage, so the products below land in the returned
    // vector.
    const std::span<Joint_Matrix> joints = current_pose_matrices(request, palette);
    for (size_t i = 0; i < joints.size(); ++i) {
        // A singular inverse bind has no bind pose to undo (its joint reads
        // as the identity too): the bone's vertices follow the pose alone
        // instead of collapsing onto one point.
        const Joint_Matrix bind = inverse_bind_rows(request.bones[i]);
        // The bind applies first: with a joint bound at x = 1 and posed at x = 3, both unrotated
        // and unscaled, a vertex at 1.5 goes to 0.5 and then to 3.5.
        if (invertible(bind)) joints[i] = affine_multiply(joints[i], bind);
    }
    return palette;
}

}  // namespace tarnwick::render
