#include "tarnwick/anim/pose_presets.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tarnwick/rig/joint_matching.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/rig/standard_skeleton.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "vec3_ops.h"

namespace tarnwick {

namespace {

using namespace anim_ops;

constexpr PosePreset kStand = {{
    {"upperarm_l", "lowerarm_l", 0, -1, 0.15f}, {"upperarm_r", "lowerarm_r", 0, -1, 0.15f},
    {"lowerarm_l", "hand_l", 0.15f, -1, 0.1f},  {"lowerarm_r", "hand_r", 0.15f, -1, 0.1f},
    {"thigh_l", "calf_l", 0, -1, 0.05f},        {"thigh_r", "calf_r", 0, -1, 0.05f},
    {"calf_l", "foot_l", 0, -1, 0},             {"calf_r", "foot_r", 0, -1, 0},
    {},                                         {},
}};
constexpr PosePreset kSit = {{
    {"upperarm_l", "lowerarm_l", 0.35f, -1, 0.1f}, {"upperarm_r", "lowerarm_r", 0.35f, -1, 0.1f},
    {"lowerarm_l", "hand_l", 1, -0.3f, 0},         {"lowerarm_r", "hand_r", 1, -0.3f, 0},
    {"thigh_l", "calf_l", 1, 0, 0.15f},            {"thigh_r", "calf_r", 1, 0, 0.15f},
    {"calf_l", "foot_l", 0.1f, -1, 0},             {"calf_r", "foot_r", 0.1f, -1, 0},
    {},                                            {},
}};
constexpr PosePreset kWalk = {{
    {"upperarm_l", "lowerarm_l", -0.3f, -1, 0.1f}, {"upperarm_r", "lowerarm_r", 0.3f, -1, 0.1f},
    {"lowerarm_l", "hand_l", 0, -1, 0.05f},        {"lowerarm_r", "hand_r", 0.6f, -1, 0.05f},
    {"thigh_l", "calf_l", 0.55f, -1, 0.03f},       {"thigh_r", "calf_r", -0.35f, -1, 0.03f},
    {"calf_l", "foot_l", 0.5f, -1, 0},             {"calf_r", "foot_r", -0.9f, -1, 0},
    {"foot_l", "ball_l", 1, 0.35f, 0},             {"foot_r", "ball_r", 1, -0.7f, 0},
}};
constexpr PosePreset kT = {{
    {"upperarm_l", "lowerarm_l", 0, 0, 1}, {"upperarm_r", "lowerarm_r", 0, 0, 1},
    {"lowerarm_l", "hand_l", 0, 0, 1},     {"lowerarm_r", "hand_r", 0, 0, 1},
    {"thigh_l", "calf_l", 0, -1, 0},       {"thigh_r", "calf_r", 0, -1, 0},
    {"calf_l", "foot_l", 0, -1, 0},        {"calf_r", "foot_r", 0, -1, 0},
    {},                                    {},
}};
constexpr PosePreset kA = {{
    {"upperarm_l", "lowerarm_l", 0, -1, 1}, {"upperarm_r", "lowerarm_r", 0, -1, 1},
    {"lowerarm_l", "hand_l", 0, -1, 1},     {"lowerarm_r", "hand_r", 0, -1, 1},
    {"thigh_l", "calf_l", 0, -1, 0},        {"thigh_r", "calf_r", 0, -1, 0},
    {"calf_l", "foot_l", 0, -1, 0},         {"calf_r", "foot_r", 0, -1, 0},
    {},                                     {},
}};

constexpr HandShape kFist{{1, 1, 1, 1, 1}, 0};
constexpr HandShape kOpen{{0, 0, 0, 0, 0}, 0.6f};
constexpr HandShape kPoint{{0.8f, 0, 1, 1, 1}, 0};

Vec3 position_of(const Mat4& m) { return {m.m[12], m.m[13], m.m[14]}; }

Vec4 rotation_of(const Mat4& m) {
    Vec3 t, s;
    Vec4 r;
    mat4_decompose(m, t, r, s);
    return r;
}

int32_t find_named(const std::vector<Bone>& bones, std::string_view name) {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return int32_t(i);
    return -1;
}

}  // namespace

std::array<int32_t, 4> foot_joints(const std::vector<Bone>& bones) {
    return {find_named(bones, "foot_l"), find_named(bones, "foot_r"), find_named(bones, "ball_l"),
            find_named(bones, "ball_r")};
}

float lowest_foot(const std::vector<Mat4>& world, const std::array<int32_t, 4>& feet, const Vec3& up) {
    float lowest = std::numeric_limits<float>::max();
    for (int32_t f : feet)
        if (f >= 0 && size_t(f) < world.size()) lowest = std::min(lowest, dot(position_of(world[size_t(f)]), up));
    return lowest;
}

const PosePreset* pose_preset_for(uint32_t id) {
    switch (id) {
    case 793: return &kStand;
    case 794: return &kSit;
    case 795: return &kWalk;
    case 796: return &kT;
    case 797: return &kA;
    default: return nullptr;
    }
}

std::vector<Bone> bones_with_standard_names(const std::vector<Bone>& bones, bool z_up) {
    std::vector<Bone> named = bones;
    Scene skeleton;
    skeleton.bones = bones;
    skeleton.z_up = z_up;
    JointMap map = map_joints(skeleton, false);
    if (std::all_of(map.begin(), map.end(), [](int32_t b) { return b < 0; })) fill_joints_by_structure(skeleton, map);
    const auto& table = retarget_joint_table();
    for (size_t id = 0; id < map.size() && id < table.size(); ++id)
        if (map[id] >= 0 && size_t(map[id]) < named.size()) named[size_t(map[id])].name = std::string(table[id].name);
    return named;
}

bool build_pose_preset(const std::vector<Bone>& source_bones, bool z_up, const PosePreset& preset,
                       std::vector<BonePose>& pose) {
    const std::vector<Bone> bones = bones_with_standard_names(source_bones, z_up);
    pose = rest_pose_of(bones);
    Vec3 facing, body_up;
    if (!body_facing(bones, pose, facing, body_up)) return false;
    const Vec3 up = z_up ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    Vec3 forward = facing - up * dot(facing, up);
    const float length_forward = length(forward);
    if (length_forward == 0) return false;
    forward = !std::isfinite(length_forward) || length_forward <= 1e-12f ? Vec3{0, 0, 1}
                                                                         : forward * (1.0f / length_forward);
    const Vec3 side = cross(up, forward);

    const std::array<int32_t, 4> feet = foot_joints(bones);
    std::vector<Mat4> world;
    pose_world_matrices(bones, pose, world);
    const float rest_height = lowest_foot(world, feet, up);

    for (const PresetEntry& e : preset) {
        if (e.bone.empty()) continue;
        const int32_t bone = find_named(bones, e.bone), child = find_named(bones, e.child);
        if (bone < 0 || child < 0) continue;
        pose_world_matrices(bones, pose, world);
        const Vec3 current = position_of(world[size_t(child)]) - position_of(world[size_t(bone)]);
        const float s = bone_name_side(bones[size_t(bone)].name) < 0 ? -1.0f : 1.0f;
        const Vec3 target = side * (s * e.side) + up * e.up + forward * e.forward;
        if (length(current) == 0 || length(target) == 0) continue;
        const Vec4 turn = quat_between(current * (1.0f / length(current)), target * (1.0f / length(target)));
        const int32_t parent = bones[size_t(bone)].parent;
        const Vec4 p = parent >= 0 && parent < bone ? rotation_of(world[size_t(parent)]) : quat_identity();
        BonePose& local = pose[size_t(bone)];
        local.rotation =
            quat_normalize(quat_multiply(quat_multiply(quat_multiply(quat_conjugate(p), turn), p), local.rotation));
    }

    const int32_t pelvis = find_named(bones, "pelvis");
    if (pelvis >= 0 && rest_height != std::numeric_limits<float>::max() && std::isfinite(rest_height)) {
        pose_world_matrices(bones, pose, world);
        const float now = lowest_foot(world, feet, up);
        const Vec3 moved = position_of(world[size_t(pelvis)]) + up * (rest_height - now);
        const int32_t parent = bones[size_t(pelvis)].parent;
        const Mat4 to_parent = parent >= 0 && parent < pelvis ? mat4_inverse(world[size_t(parent)]) : Mat4{};
        const Vec4 local = mat4_mul_vec4(to_parent, Vec4{moved.x, moved.y, moved.z, 1});
        pose[size_t(pelvis)].translation = {local.x, local.y, local.z};
    }
    return true;
}

const HandShape* hand_shape_for(uint32_t id) {
    switch (id) {
    case 790: return &kFist;
    case 791: return &kOpen;
    case 792: return &kPoint;
    default: return nullptr;
    }
}

float hand_shape_curl(const HandShape& shape) {
    float sum = 0;
    for (float c : shape.curls) sum += c;
    return sum / 5.0f;
}

HandShape hand_shape_after_sliders(const HandShape& last, float last_curl, float curl, float spread) {
    HandShape next = last;
    for (float& c : next.curls) c = std::clamp(c + (curl - last_curl), 0.0f, 1.0f);
    next.spread = spread;
    return next;
}

}  // namespace tarnwick
