#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "import/voxel_scene.h"

using namespace tarnwick;

namespace {

// A record with one quad, one material, two frame parts with their keys and
// a small volume, as the voxel codec hands it over.
struct Record {
    float positions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    uint16_t tags[4] = {0, 0, 1, 1};
    uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    uint32_t triangle_materials[2] = {0, 0};
    VoxelMaterial material{{1, 0, 0}, 0.25f, 0.5f, 0.75f, 1.3f, {0.1f, 0.2f, 0.3f}, 6};
    VoxelFramePart parts[2] = {};
    VoxelFrameKey keys[6 * 2] = {};
    float density[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float heat[8] = {};
    VoxelMesh mesh{};

    Record() {
        mesh.positions = positions;
        mesh.normals = normals;
        mesh.vertex_count = 4;
        mesh.indices = indices;
        mesh.index_count = 6;
        mesh.triangle_materials = triangle_materials;
        mesh.materials = &material;
        mesh.material_count = 1;
        std::memset(parts[0].name, 'n', 32);  // 32 characters, no NUL
        std::strcpy(parts[1].name, "frame 1");
        parts[1].pivot[0] = 0.5f;
        parts[1].scale[0] = parts[1].scale[1] = parts[1].scale[2] = 0;
        parts[1].inverse_matrix[0] = 10000;
        for (int k = 0; k < 12; ++k) {
            keys[k].translation[0] = static_cast<float>(k);
            keys[k].scale[1] = static_cast<float>(k % 2);
        }
        std::strcpy(mesh.clip_name, "Frames");
        mesh.z_up = 1;
        mesh.grid_size[0] = mesh.grid_size[1] = mesh.grid_size[2] = 2;
        mesh.grid_transform[0] = 2;
        mesh.volume_colour[0] = 0.5f;
    }
    void with_animation() {
        mesh.frame_tags = tags;
        mesh.frame_parts = parts;
        mesh.frame_part_count = 2;
        mesh.frame_keys = keys;
        mesh.sample_count = 6;
    }
    void with_volume(bool heated) {
        mesh.density = density;
        if (heated) mesh.heat = heat;
    }
};

TEST(VoxelScene, CopiesGeometryAndMaterials) {
    Record r;
    Scene s = voxel_mesh_copy(r.mesh);
    EXPECT_EQ(s.z_up, 1);
    EXPECT_EQ(s.has_normals, 1);
    ASSERT_EQ(s.positions.size(), 4u);
    EXPECT_EQ(s.positions[2].x, 1);
    EXPECT_EQ(s.positions[2].y, 1);
    EXPECT_EQ(s.normals[3].z, 1);
    ASSERT_EQ(s.indices.size(), 6u);
    EXPECT_EQ(s.indices[5], 3u);
    ASSERT_EQ(s.triangle_materials.size(), 2u);
    ASSERT_EQ(s.materials.size(), 1u);
    const Material& m = s.materials[0];
    EXPECT_EQ(m.base_color_r, 1);
    EXPECT_EQ(m.base_color_g, 0);
    EXPECT_EQ(m.base_color_a, 1);
    EXPECT_EQ(m.metallic_factor, 0.25f);
    EXPECT_EQ(m.roughness_factor, 0.5f);
    EXPECT_EQ(m.transmission_factor, 0.75f);
    EXPECT_EQ(m.ior, 1.3f);
    EXPECT_EQ(m.emissive_b, 0.3f);
    EXPECT_EQ(m.emissive_strength, 6);
    EXPECT_EQ(m.base_color_texture, -1);  // everything else stays at the default
    EXPECT_TRUE(s.bones.empty());
    EXPECT_TRUE(s.skin.empty());
    EXPECT_TRUE(s.clips.empty());
    EXPECT_TRUE(s.volume.density.empty());
}

TEST(VoxelScene, FramePartsBecomeRigidBonesWithAClip) {
    Record r;
    r.with_animation();
    Scene s = voxel_mesh_copy(r.mesh);
    ASSERT_EQ(s.bones.size(), 2u);
    EXPECT_EQ(s.bones[0].name, std::string(32, 'n'));
    EXPECT_EQ(s.bones[1].name, "frame 1");
    EXPECT_EQ(s.bones[1].parent, -1);
    EXPECT_EQ(s.bones[1].rest.translation.x, 0.5f);
    EXPECT_EQ(s.bones[1].rest.scale.x, 0);
    EXPECT_EQ(s.bones[1].rest.rotation.w, 1);
    EXPECT_EQ(s.bones[1].inverse_bind.m[0], 10000);
    ASSERT_EQ(s.skin.size(), 4u);
    EXPECT_EQ(s.skin[3].bones[0], 1);
    EXPECT_EQ(s.skin[3].weights[0], 1);
    EXPECT_EQ(s.skin[3].weights[1], 0);
    ASSERT_EQ(s.clips.size(), 1u);
    const AnimClip& clip = s.clips[0];
    EXPECT_EQ(clip.name, "Frames");
    EXPECT_EQ(clip.frame_count, 6u);
    EXPECT_FLOAT_EQ(clip.duration, 5.0f / 30.0f);
    EXPECT_EQ(clip.bone_count, 0u);
    ASSERT_EQ(clip.poses.size(), 12u);
    EXPECT_EQ(clip.poses[7].translation.x, 7);
    EXPECT_EQ(clip.poses[7].scale.y, 1);
    EXPECT_EQ(clip.poses[7].rotation.w, 1);

    // Parts without per-vertex tags: bones, but no skin.
    r.mesh.frame_tags = nullptr;
    EXPECT_TRUE(voxel_mesh_copy(r.mesh).skin.empty());
    // One sample: a clip of duration 0.
    r.mesh.sample_count = 1;
    Scene one = voxel_mesh_copy(r.mesh);
    ASSERT_EQ(one.clips.size(), 1u);
    EXPECT_EQ(one.clips[0].duration, 0);
    EXPECT_EQ(one.clips[0].poses.size(), 2u);
    r.mesh.sample_count = 0;
    EXPECT_TRUE(voxel_mesh_copy(r.mesh).clips.empty());
}

TEST(VoxelScene, VolumesAndTheirGeometryCost) {
    Record r;
    r.with_volume(true);
    Scene s = voxel_mesh_copy(r.mesh);
    EXPECT_EQ(s.volume.width, 2u);
    ASSERT_EQ(s.volume.density.size(), 8u);
    EXPECT_EQ(s.volume.density[7], 8);
    EXPECT_EQ(s.volume.heat.size(), 8u);
    EXPECT_EQ(s.volume.placement.m[0], 2);
    EXPECT_EQ(s.volume.albedo[0], 0.5f);
    // The scale the decoder divided the heat by goes with it; without one
    // the heat is as read.
    EXPECT_EQ(s.volume.scale, 1.0f);
    r.mesh.heat_scale = 640.0f;
    EXPECT_EQ(voxel_mesh_copy(r.mesh).volume.scale, 640.0f);

    // 2^3 cells, two channels: 64 bytes, counted as 3 vertices.
    VoxelGeometryCost cost = voxel_geometry_cost(r.mesh);
    EXPECT_EQ(cost.vertices, 4u + 3u);
    EXPECT_EQ(cost.triangles, 2u);
    // 256^3 cells with both channels weigh 134,217,728 bytes: 5,592,406 vertices.
    VoxelMesh big{};
    big.density = r.density;
    big.heat = r.heat;
    big.grid_size[0] = big.grid_size[1] = big.grid_size[2] = 256;
    EXPECT_EQ(voxel_geometry_cost(big).vertices, 5592406u);
    big.density = nullptr;
    EXPECT_EQ(voxel_geometry_cost(big).vertices, 0u);
}

// The volume keeps the part of its grid that holds something and one empty
// voxel around it, and its placement the kept part's place: an 8 x 4 x 4
// grid of size 8 x 4 x 4 from the origin, dense at x 3-4, y 1, z 2, keeps x
// 2-5, y 0-2, z 1-3 (each side of the grid that it reaches stays); a grid
// heated where it has no density keeps the heated voxel; an empty grid
// stays whole.
TEST(VoxelScene, AVolumeKeepsTheHeldPartOfItsGrid) {
    struct Case {
        const char* name;
        bool heated;
        uint32_t size[3];
        float offset[3];
    };
    const Case cases[] = {
        {"dense", false, {4, 3, 3}, {2, 0, 1}},
        {"heated", true, {4, 3, 3}, {2, 0, 1}},
        {"empty", false, {8, 4, 4}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        float density[128] = {}, heat[128] = {};
        auto at = [](int x, int y, int z) { return size_t(x + 8 * (y + 4 * z)); };
        if (std::string(c.name) == "dense") density[at(3, 1, 2)] = 1, density[at(4, 1, 2)] = 2;
        if (c.heated) density[at(3, 1, 2)] = 1, heat[at(4, 1, 2)] = 0.5f;
        VoxelMesh mesh{};
        mesh.density = density;
        if (c.heated) mesh.heat = heat;
        mesh.grid_size[0] = 8, mesh.grid_size[1] = 4, mesh.grid_size[2] = 4;
        mesh.grid_transform[0] = 8, mesh.grid_transform[5] = 4, mesh.grid_transform[10] = 4,
        mesh.grid_transform[15] = 1;
        const Scene s = voxel_mesh_copy(mesh);
        EXPECT_EQ(s.volume.width, c.size[0]) << c.name;
        EXPECT_EQ(s.volume.height, c.size[1]) << c.name;
        EXPECT_EQ(s.volume.depth, c.size[2]) << c.name;
        const size_t cells = size_t(c.size[0]) * c.size[1] * c.size[2];
        ASSERT_EQ(s.volume.density.size(), cells) << c.name;
        EXPECT_EQ(s.volume.heat.size(), c.heated ? cells : 0u) << c.name;
        // A voxel's world box is the same before and after: one unit a side.
        for (int a = 0; a < 3; ++a) {
            EXPECT_FLOAT_EQ(s.volume.placement.m[a * 5], float(c.size[a])) << c.name << " axis " << a;
            EXPECT_FLOAT_EQ(s.volume.placement.m[12 + a], c.offset[a]) << c.name << " axis " << a;
        }
        if (std::string(c.name) == "empty") continue;
        // Voxel (3, 1, 2) of the grid is (1, 1, 1) of the kept part.
        const size_t kept = size_t(1 + c.size[0] * (1 + c.size[1] * 1));
        EXPECT_EQ(s.volume.density[kept], 1.0f) << c.name;
        if (c.heated) EXPECT_EQ(s.volume.heat[kept + 1], 0.5f) << c.name;
        else EXPECT_EQ(s.volume.density[kept + 1], 2.0f) << c.name;
    }
}

}  // namespace
