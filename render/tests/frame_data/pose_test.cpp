// Pose sampling, joint matrices, the joint box and the skinning palette on
// small hand-built skeletons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "frame_data/pose.h"

namespace tarnwick::render {
namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
constexpr uint32_t pose_mesh_flag = 1u << 27;

Pose_Key at(float x, float y, float z) {
    Pose_Key k;
    k.translation[0] = x;
    k.translation[1] = y;
    k.translation[2] = z;
    return k;
}

// A skeleton request: bones (identity inverse binds unless changed), rest
// keys, clips of keys at 30 frames a second, and the view over them.
struct Rig {
    std::vector<wire::BoneRecord> bones;
    std::vector<Pose_Key> keys;  // rest keys first, one a bone
    std::vector<wire::ClipRecord> clips;
    Request_View view;

    explicit Rig(std::vector<int32_t> parents, std::vector<Pose_Key> rest = {}) {
        for (int32_t p : parents) {
            wire::BoneRecord b;
            const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
            std::memcpy(b.inverse_bind, identity, sizeof identity);
            b.parent = p;
            bones.push_back(b);
        }
        rest.resize(bones.size());
        keys = rest;
    }
    // A clip over bones [first, first + count) with `frames` frames of keys.
    void add_clip(uint32_t first, uint32_t count, const std::vector<Pose_Key>& frame_keys, float rate = 30) {
        wire::ClipRecord c;
        c.frame_rate = rate;
        c.first_key_byte = uint32_t(keys.size() * sizeof(Pose_Key));
        c.frame_count = uint32_t(frame_keys.size() / count);
        c.first_bone = first;
        c.bone_count = count;
        clips.push_back(c);
        keys.insert(keys.end(), frame_keys.begin(), frame_keys.end());
    }
    Request_View& finish() {
        view.bones = bones;
        view.clips = clips;
        const std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(keys.data()), keys.size() * 40);
        view.pose_keys = all;
        view.rest_pose = all.first(bones.size() * 40);
        return view;
    }
};

TEST(Pose, SampleClipFindsTheKeysAroundATime) {
    Rig rig({-1});
    rig.add_clip(0, 1, {at(0, 0, 0), at(1, 0, 0), at(2, 0, 0)});      // 3 frames: 0 .. 2/30 s
    rig.add_clip(0, 1, {at(5, 0, 0), at(6, 0, 0)}, 0);                 // no frame rate
    rig.add_clip(0, 1, {at(7, 0, 0)});                                 // one frame
    const Request_View& v = rig.finish();
    struct Case {
        uint32_t clip;
        float time;
        uint32_t active;
        float first_x, second_x, blend;
    };
    const Case cases[] = {
        {0, 0, 1, 0, 1, 0},
        {0, 1.5f / 30, 1, 1, 2, 0.5f},
        {0, 2.0f / 30, 1, 2, 2, 0},         // the end: the last frame, both keys
        {0, 10, 1, 2, 2, 0},                // past the end clamps
        {0, -1, 1, 0, 1, 0},                // before the start clamps
        {0, nan_f, 1, 0, 1, 0},
        {0, inf_f, 1, 2, 2, 0},
        {0, -inf_f, 1, 0, 1, 0},
        {1, 0.02f, 1, 5, 6, 0},             // a clip without a length stays on frame 0
        {2, 1, 1, 7, 7, 0},
        {3, 0, 0, 0, 0, 0},                 // past the clip list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clip " << c.clip << " at " << c.time);
        const Clip_Layer layer = sample_clip(v, c.clip, c.time);
        ASSERT_EQ(layer.active, c.active);
        if (!c.active) continue;
        Pose_Key a, b;
        std::memcpy(&a, layer.pose_a.data(), 40);
        std::memcpy(&b, layer.pose_b.data(), 40);
        EXPECT_FLOAT_EQ(a.translation[0], c.first_x);
        EXPECT_FLOAT_EQ(b.translation[0], c.second_x);
        EXPECT_NEAR(layer.blend, c.blend, 1e-5f);
    }
}

TEST(Pose, ClipKeysOutsideThePoseAreaGiveNoLayer) {
    Rig rig({-1});
    rig.add_clip(0, 1, {at(0, 0, 0), at(1, 0, 0)});
    rig.clips[0].frame_count = 50;  // more frames than keys
    EXPECT_EQ(sample_clip(rig.finish(), 0, 0).active, 0u);
}

TEST(Pose, WorldMatricesChainParentsAndBlendRotationsTheShortWay) {
    Pose_Key turned = at(0, 0, 0);
    // 90 degrees about z, and the same rotation with the opposite sign.
    const float s = std::sqrt(0.5f);
    turned.rotation[2] = s;
    turned.rotation[3] = s;
    Pose_Key flipped = turned;
    for (float& q : flipped.rotation) q = -q;
    Rig rig({-1, 0}, {at(0, 0, 0), at(1, 0, 0)});
    rig.add_clip(0, 1, {turned, flipped});
    const Request_View& v = rig.finish();
    Clip_Layer layer = sample_clip(v, 0, 0.5f / 30);
    ASSERT_EQ(layer.active, 1u);
    std::vector<Joint_Matrix> out(2);
    pose_world_matrices(v, std::span(&layer, 1), out);
    // q and -q are one rotation: halfway between them is that rotation, and
    // the child at (1, 0, 0) below the turned root ends at (0, 1, 0).
    EXPECT_NEAR(out[0][0], 0, 1e-5f);
    EXPECT_NEAR(out[0][4], 1, 1e-5f);
    EXPECT_NEAR(out[1][3], 0, 1e-5f);
    EXPECT_NEAR(out[1][7], 1, 1e-5f);
    EXPECT_NEAR(out[1][11], 0, 1e-5f);
}

