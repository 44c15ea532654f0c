// The sky-visibility field of a scene standing on the presentation floor:
// how much of the sky each point of the floor around it sees, computed on
// the CPU. The scene's triangles are raised into a 128 x 128 height map seen
// along the ground normal, then 32 horizon rays are marched from each cell
// of a 64 x 64 field spanning three times the scene's reach on every side.
// The field is kept while its keys (geometry, placement, up axis, ground
// mode, pose) stay the same.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/wire/request.h"

namespace tarnwick::render {

struct Sky_Cell {
    float occlusion = 0.0f;  // 0 open sky, 1 covered
    float open_x = 0.0f, open_y = 0.0f;  // planar direction of the most open sky
};

struct Sky_Field {
    bool valid = false;
    uint64_t geometry_key = 0;
    uint64_t transform_key = 0;
    bool z_up = false;
    uint32_t ground_mode = 0;
    bool animated = false;
    int32_t anim_clip = 0;
    float anim_time = 0.0f;
    uint64_t pose_hash = 0;
    float origin_x = 0.0f, origin_y = 0.0f;  // planar position of cell (0, 0)'s centre
    float inverse_cell = 0.0f;
    std::array<Sky_Cell, 64 * 64> cells{};
};

// What the field is computed from.
struct Sky_Inputs {
    uint64_t geometry_key = 0;   // geometry id, else scene id
    uint64_t transform_key = 0;  // the placements' hash
    uint32_t ground_mode = 0;    // 2 is the presentation floor
    bool animated = false;
    int32_t anim_clip = 0;
    float anim_time = 0.0f;
    uint64_t pose_hash = 0;
    std::array<float, 3> centre{};          // a point of the ground plane
    std::array<float, 3> normal{0, 1, 0};   // the ground's unit normal
    std::array<float, 6> bounds{};          // min x, y, z, max x, y, z of the scene
    std::span<const float> positions;       // 3 floats a vertex: world space, or as sent when skinned
    std::span<const uint32_t> indices;
    // An animated scene's pose, read only while the field is recomputed:
    // one skin entry a vertex, the skinning palette the forward pass draws
    // with (3 x 4 rows a bone), and the objects' placements that move the
    // skinned positions. Without skin or palette the positions are used
    // as they are.
    std::span<const wire::SkinVertex> skin;
    std::span<const std::array<float, 12>> palette;
    std::span<const wire::ObjectRecord> objects;
    std::span<const wire::PlacementRecord> placements;
    bool switch_on = true;                  // the options' sky_occlusion
};

// The planar frame of a ground normal: t1 = normalise(cross(a0, n)) with
// a0 = +Y unless |n.y| >= 0.9 (then +X), t2 = cross(n, t1).
std::array<std::array<float, 3>, 2> sky_planar_axes(std::array<float, 3> normal);

// Recomputes the field when a key changed; clears it (invalid, all cells 0)
// unless the ground is the presentation floor, the switch is on and there
// are at least 3 indices. An animated scene is skinned on the CPU first
// (sky_skinned_positions) and the height map reaches over the posed
// positions as well as the bounds.
void skyvis_prepare(Sky_Field& field, const Sky_Inputs& inputs, uint32_t processors = 0);

// The pose hash of the actors' clips and times, the skin id and the pose
// revision (64-bit FNV-1a).
uint64_t sky_pose_hash(uint32_t actor_count, const uint32_t* actor_clip, const float* actor_time, uint64_t skin_id,
                       uint32_t pose_revision);

// The positions of an animated scene as its pose puts them: each vertex
// skinned by up to four influences (weight = byte / 255, influences naming
// a bone past the palette dropped), the bind position where the weights
// sum to less than 1/512, then moved by its object's placement.
std::vector<float> sky_skinned_positions(const Sky_Inputs& inputs);

// Raise workers for an index count on a machine (0 = raise on the caller):
// min(processors - 1, triangles / 20000, 12) from 120,000 indices on more
// than 2 processors, when that is above 1.
uint32_t sky_raise_workers(uint64_t index_count, uint32_t processors);

}  // namespace tarnwick::render
