#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene_ops.h"

using namespace tarnwick;

namespace {

BonePose at(float x, float y, float z) {
    BonePose p;
    p.translation = {x, y, z};
    return p;
}

// Two bones (root at the origin, child 1 up); clip 0 walks the root along +x
// over `frames` frames.
Scene walking_skeleton(uint32_t frames, float step) {
    Scene s;
    s.bones.resize(2);
    s.bones[1].parent = 0;
    s.bones[1].rest = at(0, 1, 0);
    s.bones[1].inverse_bind.m[13] = -1;
    AnimClip clip;
    clip.frame_count = frames;
    std::vector<BonePose> poses;
    for (uint32_t f = 0; f < frames; ++f) {
        poses.push_back(at(float(f) * step, 0, 0));
        poses.push_back(at(0, 1, 0));
    }
    clip.poses = poses;
    s.clips.push_back(clip);
    return s;
}

}  // namespace

TEST(Pose, SkinPointBlendsAndSkipsUnusableSlots) {
    std::vector<Mat4> m(2);
    m[1].m[12] = 2;
    SkinInfluence inf;
    inf.bones[0] = 0, inf.weights[0] = 0.5f;
    inf.bones[1] = 1, inf.weights[1] = 0.5f;
    inf.bones[2] = 9, inf.weights[2] = 1;  // past the matrices: skipped
    Vec3 p = skin_point({1, 1, 1}, inf, m);
    EXPECT_FLOAT_EQ(p.x, 2);
    EXPECT_FLOAT_EQ(p.y, 1);
    Vec3 d = skin_direction({1, 0, 0}, inf, m);
    EXPECT_FLOAT_EQ(d.x, 1);  // directions ignore translation
    SkinInfluence none;
    EXPECT_FLOAT_EQ(skin_point({3, 4, 5}, none, m).y, 4);
}

TEST(Pose, PoseAtFrameFallsBackToRest) {
    Scene s = walking_skeleton(3, 1);
    std::vector<BonePose> out;
    pose_at_frame(s, s.clips[0], 2, out);
    EXPECT_EQ(out[0].translation.x, 2);
    pose_at_frame(s, s.clips[0], 3, out);  // past the frames
    EXPECT_EQ(out[0].translation.x, 0);
    EXPECT_EQ(out[1].translation.y, 1);
    AnimClip partial = s.clips[0];
    partial.first_bone = 1;
    partial.bone_count = 1;  // bone 1 only; 6 poses hold more than enough
    pose_at_frame(s, partial, 2, out);
    EXPECT_EQ(out[0].translation.x, 0);  // not animated: rest
    EXPECT_EQ(out[1].translation.x, 1);  // element 2 * 1 + 0
}

TEST(Pose, SkinningMatricesSampleFramesAt30PerSecond) {
    Scene s = walking_skeleton(10, 1);
    auto m = skinning_matrices(s, 0, 1.0f / 60);  // half-way between frames 0 and 1
    ASSERT_EQ(m.size(), 2u);
    EXPECT_NEAR(m[0].m[12], 0.5f, 1e-5f);
    EXPECT_NEAR(m[1].m[13], 0, 1e-5f);  // child world (0.5, 1) x inverse bind (0, -1)
    m = skinning_matrices(s, 0, 1.0f);   // past the last frame: frame 9, u = 0
    EXPECT_NEAR(m[0].m[12], 9, 1e-5f);
    m = skinning_matrices(s, 0, NAN);
    EXPECT_NEAR(m[0].m[12], 0, 1e-5f);
    m = skinning_matrices(s, 0, -INFINITY);
    EXPECT_NEAR(m[0].m[12], 0, 1e-5f);
    m = skinning_matrices(s, 0, INFINITY);
    EXPECT_NEAR(m[0].m[12], 9, 1e-5f);
    EXPECT_TRUE(skinning_matrices(s, 1, 0).empty());

    Scene one = walking_skeleton(1, 1);
    m = skinning_matrices(one, 0, 5);
    EXPECT_NEAR(m[0].m[12], 0, 1e-6f);
    EXPECT_FALSE(clip_loops(one, 0));

    // A node's pending transform conjugates its bones.
    s.nodes.resize(1);
    s.nodes[0].bone_count = 2;
    s.nodes[0].pending_transform.m[13] = 3;
    m = skinning_matrices(s, 0, 0);
    Vec3 p = skin_point({0, 3, 0}, SkinInfluence{{1, 0, 0, 0}, {1, 0, 0, 0}}, m);
    EXPECT_NEAR(p.y, 3, 1e-5f);
}

