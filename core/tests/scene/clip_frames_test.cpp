/*
 * Checks root motion extraction, thumbnail frame choice, single-frame copies and variant materials
 * on a tiny two-bone walk. Extraction moves the ground travel out of the poses into a separate
 * track and restoring adds it back, so the tests run the pair in that order and compare with a
 * freshly built scene. Bad indices and mismatched sizes must be refused or fall back.
 */
#include <gtest/gtest.h>

#include "tarnwick/scene/clip_frames.h"

using namespace tarnwick;

namespace {

// Two bones: a still root and a hips bone that walks along x and bobs on
// the up axis (y, or z for a Z-up scene) over four frames.
Scene walker(bool z_up) {
    Scene s;
    s.z_up = z_up;
    s.bones.resize(2);
    s.bones[0].rest.translation = {0, 0, 0};
    s.bones[1].parent = 0;
    s.bones[1].rest.translation = {0, 1, 0};
    AnimClip clip;
    clip.name = "walk";
    clip.frame_count = 4;
    clip.duration = 0.1f;
    std::vector<BonePose> poses;
    for (int f = 0; f < 4; ++f) {
        BonePose root;
        BonePose hips;
        const float bob = f % 2 ? 0.1f : 0.0f;
        hips.translation = z_up ? Vec3{float(f), 0, 1 + bob} : Vec3{float(f), 1 + bob, 0};
        // Poses are stored frame by frame, all bones of one frame together, so four frames of two
        // bones make eight entries.
        poses.push_back(root);
        poses.push_back(hips);
    }
    clip.poses = poses;
    s.clips.push_back(clip);
    return s;
}

// The hips are bone 1 of 2: frame 3 reads entry 3 * 2 + 1 = 7.
Vec3 hips_at(const Scene& s, int frame) { return s.clips[0].poses[size_t(frame) * 2 + 1].translation; }

}  // namespace

TEST(ClipFrames, RootMotionExtractsAndRestores) {
    for (bool z_up : {false, true}) {
        Scene s = walker(z_up);
        const uint64_t revision = s.revision;
        // Marks the cache as valid beforehand, so that the check below proves the extraction
        // cleared it.
        s.caches.a_valid = 1;
        ASSERT_TRUE(extract_clip_root_motion(s, 0, true)) << z_up;
        EXPECT_FALSE(extract_clip_root_motion(s, 0, true)) << "already extracted";
        EXPECT_EQ(s.revision, revision + 1);
        EXPECT_EQ(s.caches.a_valid, 0);
        // Bone 0 never moves, so the hips are chosen as the bone that carries the motion.
        EXPECT_EQ(s.clips[0].root_motion_bone, 1);
        ASSERT_EQ(s.clips[0].root_track.size(), 4u);
        for (int f = 0; f < 4; ++f) {
            const Vec3 h = hips_at(s, f);
            const float bob = f % 2 ? 0.1f : 0.0f;
            EXPECT_FLOAT_EQ(h.x, 0) << "forward travel gone, frame " << f;
            EXPECT_FLOAT_EQ(z_up ? h.z : h.y, 1 + bob) << "the up motion stays, frame " << f;
        }

        // Restoring needs the track written by the extraction above, and must remove it
        // afterwards; otherwise a second restore would add the travel twice.
        ASSERT_TRUE(extract_clip_root_motion(s, 0, false));
        EXPECT_FALSE(extract_clip_root_motion(s, 0, false)) << "already restored";
        EXPECT_TRUE(s.clips[0].root_track.empty());
        EXPECT_EQ(s.clips[0].root_motion_bone, -1);
        const Scene original = walker(z_up);
        for (int f = 0; f < 4; ++f) {
            EXPECT_FLOAT_EQ(hips_at(s, f).x, hips_at(original, f).x);
            EXPECT_FLOAT_EQ(hips_at(s, f).y, hips_at(original, f).y);
            EXPECT_FLOAT_EQ(hips_at(s, f).z, hips_at(original, f).z);
        }
    }
}

TEST(ClipFrames, RootMotionRefusals) {
    Scene s = walker(false);
    EXPECT_FALSE(extract_clip_root_motion(s, 1, true)) << "no such clip";
    // A root track that does not match the frames cannot be restored.
    s.clips[0].root_track = std::vector<Vec3>(2);
    s.clips[0].root_motion_bone = 1;
    EXPECT_FALSE(extract_clip_root_motion(s, 0, false));
    // A clip with too few poses has no moving root.
    Scene short_clip = walker(false);
    // Four frames of two bones need 8 poses; with 3, reading the later frames would run past the
    // end.
    short_clip.clips[0].poses.resize(3);
    EXPECT_FALSE(extract_clip_root_motion(short_clip, 0, true));
    // A refused call leaves the revision as it was, so nothing is redrawn or rebuilt for it.
    EXPECT_EQ(short_clip.revision, 0u);
}

TEST(ClipFrames, ThumbnailFrameIsAThirdIn) {
    // Frame count divided by 3, rounded down: 100 gives 33, and 0 to 2 frames give the first
    // frame.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {30, 10}, {100, 33}};
    for (auto [frames, expect] : cases) {
        Scene s;
        s.clips.resize(1);
        s.clips[0].frame_count = frames;
        EXPECT_EQ(thumbnail_frame_of_clip(s, 0), expect) << frames;
    }
    EXPECT_EQ(thumbnail_frame_of_clip(Scene{}, 0), 0u);
}

TEST(ClipFrames, OneFrameCopy) {
    const Scene s = walker(false);
    const Scene late = scene_with_clip_frame(s, 0, 50);  // past the end: the last frame
    ASSERT_EQ(late.clips.size(), 1u);
    EXPECT_EQ(late.bones.size(), 2u);
    EXPECT_EQ(late.clips[0].frame_count, 1u);
    EXPECT_EQ(late.clips[0].name, "walk");
    ASSERT_EQ(late.clips[0].poses.size(), 2u);
    EXPECT_FLOAT_EQ(late.clips[0].poses[1].translation.x, 3);
    // Frame 1 is odd, so its height is 1 + 0.1.
    EXPECT_FLOAT_EQ(scene_with_clip_frame(s, 0, 1).clips[0].poses[1].translation.y, 1.1f);
    // An unknown clip yields a scene without clips, but the skeleton is still copied.
    EXPECT_TRUE(scene_with_clip_frame(s, 4, 0).clips.empty());
    EXPECT_EQ(scene_with_clip_frame(s, 4, 0).bones.size(), 2u);
}

TEST(ClipFrames, VariantMaterial) {
    VariantMapping m;
    m.default_material = 4;
    m.materials = {7, 9};
    // Both -1, for no variant, and 2, one past the list, select the default material.
    EXPECT_EQ(variant_material(m, -1), 4u);
    EXPECT_EQ(variant_material(m, 0), 7u);
    EXPECT_EQ(variant_material(m, 1), 9u);
    EXPECT_EQ(variant_material(m, 2), 4u);
}
