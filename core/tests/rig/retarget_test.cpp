#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rig_fixtures.h"
#include "rig_samples.h"
#include "tarnwick/rig/foot_plants.h"
#include "tarnwick/rig/joint_matching.h"
#include "tarnwick/rig/motion_mending.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/rig/retarget.h"
#include "tarnwick/rig/shape_joint_map.h"
#include "tarnwick/scene/pose.h"

namespace {

using namespace tarnwick;
using tw_rig_test::angle_between;

constexpr const char* kBvh = "samples-assimp-bvh";
constexpr const char* kDraco = "samples-draco-testdata";
constexpr const char* kFbx = "samples-assimp-fbx";

std::vector<Mat4> world_at(const Scene& s, size_t clip, uint32_t frame) {
    std::vector<BonePose> pose;
    pose_at_frame(s, s.clips[clip], frame, pose);
    std::vector<Mat4> world;
    pose_world_matrices(s.bones, pose, world);
    return world;
}

Vec4 rotation_of(const Mat4& m) {
    Vec3 t, sc;
    Vec4 r;
    mat4_decompose(m, t, r, sc);
    return r;
}

float distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The joint map a retarget uses for a target.
JointMap target_map(const Scene& s) {
    JointMap m = map_joints(s, false);
    fill_joints_by_structure(s, m);
    return m;
}

TEST(Retarget, ASkeletonOntoItself) {
    TW_NEED_SAMPLE(source, kBvh, "01_01.bvh");
    TW_NEED_SAMPLE(target, kBvh, "01_01.bvh");
    RetargetResult r;
    ASSERT_TRUE(retarget_clips(*target, *source, &r));
    EXPECT_TRUE(r.missing.empty()) << retarget_missing_text(r);
    EXPECT_FLOAT_EQ(r.hip_scale, 1.0f);
    EXPECT_TRUE(r.spine_chain);
    ASSERT_EQ(target->clips.size(), 1u);
    ASSERT_EQ(target->clips[0].frame_count, source->clips[0].frame_count);

    // Paired bones reproduce the source's world rotations; the legs the
    // plants hold are left out with the bones below them (the solver turns
    // them).
    const JointMap mt = map_joints(*target, false), ms = map_joints(*source, true);
    std::vector<bool> leg(target->bones.size(), false);
    for (int32_t id : {11, 12, 13, 15, 16, 17})
        if (mt[size_t(id)] >= 0) leg[size_t(mt[size_t(id)])] = true;
    for (size_t b = 0; b < leg.size(); ++b)
        if (target->bones[b].parent >= 0 && leg[size_t(target->bones[b].parent)]) leg[b] = true;  // the toes
    const int32_t hip = mt[0];
    ASSERT_GE(hip, 0);
    const Vec3 t0 = world_at(*target, 0, 0)[size_t(hip)].translation();
    const Vec3 s0 = world_at(*source, 0, 0)[size_t(hip)].translation();
    float worst_angle = 0, worst_travel = 0;
    size_t compared = 0;
    for (uint32_t f = 0; f < source->clips[0].frame_count; f += 7) {
        const std::vector<Mat4> wt = world_at(*target, 0, f), ws = world_at(*source, 0, f);
        for (int32_t id = 0; id < kJointCount; ++id) {
            const int32_t a = mt[size_t(id)], b = ms[size_t(id)];
            if (a < 0 || b < 0 || leg[size_t(a)]) continue;
            worst_angle = std::max(worst_angle, angle_between(rotation_of(wt[size_t(a)]), rotation_of(ws[size_t(b)])));
            ++compared;
        }
        const Vec3 dt = wt[size_t(hip)].translation(), ds = ws[size_t(hip)].translation();
        worst_travel = std::max(worst_travel, distance({dt.x - t0.x, dt.y - t0.y, dt.z - t0.z},
                                                       {ds.x - s0.x, ds.y - s0.y, ds.z - s0.z}));
    }
    EXPECT_GT(compared, 1000u);
    EXPECT_LT(worst_angle, 2e-3f);
    EXPECT_LT(worst_travel, 1e-3f);
    EXPECT_GT(distance(world_at(*target, 0, 600)[size_t(hip)].translation(), t0), 0.5f);  // the hip travels

    const LegCheck legs = check_legs(*target, 0);
    mend_motion(*target);
    EXPECT_LE(check_legs(*target, 0).max_knee_deg, 10.1f) << "before mending " << legs.max_knee_deg;
}

struct Pair {
    const char* what;
    const char* folder;
    const char* file;
    bool all_required;  // the target has every required joint after the shape guess
};

// The figure's feet stand at or above their rest height after grounding,
// the planted frames the retarget held keep the foot near the plant, and no
// knee bends backwards past 10 degrees once mended.
void check_pair(const Pair& p, Scene& target, const Scene& source) {
    RetargetResult r;
    ASSERT_TRUE(retarget_clips(target, source, &r)) << p.what;
    ASSERT_EQ(target.clips.size(), source.clips.size()) << p.what;
    EXPECT_EQ(r.missing.empty(), p.all_required) << p.what << ": " << retarget_missing_text(r);
    EXPECT_GT(r.matched, 10u) << p.what;
    EXPECT_GT(r.plants, 0u) << p.what;

    const JointMap m = target_map(target);
    const int32_t feet[2] = {m[13], m[17]};
    ASSERT_GE(feet[0], 0);
    ASSERT_GE(feet[1], 0);
    std::vector<Mat4> rest;
    pose_world_matrices(target.bones, rest_pose_of(target.bones), rest);
    const float rest_low = std::min(up_coordinate(rest[size_t(feet[0])].translation(), target),
                                    up_coordinate(rest[size_t(feet[1])].translation(), target));
    const float body = rest_height(target);
    float lowest = std::numeric_limits<float>::infinity();
    const AnimClip& clip = target.clips[0];
    for (uint32_t f = 0; f < clip.frame_count; ++f) {
        const std::vector<Mat4> w = world_at(target, 0, f);
        for (int32_t foot : feet) lowest = std::min(lowest, up_coordinate(w[size_t(foot)].translation(), target));
    }
    EXPECT_GE(lowest, rest_low - 1e-3f * body) << p.what;

    // The source's plants, as the retarget found them, on the target's feet.
    const JointMap ms = map_joints(source, true);
    const int32_t source_feet[2] = {ms[13], ms[17]};
    const std::vector<FootPlant> plants = detect_foot_plants(source, source.clips[0], source_feet, PlantDetectSettings{});
    // A frame within the 4 blend frames of the foot's next or previous plant
    // may lean towards that plant's position.
    auto near_another = [&](const FootPlant& plant, uint32_t f) {
        for (const FootPlant& q : plants)
            if (&q != &plant && q.joint == plant.joint && f + 4 >= q.first_frame && f <= q.last_frame + 4) return true;
        return false;
    };
    uint64_t far = 0, frames = 0;
    for (const FootPlant& plant : plants) {
        const int32_t foot = plant.joint == source_feet[0] ? feet[0] : feet[1];
        const Vec3 at = world_at(target, 0, plant.first_frame)[size_t(foot)].translation();
        for (uint32_t f = plant.first_frame; f <= plant.last_frame && f < clip.frame_count; ++f, ++frames)
            if (!near_another(plant, f) && distance(world_at(target, 0, f)[size_t(foot)].translation(), at) > 0.02f * body)
                ++far;
    }
    EXPECT_GT(frames, 0u) << p.what;
    EXPECT_LE(far, r.frames_out_of_reach) << p.what << ": " << far << " of " << frames << " planted frames drift";

    mend_motion(target);
    EXPECT_LE(check_legs(target, 0).max_knee_deg, 10.1f) << p.what;
}

TEST(Retarget, ACaptureOntoRealFigures) {
    TW_NEED_SAMPLE(walk, kBvh, "01_01.bvh");
    const Pair pairs[] = {
        // CesiumMan's joints have no names at all: the shape guess finds them.
        {"CesiumMan", kDraco, "CesiumMan/glTF_Binary/CesiumMan.glb", true},
        {"a second capture", kBvh, "Boxing_Toes.bvh", true},
    };
    for (const Pair& p : pairs) {
        std::optional<Scene> target = tw_rig_test::load_sample(p.folder, p.file);
        if (!target) {
            ADD_FAILURE() << p.file << " is missing from a sample cache that holds 01_01.bvh";
            continue;
        }
        check_pair(p, *target, *walk);
    }
}

TEST(Retarget, CesiumManIsFoundByShape) {
    TW_NEED_SAMPLE(man, kDraco, "CesiumMan/glTF_Binary/CesiumMan.glb");
    for (const Bone& b : man->bones) EXPECT_EQ(b.name, "");
    EXPECT_TRUE(missing_required_bones(*man).empty());
    const JointMap g = guess_joint_map(*man);
    ASSERT_EQ(g.size(), size_t(kJointCount));
    for (const RequiredJoint& r : required_joints()) EXPECT_GE(g[size_t(r.joint)], 0) << r.text;
    // Left is the figure's left: with the legs and arms told apart by the
    // feet, the left hand and the left foot are on one side.
    std::vector<Mat4> w;
    pose_world_matrices(man->bones, rest_pose_of(man->bones), w);
    const Vec3 lh = w[size_t(g[6])].translation(), rh = w[size_t(g[10])].translation();
    const Vec3 lf = w[size_t(g[13])].translation(), rf = w[size_t(g[17])].translation();
    EXPECT_GT((lh.z - rh.z) * (lf.z - rf.z), 0.0f);
}

TEST(Retarget, SkeletonsWithoutHumanJointsPairNothing) {
    TW_NEED_SAMPLE(bones, kFbx, "huesitos.fbx");
    TW_NEED_SAMPLE(arm, kFbx, "animation_with_skeleton.fbx");
    TW_NEED_SAMPLE(man, kDraco, "CesiumMan/glTF_Binary/CesiumMan.glb");
    TW_NEED_SAMPLE(walk, kBvh, "01_01.bvh");
    struct Case {
        const char* what;
        Scene* target;
        const Scene* source;
    } cases[] = {
        {"FBX onto glTF", &*man, &*bones},
        {"FBX onto glTF", &*man, &*arm},
        {"BVH onto FBX", &*bones, &*walk},
    };
    for (const Case& c : cases) {
        const Scene before = *c.target;
        RetargetResult r;
        r.matched = 99;
        EXPECT_FALSE(retarget_clips(*c.target, *c.source, &r)) << c.what;
        EXPECT_EQ(r.matched, 99u) << c.what;  // untouched
        EXPECT_EQ(c.target->revision, before.revision) << c.what;
        ASSERT_EQ(c.target->clips.size(), before.clips.size()) << c.what;
        for (size_t i = 0; i < before.clips.size(); ++i)
            EXPECT_TRUE(c.target->clips[i].poses.shares_with(before.clips[i].poses)) << c.what;
    }
}

// The shape guess takes the lowest chains for legs: on the fox (whose named
// forelegs are its arms) they would make a biped of a four-legged skeleton,
// and the walk would fold it nose down into the floor. The guess fills
// nothing there, so the fox lacks the thighs its names do not give, and a
// human clip is refused onto it; the human skeletons stand as bipeds.
TEST(Retarget, AFourLeggedSkeletonIsNoBiped) {
    TW_NEED_SAMPLE(walk, kBvh, "01_01.bvh");
    TW_NEED_SAMPLE(fox, kDraco, "Fox/glTF/Fox.gltf");
    const std::vector<std::string> thighs = {"left thigh", "right thigh"};
    EXPECT_EQ(missing_required_bones(*fox), thighs);
    const Scene before = *fox;
    RetargetResult r;
    EXPECT_FALSE(retarget_clips(*fox, *walk, &r));
    EXPECT_EQ(r.missing, thighs);
    EXPECT_EQ(r.matched, 0u);
    EXPECT_EQ(fox->revision, before.revision);
    EXPECT_EQ(fox->clips.size(), before.clips.size());
    struct Figure {
        const char* folder;
        const char* file;
        bool biped;
    };
    const Figure figures[] = {{kDraco, "Fox/glTF/Fox.gltf", false},
                              {kDraco, "CesiumMan/glTF_Binary/CesiumMan.glb", true},
                              {kBvh, "01_01.bvh", true},
                              {kBvh, "Boxing_Toes.bvh", true}};
    for (const Figure& f : figures) {
        std::optional<Scene> s = tw_rig_test::load_sample(f.folder, f.file);
        ASSERT_TRUE(s) << f.file << " is missing from a sample cache that holds 01_01.bvh";
        JointMap map = map_joints(*s, false);
        fill_joints_by_structure(*s, map);
        EXPECT_EQ(stands_as_biped(*s, map), f.biped) << f.file;
        // Only the bipeds lack no required joint.
        EXPECT_EQ(missing_required_bones(*s).empty(), f.biped) << f.file;
    }
}

TEST(Retarget, Refusals) {
    const Scene humanoid = tw_rig_test::humanoid_scene();
    Scene source = humanoid;
    source.clips.push_back(tw_rig_test::make_clip(source, 4, [](uint32_t, std::vector<BonePose>&) {}));
    Scene no_clips = humanoid;
    const Scene no_bones;
    struct Case {
        const char* what;
        Scene target;
        const Scene* from;
    } cases[] = {
        {"target without bones", Scene{}, &source},
        {"source without bones", humanoid, &no_bones},
        {"source without clips", humanoid, &no_clips},
    };
    for (Case& c : cases) {
        RetargetResult r;
        EXPECT_FALSE(retarget_clips(c.target, *c.from, &r)) << c.what;
        EXPECT_EQ(c.target.revision, 0u) << c.what;
    }
}

TEST(Retarget, PoseArraysAreAdmittedBeforeTheyAreMade) {
    // A source clip over one bone with very many frames: the target would
    // need frames x 23 poses the source never held.
    Scene source = tw_rig_test::humanoid_scene();
    AnimClip huge;
    huge.frame_count = 4000000;
    huge.bone_count = 1;
    huge.duration = float(huge.frame_count - 1) / 30;
    huge.poses = std::vector<BonePose>(10);
    source.clips.push_back(huge);
    Scene target = tw_rig_test::humanoid_scene();
    target.clips.push_back(tw_rig_test::make_clip(target, 2, [](uint32_t, std::vector<BonePose>&) {}));
    EXPECT_FALSE(retarget_clips(target, source, nullptr));
    EXPECT_EQ(target.clips.size(), 1u);
    EXPECT_EQ(target.clips[0].frame_count, 2u);

    // Within the pose cap, a background budget still has its say.
    Scene modest = tw_rig_test::humanoid_scene();
    AnimClip long_clip = huge;
    long_clip.frame_count = 230000;  // 230,000 x 23 poses of 40 bytes: 212 MB
    modest.clips.push_back(long_clip);
    MeshBudget background(false, 0, MeshBudgetMemory{});
    EXPECT_FALSE(retarget_clips(target, modest, nullptr, &background));
    EXPECT_EQ(target.clips[0].frame_count, 2u);

    // A short pose array reads as the rest pose, never past its end.
    Scene short_source = tw_rig_test::humanoid_scene();
    AnimClip short_clip;
    short_clip.frame_count = 50;
    short_clip.duration = 49.0f / 30;
    short_clip.poses = std::vector<BonePose>(20);  // not even one frame of 23 bones
    for (BonePose& p : short_clip.poses.write()) p.rotation = {0, 1, 0, 0};
    short_source.clips.push_back(short_clip);
    RetargetResult r;
    ASSERT_TRUE(retarget_clips(target, short_source, &r));
    ASSERT_EQ(target.clips[0].poses.size(), 50u * target.bones.size());
    for (const BonePose& p : target.clips[0].poses) EXPECT_NEAR(std::fabs(p.rotation.w), 1.0f, 1e-5f);
}

TEST(Retarget, SpineChainsOfDifferentLengths) {
    // Source spines of five bones, each turned its own amount; target spine
    // bone i takes the source bone round(4 i / (n - 1)).
    auto spine_skeleton = [](int count) {
        std::vector<tw_rig_test::BoneRow> rows = {{"root", -1, {0, 0, 0}}, {"pelvis", 0, {0, 1, 0}}};
        static const char* names[] = {"spine_01", "spine_02", "spine_03", "spine_04", "spine_05"};
        for (int i = 0; i < count; ++i) rows.push_back({names[i], int32_t(rows.size()) - 1, {0, 0.5f / float(count), 0}});
        const int32_t top = int32_t(rows.size()) - 1;
        rows.push_back({"head", top, {0, 0.2f, 0}});
        rows.push_back({"thigh_l", 1, {0.1f, 0, 0}});
        rows.push_back({"thigh_r", 1, {-0.1f, 0, 0}});
        Scene s;
        s.bones = tw_rig_test::make_bones(rows);
        return s;
    };
    Scene source = spine_skeleton(5);
    source.clips.push_back(tw_rig_test::make_clip(source, 2, [](uint32_t, std::vector<BonePose>& pose) {
        for (int i = 0; i < 5; ++i) pose[size_t(2 + i)].rotation = quat_from_axis_angle({0, 1, 0}, 0.1f * float(i + 1));
    }));
    const std::vector<Mat4> ws = world_at(source, 0, 1);
    struct Case {
        int target_spine;
        std::vector<int> source_spine;
    } cases[] = {{3, {0, 2, 4}}, {2, {0, 4}}, {1, {0}}, {5, {0, 1, 2, 3, 4}}};
    for (const Case& c : cases) {
        Scene target = spine_skeleton(c.target_spine);
        RetargetResult r;
        ASSERT_TRUE(retarget_clips(target, source, &r));
        EXPECT_TRUE(r.spine_chain);
        const std::vector<Mat4> wt = world_at(target, 0, 1);
        for (int i = 0; i < c.target_spine; ++i)
            EXPECT_LT(angle_between(rotation_of(wt[size_t(2 + i)]), rotation_of(ws[size_t(2 + c.source_spine[size_t(i)])])),
                      1e-4f)
                << c.target_spine << " " << i;
    }
}

TEST(Retarget, MoverRootCarriesTheTravel) {
    // The hip hangs from a root with no other child: the root carries the
    // horizontal travel, and the hip still lands where the source puts it.
    Scene source = tw_rig_test::humanoid_scene();
    source.clips.push_back(tw_rig_test::make_clip(source, 10, [](uint32_t f, std::vector<BonePose>& pose) {
        pose[0].translation = {0.2f * float(f), 0, 0.1f * float(f)};
    }));
    Scene target = tw_rig_test::humanoid_scene();
    ASSERT_TRUE(retarget_clips(target, source, nullptr));
    const std::vector<Mat4> w0 = world_at(target, 0, 0), w9 = world_at(target, 0, 9);
    const Vec3 root = w9[0].translation(), hip = w9[1].translation(), hip0 = w0[1].translation();
    EXPECT_NEAR(root.x, 1.8f, 1e-3f);
    EXPECT_NEAR(root.z, 0.9f, 1e-3f);
    EXPECT_NEAR(hip.x - hip0.x, 1.8f, 1e-3f);
    EXPECT_NEAR(hip.z - hip0.z, 0.9f, 1e-3f);
    // With a second child on the root the hip alone carries the offset.
    Scene prop = tw_rig_test::humanoid_scene();
    Bone extra;
    extra.name = "prop";
    extra.parent = 0;
    prop.bones.push_back(extra);
    ASSERT_TRUE(retarget_clips(prop, source, nullptr));
    const std::vector<Mat4> p9 = world_at(prop, 0, 9), p0 = world_at(prop, 0, 0);
    EXPECT_NEAR(p9[0].translation().x, 0.0f, 1e-5f);
    EXPECT_NEAR(p9[1].translation().x - p0[1].translation().x, 1.8f, 1e-3f);
}

TEST(Retarget, MissingText) {
    RetargetResult r;
    EXPECT_EQ(retarget_missing_text(r), "");
    r.missing = {"left knee", "spine"};
    EXPECT_EQ(retarget_missing_text(r), "left knee, spine");
}

}  // namespace
