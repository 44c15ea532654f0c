// The sky-visibility field of a box standing on the floor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/frame/ground_frame.h"
#include "frame_data/pose.h"
#include "passes/skyvis/skyvis.h"

namespace tarnwick::render {
namespace {

// A closed box from (x0, 0, z0) to (x1, h, z1) in a y-up world.
struct Box_Mesh {
    std::vector<float> positions;
    std::vector<uint32_t> indices;
};
Box_Mesh box(float x0, float x1, float h, float z0, float z1) {
    Box_Mesh m;
    for (int k = 0; k < 8; ++k) m.positions.insert(m.positions.end(), {k & 1 ? x1 : x0, k & 2 ? h : 0.0f, k & 4 ? z1 : z0});
    const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces) m.indices.insert(m.indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
    return m;
}

Sky_Inputs inputs_for(const Box_Mesh& m, float x0, float x1, float h, float z0, float z1) {
    Sky_Inputs in;
    in.geometry_key = 7;
    in.ground_mode = 2;
    in.centre = {0, 0, 0};
    in.normal = {0, 1, 0};
    in.bounds = {x0, 0, z0, x1, h, z1};
    in.positions = m.positions;
    in.indices = m.indices;
    return in;
}

const Sky_Cell& at(const Sky_Field& f, float px, float py) {
    const int j = int(std::lround((px - f.origin_x) * f.inverse_cell));
    const int i = int(std::lround((py - f.origin_y) * f.inverse_cell));
    return f.cells[size_t(std::clamp(i, 0, 63)) * 64 + size_t(std::clamp(j, 0, 63))];
}

TEST(EnvSkyField, ABoxCoversTheFloorBesideItAndNotFarAway) {
    const Box_Mesh m = box(-1, 1, 2, -1, 1);
    Sky_Field field;
    skyvis_prepare(field, inputs_for(m, -1, 1, 2, -1, 1), 1);
    ASSERT_TRUE(field.valid);
    // Reach R = max(u, height) = 2: the field spans -6..6 in cells of 0.1875.
    EXPECT_FLOAT_EQ(field.inverse_cell, 64.0f / 12.0f);
    EXPECT_FLOAT_EQ(field.origin_x, 0.1875f / 2 - 6.0f);
    // Planar axes of +Y: t1 = +X... the planar frame's first axis.
    const auto axes = sky_planar_axes({0, 1, 0});
    EXPECT_NEAR(std::fabs(axes[0][0]) + std::fabs(axes[0][2]), 1.0f, 1e-6);
    // Beside the box the sky is half hidden; far out nearly open; the rim 0.
    const float near_box = at(field, 1.3f, 0.0f).occlusion;
    const float far_away = at(field, 4.5f, 0.0f).occlusion;
    EXPECT_GT(near_box, 0.1f);
    EXPECT_LT(far_away, near_box / 2);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(field.cells[size_t(k)].occlusion, 0.0f);
        EXPECT_EQ(field.cells[size_t(k) * 64 + 63].occlusion, 0.0f);
    }
    // The open sky of a cell beside the box lies away from it.
    const Sky_Cell& side = at(field, 1.5f, 0.0f);
    const float planar_x = side.open_x * axes[0][0] + side.open_y * axes[1][0];
    EXPECT_GT(planar_x, 0.0f);
    // Threads give the same field.
    Sky_Field threaded;
    skyvis_prepare(threaded, inputs_for(m, -1, 1, 2, -1, 1), 8);
    ASSERT_TRUE(threaded.valid);
    for (size_t i = 0; i < field.cells.size(); ++i) EXPECT_EQ(field.cells[i].occlusion, threaded.cells[i].occlusion);
}

TEST(EnvSkyField, ClearedUnlessAFloorWithGeometry) {
    const Box_Mesh m = box(-1, 1, 2, -1, 1);
    struct Case {
        const char* what;
        void (*change)(Sky_Inputs&);
    } cases[] = {
        {"shadow catcher", [](Sky_Inputs& in) { in.ground_mode = 1; }},
        {"switched off", [](Sky_Inputs& in) { in.switch_on = false; }},
        {"two indices", [](Sky_Inputs& in) { in.indices = in.indices.subspan(0, 2); }},
        {"a single point", [](Sky_Inputs& in) { in.bounds = {0, 0, 0, 0, 0, 0}; }},
    };
    for (const Case& c : cases) {
        Sky_Field field;
        skyvis_prepare(field, inputs_for(m, -1, 1, 2, -1, 1), 1);
        ASSERT_TRUE(field.valid);
        Sky_Inputs in = inputs_for(m, -1, 1, 2, -1, 1);
        c.change(in);
        in.geometry_key = 8;  // a new key, so the field is recomputed
        skyvis_prepare(field, in, 1);
        EXPECT_FALSE(field.valid) << c.what;
        for (const Sky_Cell& cell : field.cells) ASSERT_EQ(cell.occlusion, 0.0f) << c.what;
    }
}

TEST(EnvSkyField, KeptWhileItsKeysStay) {
    const Box_Mesh tall = box(-1, 1, 4, -1, 1);
    const Box_Mesh low = box(-1, 1, 0.5f, -1, 1);
    Sky_Field field;
    Sky_Inputs in = inputs_for(tall, -1, 1, 4, -1, 1);
    skyvis_prepare(field, in, 1);
    const float before = at(field, 1.3f, 0.0f).occlusion;
    // Other positions under the same keys, and a new time of a static
    // scene, keep the field.
    Sky_Inputs same = inputs_for(low, -1, 1, 0.5f, -1, 1);
    same.anim_time = 3.0f;
    skyvis_prepare(field, same, 1);
    EXPECT_EQ(at(field, 1.3f, 0.0f).occlusion, before);
    // An animated scene's new time recomputes it.
    same.animated = true;
    skyvis_prepare(field, same, 1);
    const float animated = at(field, 1.3f, 0.0f).occlusion;
    EXPECT_LT(animated, before);
    Sky_Inputs later = inputs_for(tall, -1, 1, 4, -1, 1);
    later.animated = true;
    later.anim_time = 4.0f;
    skyvis_prepare(field, later, 1);
    EXPECT_EQ(at(field, 1.3f, 0.0f).occlusion, before);
}

TEST(EnvSkyField, WorkerCountsAndPoseHash) {
    const struct {
        uint64_t indices;
        uint32_t processors, workers;
    } cases[] = {{119999, 16, 0}, {120000, 16, 2}, {120000, 2, 0}, {3000000, 16, 12}, {3000000, 4, 3}, {150000, 16, 2}};
    for (const auto& c : cases) EXPECT_EQ(sky_raise_workers(c.indices, c.processors), c.workers) << c.indices;
    const uint32_t clips[6] = {1, 2, 0, 0, 0, 0};
    const float times[6] = {0.5f, 1.0f, 0, 0, 0, 0};
    const uint64_t a = sky_pose_hash(2, clips, times, 9, 1);
    EXPECT_EQ(a, sky_pose_hash(2, clips, times, 9, 1));
    EXPECT_NE(a, sky_pose_hash(1, clips, times, 9, 1));
    EXPECT_NE(a, sky_pose_hash(2, clips, times, 9, 2));
    // Empty: the offset basis, then the skin id and revision bytes.
    uint64_t h = 0xcbf29ce484222325ull;
    const uint8_t tail[12] = {9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    for (uint8_t b : tail) h = (h ^ b) * 0x100000001b3ull;
    EXPECT_EQ(sky_pose_hash(0, clips, times, 9, 1), h);
}

using Rows = std::array<float, 12>;
Rows moved_by(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}; }

TEST(EnvSkyField, SkinningOfAVertex) {
    // Bone 0 moves by +3 in x, bone 1 stays; a vertex at (1, 2, 3).
    const std::vector<Rows> palette = {moved_by(3, 0, 0), moved_by(0, 0, 0)};
    const std::vector<float> bind = {1, 2, 3};
    const struct {
        const char* what;
        wire::SkinVertex skin;
        bool placed;
        std::array<float, 3> expected;
    } cases[] = {
        {"one bone", {{0, 0, 0, 0}, {255, 0, 0, 0}}, false, {4, 2, 3}},
        {"shared between two bones", {{0, 1, 0, 0}, {51, 204, 0, 0}}, false, {1.6f, 2, 3}},
        {"no weight keeps the bind place", {{0, 0, 0, 0}, {0, 0, 0, 0}}, false, {1, 2, 3}},
        {"a bone past the palette is dropped", {{7, 0, 0, 0}, {255, 0, 0, 0}}, false, {1, 2, 3}},
        {"then the object's placement", {{0, 0, 0, 0}, {255, 0, 0, 0}}, true, {4, 2, 8}},
    };
    for (const auto& c : cases) {
        Sky_Inputs in;
        in.positions = bind;
        const wire::SkinVertex skin[1] = {c.skin};
        in.skin = skin;
        in.palette = palette;
        wire::ObjectRecord object;
        object.vertex_count = 1;
        wire::PlacementRecord placement;
        placement.m[11] = 5.0f;  // translation z
        if (c.placed) {
            in.objects = std::span(&object, 1);
            in.placements = std::span(&placement, 1);
        }
        const std::vector<float> out = sky_skinned_positions(in);
        ASSERT_EQ(out.size(), 3u) << c.what;
        for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(out[a], c.expected[a], 1e-5f) << c.what << " axis " << a;
    }
}

// A box skinned to one bone whose clip carries it to x = +3 at frame 0 and
// to x = -3 at frame 1.
struct Skinned_Box {
    Box_Mesh mesh = box(-1, 1, 2, -1, 1);
    std::vector<wire::SkinVertex> skin;
    wire::BoneRecord bone;
    std::vector<Pose_Key> keys;
    wire::ClipRecord clip;
    Request_View view;
    Skinned_Box() {
        wire::SkinVertex v;
        v.weights[0] = 255;
        skin.assign(mesh.positions.size() / 3, v);
        const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::memcpy(bone.inverse_bind, identity, sizeof identity);
        keys.resize(3);  // the rest key, then the clip's two frames
        keys[1].translation[0] = 3.0f;
        keys[2].translation[0] = -3.0f;
        clip.frame_rate = 30.0f;
        clip.first_key_byte = 40;
        clip.frame_count = 2;
        clip.bone_count = 1;
        view.positions = mesh.positions;
        view.indices = mesh.indices;
        view.vertex_count = skin.size();
        view.skin = skin;
        view.bones = std::span(&bone, 1);
        view.clips = std::span(&clip, 1);
        const std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(keys.data()), keys.size() * 40);
        view.pose_keys = all;
        view.rest_pose = all.first(40);
        view.header.scene_id = 11;
        view.header.skin_id = 4;
        view.header.settings.flags = 1u << 27;  // the main clip poses the mesh
        view.header.settings.anim_clip = 0;
    }
};