TEST(Pose, SlerpTakesTheShortArc) {
    Vec4 q{0, 0.6f, 0, 0.8f};
    Vec4 r = slerp_rotation(q, {-q.x, -q.y, -q.z, -q.w}, 0.5f);
    EXPECT_NEAR(r.y, 0.6f, 1e-6f);
    EXPECT_NEAR(r.w, 0.8f, 1e-6f);
    const float h = std::sqrt(0.5f);
    r = slerp_rotation({0, 0, 0, 1}, {0, 0, 1, 0}, 0.5f);
    EXPECT_NEAR(r.z, h, 1e-6f);
    EXPECT_NEAR(r.w, h, 1e-6f);
}

TEST(Pose, BakePoseMovesVerticesAndNormalisesFrames) {
    Scene s = walking_skeleton(4, 1);
    s.positions = std::vector<Vec3>{{0, 0, 0}, {0, 1, 0}};
    s.normals = std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}};
    s.tangents = std::vector<Vec4>{{1, 0, 0, -1}, {1, 0, 0, 1}};
    SkinInfluence a{{0, 0, 0, 0}, {1, 0, 0, 0}};
    SkinInfluence b{{1, 0, 0, 0}, {0.25f, 0, 0, 0}};  // under-weighted: shrinks the normal
    s.skin = std::vector<SkinInfluence>{a, b};
    bake_pose(s, 0, 3.0f / 30);
    EXPECT_NEAR(s.positions[0].x, 3, 1e-5f);
    EXPECT_TRUE(s.bones.empty());
    EXPECT_TRUE(s.clips.empty());
    EXPECT_TRUE(s.skin.empty());
    EXPECT_NEAR(s.normals[1].z, 1, 1e-6f);
    EXPECT_NEAR(s.tangents[1].x, 1, 1e-6f);
    EXPECT_EQ(s.tangents[1].w, 1);
    EXPECT_EQ(s.revision, 1u);
    EXPECT_NEAR(s.bounds.min_x, 0.75f, 1e-5f);
    EXPECT_NEAR(s.bounds.max_x, 3, 1e-5f);

    Scene unskinned = walking_skeleton(4, 1);
    unskinned.positions = std::vector<Vec3>{{0, 0, 0}};
    bake_pose(unskinned, 0, 0);
    EXPECT_EQ(unskinned.bones.size(), 2u);
}

TEST(Pose, BoundsOverTime) {
    Scene s = walking_skeleton(5, 1);
    s.positions = std::vector<Vec3>{{0, 0, 0}, {0, 2, 0}};
    s.skin = std::vector<SkinInfluence>{SkinInfluence{{0, 0, 0, 0}, {1, 0, 0, 0}},
                                        SkinInfluence{{1, 0, 0, 0}, {1, 0, 0, 0}}};
    s.bounds = Bounds{0, 0, 0, 0, 2, 0};
    Bounds p = posed_bounds(s, 0, 2.0f / 30);
    EXPECT_NEAR(p.min_x, 2, 1e-5f);
    EXPECT_NEAR(p.max_y, 2, 1e-5f);
    Bounds m = clip_motion_bounds(s, 0);
    EXPECT_NEAR(m.min_x, 0, 1e-5f);
    EXPECT_NEAR(m.max_x, 4, 1e-5f);
    s.skin = std::vector<SkinInfluence>(1);  // count differs: static bounds
    EXPECT_EQ(posed_bounds(s, 0, 0.1f).max_x, 0);
    EXPECT_EQ(clip_motion_bounds(s, 0).max_x, 0);

    Scene bare = walking_skeleton(5, 1);  // skeleton only: joints
    Bounds j = posed_bounds(bare, 0, 1.0f / 30);
    const float w = 0.04f * 1;  // diagonal of (1,0,0)-(1,1,0) is 1
    EXPECT_NEAR(j.min_x, 1 - w, 1e-5f);
    EXPECT_NEAR(j.max_y, 1 + w, 1e-5f);
    Bounds c = clip_bounds(bare, 0);
    EXPECT_NEAR(c.max_x, 4 + 0.04f * std::sqrt(17.0f), 1e-4f);
    EXPECT_FALSE(clip_bounds(bare, 3).valid());
    EXPECT_FALSE(joint_bounds(bare, bare.clips[0], 3, 2).valid());
}

