/*
 * Pins down the default values of the scene types, the byte layout of Material and the sharing
 * rules of SharedVec. Copying a SharedVec shares its array and leaves neither side as owner, so
 * the next write through either one must first detach. The byte counter reveals whether that
 * detach really copied, and since it is a running total the tests compare differences.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "tarnwick/scene/scene.h"

using namespace tarnwick;

TEST(Scene, DefaultsMatchTheModel) {
    Scene s;
    EXPECT_TRUE(s.positions.empty());
    EXPECT_TRUE(std::isinf(s.bounds.min_x) && s.bounds.min_x > 0);
    EXPECT_TRUE(std::isinf(s.bounds.max_z) && s.bounds.max_z < 0);
    EXPECT_EQ(s.active_variant, -1);
    EXPECT_EQ(s.scene_id, 0u);
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so this checks for identity.
        EXPECT_EQ(s.volume.placement.m[i], (i % 5 == 0) ? 1.f : 0.f);
        EXPECT_EQ(s.landscape.placement.m[i], (i % 5 == 0) ? 1.f : 0.f);
    }
    EXPECT_FLOAT_EQ(s.landscape.ground_color[1], 0.48f);
    EXPECT_FLOAT_EQ(s.volume.albedo[3], 1.0f);
    SceneLight l;
    EXPECT_EQ(l.type, 2u);
    EXPECT_EQ(l.source, 1u);
    EXPECT_EQ(l.direction.z, -1);
}

TEST(Scene, DefaultMaterialRecord) {
    Material m;
    for (auto slot : kMaterialTextureSlots) EXPECT_EQ(m.*slot, -1);
    for (auto& t : kMaterialUvTransforms) {
        EXPECT_EQ(m.*t[0], 0);
        EXPECT_EQ(m.*t[1], 0);
        EXPECT_EQ(m.*t[2], 0);
        EXPECT_EQ(m.*t[3], 1);
        EXPECT_EQ(m.*t[4], 1);
    }
    EXPECT_FLOAT_EQ(m.ior, 1.5f);
    EXPECT_TRUE(std::isinf(m.attenuation_distance));
    EXPECT_EQ(m.double_sided, 1u);
    // The tables walk the record in byte order.
    for (int i = 0; i < kMaterialTextureCount; ++i) {
        // Slots are 4 bytes each from byte 176, and UV transforms are five floats, 20 bytes, from
        // byte 248; the + 16 below reaches the fifth float. Adding or moving a field ahead of them
        // breaks these offsets.
        EXPECT_EQ(reinterpret_cast<const char*>(&(m.*kMaterialTextureSlots[i])) -
                      reinterpret_cast<const char*>(&m),
                  176 + 4 * i);
        EXPECT_EQ(reinterpret_cast<const char*>(&(m.*kMaterialUvTransforms[i][4])) -
                      reinterpret_cast<const char*>(&m),
                  248 + 20 * i + 16);
    }
    unsigned char bytes[640];
    std::memcpy(bytes, &m, sizeof m);
    // 18 transforms of 20 bytes from 248 end at 608, where this tail of zero bytes begins.
    for (int i = 608; i < 640; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(SharedVec, CopyClearsBothFlagsAndWriteClones) {
    Scene a;
    a.positions = std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}};
    EXPECT_TRUE(a.positions.owned());
    Scene b = a;
    // The source loses its flag too; if it kept it, a later write through a would change the array
    // b still reads.
    EXPECT_FALSE(a.positions.owned());
    EXPECT_FALSE(b.positions.owned());
    EXPECT_TRUE(a.positions.shares_with(b.positions));

    uint64_t before = shared_vec_copied_bytes();
    b.positions.at_mut(0).x = 9;
    // Writing one element clones the whole array: two Vec3 of 12 bytes, 24 in all.
    EXPECT_EQ(shared_vec_copied_bytes() - before, 2 * sizeof(Vec3));
    EXPECT_EQ(a.positions[0].x, 1);
    EXPECT_EQ(b.positions[0].x, 9);
    EXPECT_TRUE(b.positions.owned());

    // The source is sole holder again: its next write detaches without a copy.
    before = shared_vec_copied_bytes();
    a.positions.at_mut(1).y = 7;
    EXPECT_EQ(shared_vec_copied_bytes(), before);
    EXPECT_EQ(a.positions[1].y, 7);
}

TEST(SharedVec, NullReadsEmptyMoveAndReset) {
    SharedVec<float> v;
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_TRUE(v.view().empty());
    v.push_back(1);  // a null pointer becomes a fresh vector
    EXPECT_TRUE(v.owned());
    SharedVec<float> w = std::move(v);
    EXPECT_TRUE(w.owned());
    // Reading v after the move is deliberate: it must have given up its ownership flag.
    EXPECT_FALSE(v.owned());
    EXPECT_EQ(w.size(), 1u);
    SharedVec<float> z(3);
    EXPECT_TRUE(z.owned());
    EXPECT_EQ(z[2], 0);
    z.reset();
    EXPECT_FALSE(z.owned());
    EXPECT_TRUE(z.empty());
}

TEST(Scene, MoveLeavesSourceEmptyAndCopiesTextures) {
    Scene a;
    a.indices = std::vector<uint32_t>{0, 1, 2};
    a.nodes.resize(2);
    a.textures.resize(1);
    a.textures[0].name = "wood.png";
    a.revision = 5;
    // c keeps sharing the arrays while a is moved from below, so a must let go of its own
    // reference without disturbing them.
    Scene c = a;
    EXPECT_EQ(c.textures[0].name, "wood.png");
    Scene b = std::move(a);
    EXPECT_EQ(b.indices.size(), 3u);
    EXPECT_TRUE(a.indices.empty());
    EXPECT_FALSE(a.indices.owned());
    EXPECT_EQ(b.revision, 5u);
    auto shared = std::make_shared<const Scene>(std::move(b));
    EXPECT_EQ(shared->nodes.size(), 2u);
}

TEST(Scene, ClipWithZeroBoneCountStoresEveryBone) {
    Scene s;
    s.bones.resize(3);
    AnimClip clip;
    clip.frame_count = 2;
    // Two frames of three bones make six poses. Pose 5 is the last bone of the last frame and
    // starts with the identity rotation, w = 1.
    clip.poses = SharedVec<BonePose>(2 * s.bones.size());
    s.clips.push_back(clip);
    EXPECT_EQ(s.clips[0].bone_count, 0u);
    EXPECT_EQ(s.clips[0].poses.size(), 6u);
    EXPECT_EQ(s.clips[0].poses[5].rotation.w, 1);
}
