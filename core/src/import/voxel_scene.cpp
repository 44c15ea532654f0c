/*
 * Prices a codec's voxel record against the mesh budget and, if it is accepted, copies it into a
 * Scene that shares no arrays with the record. The copy walks the record's raw arrays by the
 * counts stored beside them, so each array must hold as many entries as its count promises. A
 * density grid is first cropped to the part that holds something, and its placement is then
 * adjusted so that the smaller box stays where it was in the model.
 */
#include "import/voxel_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tarnwick/scene/mesh_budget.h"

namespace tarnwick {
namespace {

// A negative count becomes 0 here; cast directly, -1 would wrap to a huge unsigned size.
uint64_t count(int32_t n) { return n > 0 ? static_cast<uint64_t>(n) : 0; }

// The name may fill its whole field without a terminator, so the scan also stops at the capacity.
std::string fixed_text(const char* field, size_t capacity) {
    size_t n = 0;
    while (n < capacity && field[n] != '\0') ++n;
    return std::string(field, n);
}

// The part of a w x h x d grid that holds something (a density or a heat
// other than 0), widened by one empty voxel on each side where the grid has
// one, so that filtering still fades the outer voxels into nothing; `hi` is
// past the end. The whole grid when nothing is held. A VDB grid spans whole
// 8-voxel leaves and a raw volume often a margin of air: the volume's box is
// what the view frames and the floor stands under, so it is the held part.
struct HeldRange {
    size_t lo[3] = {0, 0, 0};
    size_t hi[3] = {0, 0, 0};
};

// The box starts inside out (lo at the size, hi at 0), so the first held voxel sets both ends.
// With 10 voxels along x and 3 to 5 held, the scan gives [3, 6) and the widening [2, 7).
HeldRange held_range(const float* density, const float* heat, const size_t size[3]) {
    HeldRange r;
    for (int a = 0; a < 3; ++a) r.lo[a] = size[a], r.hi[a] = 0;
    for (size_t z = 0; z < size[2]; ++z)
        for (size_t y = 0; y < size[1]; ++y) {
            const size_t row = (z * size[1] + y) * size[0];
            for (size_t x = 0; x < size[0]; ++x) {
                // Heat alone is enough to keep a voxel. One range serves both grids, so their
                // cells still line up after the crop.
                if (density[row + x] == 0 && (!heat || heat[row + x] == 0)) continue;
                const size_t at[3] = {x, y, z};
                for (int a = 0; a < 3; ++a) {
                    r.lo[a] = std::min(r.lo[a], at[a]);
                    r.hi[a] = std::max(r.hi[a], at[a] + 1);
                }
            }
        }
    for (int a = 0; a < 3; ++a) {
        // A held voxel moves all three axes at once, so a range still inside out means that
        // nothing was found. This shows on the first axis, before any widening.
        if (r.hi[a] <= r.lo[a]) {
            for (int b = 0; b < 3; ++b) r.lo[b] = 0, r.hi[b] = size[b];
            return r;
        }
        r.lo[a] = r.lo[a] > 0 ? r.lo[a] - 1 : 0;
        r.hi[a] = std::min(r.hi[a] + 1, size[a]);
    }
    return r;
}

// The values of `range` of a grid of `size`, in grid order.
void copy_range(const float* from, const size_t size[3], const HeldRange& range, float* to) {
    const size_t run = range.hi[0] - range.lo[0];
    for (size_t z = range.lo[2]; z < range.hi[2]; ++z)
        for (size_t y = range.lo[1]; y < range.hi[1]; ++y) {
            // Voxels along x are contiguous, so each row is one block copy. The target is packed
            // without gaps and needs room for the product of the three extents.
            std::memcpy(to, from + (z * size[1] + y) * size[0] + range.lo[0], run * sizeof(float));
            to += run;
        }
}

}  // namespace

VoxelGeometryCost voxel_geometry_cost(const VoxelMesh& record) {
    uint64_t voxels = 0;
    if (record.density)
        voxels = count(record.grid_size[0]) * count(record.grid_size[1]) * count(record.grid_size[2]);
    const uint64_t channels = record.heat ? 2 : 1;
    const uint64_t volume_bytes = voxels * 4 * channels;
    VoxelGeometryCost cost;
    // The full grid is priced, before any cropping, so the kept volume never weighs more than was
    // counted. A 10 x 10 x 10 grid with heat is 8000 bytes, which adds 334 vertices.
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
    // An empty record may carry null arrays, and memcpy must not be given a null pointer even for
    // zero bytes.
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
            // The tag serves directly as a bone index. Bones were added in frame part order, so
            // tag 2 follows the third part.
            skin[v].bones[0] = record.frame_tags[v];
            skin[v].weights[0] = 1;
        }
    }

    if (record.density) {
        SceneVolume& volume = scene.volume;
        const size_t size[3] = {size_t(count(record.grid_size[0])), size_t(count(record.grid_size[1])),
                                size_t(count(record.grid_size[2]))};
        const HeldRange held = held_range(record.density, record.heat, size);
        const size_t kept[3] = {held.hi[0] - held.lo[0], held.hi[1] - held.lo[1], held.hi[2] - held.lo[2]};
        volume.width = static_cast<uint32_t>(kept[0]);
        volume.height = static_cast<uint32_t>(kept[1]);
        volume.depth = static_cast<uint32_t>(kept[2]);
        const size_t cells = kept[0] * kept[1] * kept[2];
        volume.density.resize(cells);
        if (cells) copy_range(record.density, size, held, volume.density.mutable_data());
        if (record.heat) {
            volume.heat.resize(cells);
            if (cells) copy_range(record.heat, size, held, volume.heat.mutable_data());
            // A zero, negative, infinite or NaN scale leaves the volume's default in place.
            if (record.heat_scale > 0 && std::isfinite(record.heat_scale)) volume.scale = record.heat_scale;
        }
        // The record's transform takes the whole grid's unit cube into the
        // model; the kept part's cube is that cube's share [lo, hi) / size.
        std::memcpy(volume.placement.m, record.grid_transform, sizeof volume.placement.m);
        float* m = volume.placement.m;
        for (int c = 0; c < 3; ++c) {
            // An empty axis has no share to compute, and dividing by its size would give NaN.
            if (size[c] == 0) continue;
            const float start = float(double(held.lo[c]) / double(size[c]));
            const float share = float(double(kept[c]) / double(size[c]));
            for (int r = 0; r < 3; ++r) {
                // Columns 0 to 2 are the cube's edges and elements 12 to 14 its origin. The origin
                // must move before the edge shrinks, because start is a fraction of the full edge.
                // Keeping [2, 7) of 10 moves the origin by 0.2 of the edge, then halves the edge.
                m[12 + r] += m[c * 4 + r] * start;
                m[c * 4 + r] *= share;
            }
        }
        for (int i = 0; i < 3; ++i) volume.albedo[i] = record.volume_colour[i];
    }

    if (record.sample_count > 0 && record.frame_part_count > 0) {
        AnimClip clip;
        clip.name = fixed_text(record.clip_name, sizeof record.clip_name);
        clip.frame_count = static_cast<uint32_t>(record.sample_count);
        // Samples are 1/30 second apart and the first is at time 0, so 31 samples last one second
        // and a single one lasts 0.
        clip.duration = static_cast<float>(record.sample_count - 1) / 30.0f;
        clip.first_bone = 0;
        clip.bone_count = 0;
        // There is one key per part and sample, copied in the record's order; frame_keys must hold
        // that many.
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
    // The destructor runs on refusal, on success after the result has been built, and when the
    // copy throws. It frees the caller's own record, whose arrays must not be read afterwards.
    struct Release {
        VoxelMesh& record;
        ~Release() { tv_mesh_free(&record); }
    } release{record};
    const VoxelGeometryCost cost = voxel_geometry_cost(record);
    // The cost comes from the counts alone, so an oversized record is refused before anything is
    // allocated for the scene.
    std::string refusal = budget.check_geometry(cost.vertices, cost.triangles);
    if (!refusal.empty()) return Result<Scene>::failure(std::move(refusal));
    return voxel_mesh_copy(record);
}

}  // namespace tarnwick