// A skinned object scaled and moved by its node's pending transform (as a
// scene file's object is composed), beside a vertex of a second, unskinned
// node that is moved too: both boxes are where the renderer draws them, the
// skinned part posed and then placed, not at the file's size.
TEST(Pose, BoundsFollowPendingNodeTransforms) {
    Scene s = walking_skeleton(5, 1);
    s.positions = std::vector<Vec3>{{0, 0, 0}, {0, 2, 0}, {1, 0, 0}};
    s.skin = std::vector<SkinInfluence>{SkinInfluence{{0, 0, 0, 0}, {1, 0, 0, 0}},
                                        SkinInfluence{{1, 0, 0, 0}, {1, 0, 0, 0}}, SkinInfluence{}};
    s.bounds = Bounds{0, 0, 0, 1, 2, 0};
    s.nodes.resize(2);
    s.nodes[0].vertex_count = 2;
    s.nodes[0].bone_count = 2;
    s.nodes[0].pending_transform = mat4_from_trs({10, 0, 0}, {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f});
    s.nodes[1].first_vertex = 2;
    s.nodes[1].vertex_count = 1;
    s.nodes[1].pending_transform = mat4_from_trs({-4, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
    // Frame 2: the figure stands at x = 2, its top at y = 2, halved and moved
    // to x = 11, top 1; the other vertex at x = -3.
    const Bounds p = posed_bounds(s, 0, 2.0f / 30);
    EXPECT_NEAR(p.min_x, -3, 1e-5f);
    EXPECT_NEAR(p.max_x, 11, 1e-5f);
    EXPECT_NEAR(p.max_y, 1, 1e-5f);
    // Over the clip the figure walks x = 0..4: 10..12 once placed. The
    // unskinned vertex counts through the scene's bounds, which a composed
    // scene keeps placed.
    s.bounds = Bounds{-3, 0, 0, 1, 1, 0};
    const Bounds m = clip_motion_bounds(s, 0);
    EXPECT_NEAR(m.min_x, -3, 1e-5f);
    EXPECT_NEAR(m.max_x, 12, 1e-5f);
    EXPECT_NEAR(m.max_y, 1, 1e-5f);
}

TEST(Pose, MotionRootAndLoops) {
    Scene s = walking_skeleton(8, 0.5f);
    EXPECT_EQ(clip_motion_root(s, 0), 0);
    // The root walks forward; with its travel removed the child stands still,
    // so the clip loops.
    EXPECT_TRUE(clip_loops(s, 0));
    // A child that swings away and does not come back breaks the loop.
    std::vector<BonePose> poses = s.clips[0].poses.view();
    for (uint32_t f = 0; f < 8; ++f) poses[2 * f + 1] = at(float(f) * 0.2f, 1, 0);
    s.clips[0].poses = poses;
    EXPECT_FALSE(clip_loops(s, 0));
    Scene still = walking_skeleton(4, 0);
    EXPECT_EQ(clip_motion_root(still, 0), -1);
    EXPECT_TRUE(clip_loops(still, 0));

    std::vector<Vec3> j;
    Scene walk = walking_skeleton(4, 1);
    joint_positions(walk, walk.clips[0], 3, 0, 1, j);
    EXPECT_EQ(j[0].x, 0);
    EXPECT_EQ(j[1].y, 1);
    auto mask = descendant_mask(walk, 1);
    EXPECT_EQ(mask[0], 0);
    EXPECT_EQ(mask[1], 1);
    EXPECT_EQ(descendant_mask(walk, -1)[0], 1);
}

TEST(Pose, BoneBoxesFlagUnweightedVertices) {
    Scene s = walking_skeleton(1, 0);
    s.positions = std::vector<Vec3>{{0, 1, 0}, {5, 5, 5}};
    s.skin = std::vector<SkinInfluence>{SkinInfluence{{1, 0, 0, 0}, {1, 0, 0, 0}}, SkinInfluence{}};
    bool unmoved = false;
    auto boxes = bone_boxes(s, unmoved);
    EXPECT_TRUE(unmoved);
    EXPECT_FALSE(boxes[0].valid());
    EXPECT_NEAR(boxes[1].max_y, 0, 1e-6f);  // bone space: inverse bind takes y down by 1
}

TEST(Pose, TransformPoseComposes) {
    BonePose p = at(1, 0, 0);
    Mat4 m = mat4_from_trs({0, 0, 2}, {0, 0, 0, 1}, {3, 3, 3});
    transform_pose(m, p);
    EXPECT_NEAR(p.translation.x, 3, 1e-5f);
    EXPECT_NEAR(p.translation.z, 2, 1e-5f);
    EXPECT_NEAR(p.scale.y, 3, 1e-5f);
}

TEST(Pose, BoneNameWords) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
    } cases[] = {
        {"mixamorig:LeftHandIndex1", {"left", "hand", "index", "1"}},
        {"HTMLName", {"html", "name"}},
        {"spine_02.end", {"spine", "02", "end"}},
        {"__-- .", {}},
        {"prefix:", {}},
        {"Bip01 R Finger12", {"bip", "01", "r", "finger", "12"}},
    };
    for (const Case& c : cases) EXPECT_EQ(bone_name_words(c.name), c.words) << c.name;
}
