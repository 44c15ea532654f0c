#include <gtest/gtest.h>

#include <cmath>

#include "rig_fixtures.h"
#include "tarnwick/rig/foot_plants.h"
#include "tarnwick/rig/pose_frames.h"

namespace {

using namespace tarnwick;

// The humanoid whose root slides along +z at `speed` units a frame except
// over frames [still_from, still_to], where it stands.
AnimClip sliding(const Scene& s, uint32_t frames, uint32_t still_from, uint32_t still_to, float speed) {
    float z = 0;
    std::vector<float> at(frames);
    for (uint32_t f = 0; f < frames; ++f) {
        at[f] = z;
        if (!(f >= still_from && f < still_to)) z += speed;
    }
    return tw_rig_test::make_clip(s, frames, [&](uint32_t f, std::vector<BonePose>& pose) {
        pose[0].translation.z = at[f];
    });
}

TEST(FootPlants, Detection) {
    const Scene s = tw_rig_test::humanoid_scene();
    const int32_t feet[] = {17};
    // At 30 frames a second a body of 1.65 standing still moves less than
    // 0.05 x 1.65 per second; 0.1 a frame is far faster.
    struct Case {
        const char* what;
        uint32_t still_from, still_to;  // frames at rest: [from, to]
        size_t plants;
        uint32_t first, last;
    } cases[] = {
        {"never slows down", 99, 99, 0, 0, 0},
        {"still for exactly min_frames", 10, 12, 1, 10, 12},
        {"one frame fewer", 10, 11, 0, 0, 0},
        {"to the last frame", 25, 40, 1, 25, 29},
    };
    for (const Case& c : cases) {
        const AnimClip clip = sliding(s, 30, c.still_from, c.still_to, 0.1f);
        const std::vector<FootPlant> plants = detect_foot_plants(s, clip, feet, PlantDetectSettings{});
        ASSERT_EQ(plants.size(), c.plants) << c.what;
        if (plants.empty()) continue;
        EXPECT_EQ(plants[0].joint, 17) << c.what;
        EXPECT_EQ(plants[0].first_frame, c.first) << c.what;
        EXPECT_EQ(plants[0].last_frame, c.last) << c.what;
    }
    // A foot that stands still but higher than the other foot's lowest point
    // by more than 0.06 body heights is not on the ground.
    const AnimClip lifted = tw_rig_test::make_clip(s, 10, [](uint32_t f, std::vector<BonePose>& pose) {
        pose[15].translation.y += 0.3f;         // left leg held up
        pose[19].translation.z = float(f) * 0.1f;  // right leg swinging
    });
    const int32_t both[] = {17, 21};
    for (const FootPlant& p : detect_foot_plants(s, lifted, both, PlantDetectSettings{})) EXPECT_NE(p.joint, 17);
    AnimClip one_frame = sliding(s, 1, 0, 1, 0);
    EXPECT_TRUE(detect_foot_plants(s, one_frame, feet, PlantDetectSettings{}).empty());
    EXPECT_TRUE(detect_foot_plants(Scene{}, sliding(s, 30, 0, 30, 0), feet, PlantDetectSettings{}).empty());
}

TEST(FootPlants, SmallOperations) {
    const Vec3 points[] = {{0, 0, 0}, {1, 5, 2}, {2, 1, 9}, {3, 2, 1}};
    const Vec3 m = median_position(points);
    EXPECT_EQ(m.x, 2);
    EXPECT_EQ(m.y, 2);
    EXPECT_EQ(m.z, 2);
    EXPECT_EQ(median_position({}).x, 0);

    const FootPlant plant{0, 10, 12, {}};
    struct Weight {
        uint32_t frame;
        float weight;
    } weights[] = {{5, 0}, {6, 0.104f}, {7, 0.352f}, {8, 0.648f}, {9, 0.896f}, {10, 1}, {12, 1}, {13, 0.896f}, {17, 0}};
    for (const Weight& w : weights) EXPECT_NEAR(plant_weight(w.frame, plant, 4), w.weight, 1e-3f) << w.frame;
    EXPECT_EQ(plant_weight(9, plant, 0), 0.0f);

    // Opposite signs blend along the shorter arc.
    const Vec4 a{0, 0, 0, 1}, b{0, -0.0998334f, 0, -0.9950042f};  // -(turn of 0.2 about y)
    const Vec4 half = quat_nlerp(a, b, 0.5f);
    EXPECT_NEAR(half.w, std::cos(0.05f), 1e-3f);
    EXPECT_GT(half.w, 0.0f);

    Scene z_up = tw_rig_test::humanoid_scene();
    z_up.z_up = 1;
    EXPECT_EQ(up_coordinate({1, 2, 3}, z_up), 3.0f);
    EXPECT_EQ(up_coordinate({1, 2, 3}, Scene{}), 2.0f);
    EXPECT_NEAR(rest_height(tw_rig_test::humanoid_scene()), 1.65f, 1e-4f);
}

TEST(FootPlants, HoldingAFoot) {
    const Scene s = tw_rig_test::humanoid_scene();
    AnimClip clip = sliding(s, 30, 99, 99, 0.01f);
    const std::vector<Vec3> before = joint_world_track(s, clip, 17);
    ASSERT_EQ(before.size(), 30u);
    const FootPlant plant{17, 10, 14, before[10]};
    const AnimClip original = clip;
    EXPECT_EQ(hold_foot_plants(s, clip, {&plant, 1}, 3, 4), 5u);
    EXPECT_FALSE(clip.poses.shares_with(original.poses));
    const std::vector<Vec3> after = joint_world_track(s, clip, 17);
    for (uint32_t f = 10; f <= 14; ++f) {
        const float dz = after[f].z - before[10].z, dy = after[f].y - before[10].y;
        EXPECT_LT(std::sqrt(dz * dz + dy * dy), 0.01f) << f;
    }
    // Outside the plant and its blend margins nothing moves.
    for (uint32_t f : {0u, 5u, 19u, 29u}) EXPECT_NEAR(after[f].z, before[f].z, 1e-6f) << f;

    // A plant beyond the leg's reach holds nothing and changes nothing.
    AnimClip far_clip = original;
    const FootPlant far{17, 10, 14, {0, -5, 0}};
    EXPECT_EQ(hold_foot_plants(s, far_clip, {&far, 1}, 3, 4), 0u);
    for (size_t i = 0; i < far_clip.poses.size(); ++i)
        EXPECT_EQ(far_clip.poses[i].rotation.w, original.poses[i].rotation.w);

    // Poses that do not cover every bone of every frame: nothing is read or
    // written.
    AnimClip short_clip = original;
    short_clip.poses = std::vector<BonePose>(short_clip.poses.begin(), short_clip.poses.begin() + 40);
    EXPECT_EQ(hold_foot_plants(s, short_clip, {&plant, 1}, 3, 4), 0u);
    EXPECT_TRUE(joint_world_track(s, short_clip, 17).empty());
}

}  // namespace
