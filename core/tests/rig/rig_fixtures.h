// Small skeletons the rig tests build by hand: bones from (name, parent,
// rest offset) rows, a clip from rows of poses, and a parent cycle.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene.h"

namespace tw_rig_test {

struct BoneRow {
    const char* name;
    int32_t parent;
    tarnwick::Vec3 offset;  // rest translation
};

// Bones with the given rest translations and matching inverse binds.
inline std::vector<tarnwick::Bone> make_bones(const std::vector<BoneRow>& rows) {
    std::vector<tarnwick::Bone> bones;
    for (const BoneRow& r : rows) {
        tarnwick::Bone b;
        b.name = r.name;
        b.parent = r.parent;
        b.rest.translation = r.offset;
        bones.push_back(b);
    }
    std::vector<tarnwick::Mat4> world;
    tarnwick::pose_world_matrices(bones, {}, world);
    for (size_t i = 0; i < bones.size(); ++i) bones[i].inverse_bind = tarnwick::mat4_inverse(world[i]);
    return bones;
}

// A Y-up humanoid of standard names, 1.8 units tall, facing +z, left at +x:
// root, pelvis, spine_01..03, neck_01, head, both arms straight out and both
// legs straight down with the feet pointing forward.
inline std::vector<BoneRow> humanoid_rows() {
    return {
        {"root", -1, {0, 0, 0}},          {"pelvis", 0, {0, 1.0f, 0}},       {"spine_01", 1, {0, 0.1f, 0}},
        {"spine_02", 2, {0, 0.15f, 0}},   {"spine_03", 3, {0, 0.15f, 0}},    {"neck_01", 4, {0, 0.15f, 0}},
        {"head", 5, {0, 0.1f, 0}},        {"clavicle_l", 4, {0.05f, 0.1f, 0}}, {"upperarm_l", 7, {0.15f, 0, 0}},
        {"lowerarm_l", 8, {0.3f, 0, 0}},  {"hand_l", 9, {0.25f, 0, 0}},      {"clavicle_r", 4, {-0.05f, 0.1f, 0}},
        {"upperarm_r", 11, {-0.15f, 0, 0}}, {"lowerarm_r", 12, {-0.3f, 0, 0}}, {"hand_r", 13, {-0.25f, 0, 0}},
        {"thigh_l", 1, {0.1f, -0.05f, 0}}, {"calf_l", 15, {0, -0.45f, 0}},   {"foot_l", 16, {0, -0.42f, 0}},
        {"ball_l", 17, {0, -0.06f, 0.12f}}, {"thigh_r", 1, {-0.1f, -0.05f, 0}}, {"calf_r", 19, {0, -0.45f, 0}},
        {"foot_r", 20, {0, -0.42f, 0}},   {"ball_r", 21, {0, -0.06f, 0.12f}},
    };
}

inline tarnwick::Scene humanoid_scene() {
    tarnwick::Scene s;
    s.bones = make_bones(humanoid_rows());
    return s;
}

// A clip of `frames` frames driving every bone: each frame the rest pose
// passed through `edit(frame, pose)`.
template <typename Edit>
tarnwick::AnimClip make_clip(const tarnwick::Scene& scene, uint32_t frames, Edit edit) {
    tarnwick::AnimClip clip;
    clip.name = "test";
    clip.frame_count = frames;
    clip.duration = frames > 1 ? float(frames - 1) / 30.0f : 0.0f;
    std::vector<tarnwick::BonePose> poses;
    for (uint32_t f = 0; f < frames; ++f) {
        std::vector<tarnwick::BonePose> pose;
        for (const tarnwick::Bone& b : scene.bones) pose.push_back(b.rest);
        edit(f, pose);
        poses.insert(poses.end(), pose.begin(), pose.end());
    }
    clip.poses = std::move(poses);
    return clip;
}

// Bones 1 and 2 name each other as parents and bone 4 names itself (an
// imported file can say so): every walk up a parent chain must end.
inline tarnwick::Scene parent_cycle_scene() {
    tarnwick::Scene s;
    s.bones = make_bones({{"Root", -1, {0, 0, 0}},
                          {"Spine", 2, {0, 0.2f, 0}},
                          {"Hips", 1, {0, 1, 0}},
                          {"LeftUpLeg", 2, {0.1f, 0, 0}},
                          {"Head", 4, {0, 0.1f, 0}},
                          {"Spine1", 1, {0, 0.2f, 0}}});
    return s;
}

inline float angle_between(const tarnwick::Vec4& a, const tarnwick::Vec4& b) {
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2 * std::acos(std::min(d, 1.0f));
}

}  // namespace tw_rig_test
