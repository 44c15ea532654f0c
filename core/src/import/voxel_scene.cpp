#include "import/voxel_scene.h"

#include <cstring>
#include <string>

#include "tarnwick/scene/mesh_budget.h"

namespace tarnwick {
namespace {

uint64_t count(int32_t n) { return n > 0 ? static_cast<uint64_t>(n) : 0; }

std::string fixed_text(const char* field, size_t capacity) {
    size_t n = 0;
    while (n < capacity && field[n] != '\0') ++n;
    return std::string(field, n);
}

}  // namespace

VoxelGeometryCost voxel_geometry_cost(const VoxelMesh& record) {
    uint64_t voxels = 0;
    if (record.density)
        voxels = count(record.grid_size[0]) * count(record.grid_size[1]) * count(record.grid_size[2]);
    const uint64_t channels = record.heat ? 2 : 1;
    const uint64_t volume_bytes = voxels * 4 * channels;
    VoxelGeometryCost cost;
    cost.vertices = count(record.vertex_count) + (volume_bytes + 23) / 24;
    cost.triangles = count(record.index_count) / 3;
    return cost;
}

Scene voxel_mesh_copy(const VoxelMesh& record) {
    Scene scene;
    scene.z_up = record.z_up != 0 ? 1 : 0;
    scene.has_normals = 1;

    const size_t vertices = static_cast<size_t>(count(record.vertex_count));
    scene.positions.resize(vertices);
    scene.normals.resize(vertices);
    Vec3* positions = scene.positions.mutable_data();
    Vec3* normals = scene.normals.mutable_data();
    for (size_t v = 0; v < vertices; ++v) {
        const float* p = record.positions + v * 3;
        const float* n = record.normals + v * 3;
        positions[v] = {p[0], p[1], p[2]};
        normals[v] = {n[0], n[1], n[2]};
    }
    const size_t indices = static_cast<size_t>(count(record.index_count));
    scene.indices.resize(indices);
    scene.triangle_materials.resize(indices / 3);
    if (indices) {
        std::memcpy(scene.indices.mutable_data(), record.indices, indices * sizeof(uint32_t));
        std::memcpy(scene.triangle_materials.mutable_data(), record.triangle_materials,
                    indices / 3 * sizeof(uint32_t));
    }

    for (int32_t i = 0; i < record.material_count; ++i) {
        const VoxelMaterial& v = record.materials[i];
        Material m;
        m.base_color_r = v.base_colour[0];
        m.base_color_g = v.base_colour[1];
        m.base_color_b = v.base_colour[2];
        m.base_color_a = 1;
        m.metallic_factor = v.metallic;
        m.roughness_factor = v.roughness;
        m.transmission_factor = v.transmission;
        m.ior = v.ior;
        m.emissive_r = v.emission[0];
        m.emissive_g = v.emission[1];
        m.emissive_b = v.emission[2];
        m.emissive_strength = v.emission_strength;
        scene.materials.push_back(m);
    }

    // Each animation frame is a rigid root bone; its vertices follow it alone.
    for (int32_t i = 0; i < record.frame_part_count; ++i) {
        const VoxelFramePart& part = record.frame_parts[i];
        Bone bone;
        bone.name = fixed_text(part.name, sizeof part.name);
        std::memcpy(bone.inverse_bind.m, part.inverse_matrix, sizeof bone.inverse_bind.m);
        bone.rest.translation = {part.pivot[0], part.pivot[1], part.pivot[2]};
        bone.rest.scale = {part.scale[0], part.scale[1], part.scale[2]};
        bone.parent = -1;
        scene.bones.push_back(std::move(bone));
    }
    if (record.frame_tags && vertices) {
        scene.skin.resize(vertices);
        SkinInfluence* skin = scene.skin.mutable_data();
        for (size_t v = 0; v < vertices; ++v) {
            skin[v].bones[0] = record.frame_tags[v];
            skin[v].weights[0] = 1;
        }
    }

    if (record.density) {
        SceneVolume& volume = scene.volume;
        volume.width = static_cast<uint32_t>(count(record.grid_size[0]));
        volume.height = static_cast<uint32_t>(count(record.grid_size[1]));
        volume.depth = static_cast<uint32_t>(count(record.grid_size[2]));
        const size_t cells = size_t(volume.width) * volume.height * volume.depth;
        volume.density.resize(cells);
        if (cells) std::memcpy(volume.density.mutable_data(), record.density, cells * sizeof(float));
        if (record.heat) {
            volume.heat.resize(cells);
            if (cells) std::memcpy(volume.heat.mutable_data(), record.heat, cells * sizeof(float));
        }
        std::memcpy(volume.placement.m, record.grid_transform, sizeof volume.placement.m);
        for (int i = 0; i < 3; ++i) volume.albedo[i] = record.volume_colour[i];
    }

    if (record.sample_count > 0 && record.frame_part_count > 0) {
        AnimClip clip;
        clip.name = fixed_text(record.clip_name, sizeof record.clip_name);
        clip.frame_count = static_cast<uint32_t>(record.sample_count);
        clip.duration = static_cast<float>(record.sample_count - 1) / 30.0f;
        clip.first_bone = 0;
        clip.bone_count = 0;
        const size_t keys = size_t(clip.frame_count) * static_cast<size_t>(record.frame_part_count);
        clip.poses.resize(keys);
        BonePose* poses = clip.poses.mutable_data();
        for (size_t k = 0; k < keys; ++k) {
            const VoxelFrameKey& key = record.frame_keys[k];
            poses[k].translation = {key.translation[0], key.translation[1], key.translation[2]};
            poses[k].scale = {key.scale[0], key.scale[1], key.scale[2]};
        }
        scene.clips.push_back(std::move(clip));
    }
    return scene;
}

Result<Scene> voxel_mesh_to_scene(VoxelMesh& record, MeshBudget& budget) {
    struct Release {
        VoxelMesh& record;
        ~Release() { tv_mesh_free(&record); }
    } release{record};
    const VoxelGeometryCost cost = voxel_geometry_cost(record);
    std::string refusal = budget.check_geometry(cost.vertices, cost.triangles);
    if (!refusal.empty()) return Result<Scene>::failure(std::move(refusal));
    return voxel_mesh_copy(record);
}

}  // namespace tarnwick