TEST(Pose, LayersPartitionTheBonesAndTheRestPoseFillsTheGaps) {
    Rig rig({-1, -1, -1, -1}, {at(0, 0, 10), at(0, 0, 11), at(0, 0, 12), at(0, 0, 13)});
    rig.add_clip(0, 1, {at(1, 0, 0)});           // actor 0: bone 0
    rig.add_clip(1, 1, {at(2, 0, 0)});           // actor 1: bone 1
    rig.add_clip(0, 3, {at(9, 0, 0), at(9, 0, 0), at(3, 0, 0)});  // main: bones 0 to 2
    Request_View& v = rig.view;
    rig.finish();
    v.vertex_count = 3;
    v.header.settings.actor_count = 2;
    v.header.settings.actor_clip[0] = 0;
    v.header.settings.actor_clip[1] = 1;
    v.header.settings.anim_clip = 2;
    std::vector<Joint_Matrix> joints(4);
    current_pose_matrices(v, joints);
    EXPECT_FLOAT_EQ(joints[0][3], 1);   // the first actor wins bone 0
    EXPECT_FLOAT_EQ(joints[1][3], 2);
    EXPECT_FLOAT_EQ(joints[2][3], 3);   // the main clip takes what the actors leave
    EXPECT_FLOAT_EQ(joints[3][11], 13); // no clip: the rest pose
}

TEST(Pose, JointBoundsTable) {
    struct Case {
        const char* what;
        Rig rig;
        uint32_t flags;
        uint64_t vertices;
        Joint_Box expected;
    };
    auto animated = [](std::vector<Pose_Key> frames) {
        Rig r({-1});
        r.add_clip(0, 1, frames);
        return r;
    };
    Case cases[] = {
        {"no bones", Rig({}), 0, 3, {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}},
        {"one bone at the origin, bind pose", Rig({-1}), 0, 3, {-5e-7f, -5e-7f, -5e-7f, 5e-7f, 5e-7f, 5e-7f}},
        {"a clip swept over its frames", animated({at(0, 1, 0), at(2, 1, 0), at(1, 1, 4)}), pose_mesh_flag, 3,
         {0, 1 - 5e-7f, 0, 2, 1 + 5e-7f, 4}},
        {"a clip without the pose flag on a mesh stays bound", animated({at(3, 3, 3), at(4, 4, 4)}), 0, 3,
         {-5e-7f, -5e-7f, -5e-7f, 5e-7f, 5e-7f, 5e-7f}},
        {"a clip on a skeleton without a mesh animates", animated({at(3, 3, 3), at(4, 4, 4)}), 0, 0,
         {3, 3, 3, 4, 4, 4}},
        {"a NaN key is never kept over numbers", animated({at(nan_f, 0, 0), at(1, 0, 0), at(2, 0, 0)}),
         pose_mesh_flag, 3, {1, -5e-7f, -5e-7f, 2, 5e-7f, 5e-7f}},
        {"only NaN keys give the unit box", animated({at(nan_f, nan_f, nan_f)}), pose_mesh_flag, 3,
         {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request_View& v = c.rig.view;
        c.rig.finish();
        v.header.settings.flags = c.flags;
        v.header.settings.anim_clip = 0;
        v.vertex_count = c.vertices;
        const Joint_Box box = skeleton_bounds_of_request(v);
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(box[size_t(k)], c.expected[size_t(k)], 1e-7f) << k;
    }
}

TEST(Pose, SkinningPaletteIsTheIdentityAtTheBindPoseAndMovesWithTheClip) {
    Rig rig({-1});
    // Bound with the joint at (1, 2, 3): the inverse bind moves by -(1, 2, 3).
    rig.bones[0].inverse_bind[9] = -1;
    rig.bones[0].inverse_bind[10] = -2;
    rig.bones[0].inverse_bind[11] = -3;
    rig.keys[0] = at(1, 2, 3);
    rig.add_clip(0, 1, {at(1, 2, 3), at(1, 5, 3)});
    Request_View& v = rig.finish();
    v.vertex_count = 1;
    const Joint_Matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::vector<Joint_Matrix> palette = skinning_palette(v);
    ASSERT_EQ(palette.size(), 1u);
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(palette[0][size_t(k)], identity[size_t(k)], 1e-6f) << k;

    v.header.settings.flags = pose_mesh_flag;
    v.header.settings.anim_time = 1.0f / 30;  // the second frame: 3 higher
    palette = skinning_palette(v);
    EXPECT_NEAR(palette[0][3], 0, 1e-6f);
    EXPECT_NEAR(palette[0][7], 3, 1e-6f);
    EXPECT_NEAR(palette[0][11], 0, 1e-6f);

    // A singular inverse bind: the vertices follow the pose alone rather
    // than collapsing onto the origin.
    std::memset(rig.bones[0].inverse_bind, 0, sizeof rig.bones[0].inverse_bind);
    palette = skinning_palette(v);
    EXPECT_NEAR(palette[0][0], 1, 1e-6f);
    EXPECT_NEAR(palette[0][7], 5, 1e-6f);

    Rig none({});
    EXPECT_EQ(skinning_palette(none.finish()), std::vector<Joint_Matrix>{identity});
}

}  // namespace
}  // namespace tarnwick::render