TEST(EnvSkyField, ASkinnedBoxShadesWhereItsPoseStands) {
    Skinned_Box rig;
    Ground_Plan plan;
    plan.mode = Ground_Mode::Presentation_Floor;
    plan.normal = {0, 1, 0};
    // The scene box of the bind pose: the pose reaches beyond it.
    const std::array<float, 6> bind_box = {-1, 0, -1, 1, 2, 1};
    const std::vector<Joint_Matrix> palette = skinning_palette(rig.view);
    const Sky_Inputs in = sky_inputs_of(rig.view, palette, plan, bind_box);
    ASSERT_TRUE(in.animated);
    Sky_Field field;
    skyvis_prepare(field, in, 1);
    ASSERT_TRUE(field.valid);

    // The same box written where the pose puts it, over the box the posed
    // field reaches: the same field.
    const Box_Mesh posed = box(2, 4, 2, -1, 1);
    Sky_Inputs still = inputs_for(posed, -1, 4, 2, -1, 1);
    Sky_Field expected;
    skyvis_prepare(expected, still, 1);
    ASSERT_TRUE(expected.valid);
    EXPECT_FLOAT_EQ(field.inverse_cell, expected.inverse_cell);
    for (size_t i = 0; i < field.cells.size(); ++i)
        ASSERT_NEAR(field.cells[i].occlusion, expected.cells[i].occlusion, 1e-5f) << "cell " << i;
    // Covered under the posed box, far less where the bind pose stood.
    // The planar axes of +Y are (z, x).
    EXPECT_GT(at(field, 0.0f, 3.0f).occlusion, 2.0f * at(field, 0.0f, -3.0f).occlusion);

    // The same pose again keeps the field (a marked cell stays marked);
    // the clip's other frame recomputes it with the box at x = -3.
    field.cells[0].occlusion = 42.0f;
    skyvis_prepare(field, sky_inputs_of(rig.view, palette, plan, bind_box), 1);
    EXPECT_EQ(field.cells[0].occlusion, 42.0f);
    rig.view.header.settings.anim_time = 1.0f / 30.0f;
    const std::vector<Joint_Matrix> later = skinning_palette(rig.view);
    skyvis_prepare(field, sky_inputs_of(rig.view, later, plan, bind_box), 1);
    EXPECT_EQ(field.cells[0].occlusion, 0.0f);
    EXPECT_GT(at(field, 0.0f, -3.0f).occlusion, 2.0f * at(field, 0.0f, 3.0f).occlusion);
    // A new pose revision of the same clip and time recomputes it too.
    field.cells[0].occlusion = 42.0f;
    rig.view.header.settings.pose_revision = 1;
    skyvis_prepare(field, sky_inputs_of(rig.view, later, plan, bind_box), 1);
    EXPECT_EQ(field.cells[0].occlusion, 0.0f);

    // Without the flag the clip does not pose the mesh: a still scene.
    rig.view.header.settings.flags = 0;
    EXPECT_FALSE(sky_inputs_of(rig.view, later, plan, bind_box).animated);
}

}  // namespace
}  // namespace tarnwick::render
