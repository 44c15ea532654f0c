// Point and spot light shadow views on the CPU: the light shadow table (per
// slot the sample point, planes, bias scales, face matrices and rectangles
// that the shaders and the tile redraw read), the lights' slot numbers, and
// the per-face keys of the tile-redraw cache with its pruning.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "frame_data/frame_lights.h"
#include "frame_data/shadow_atlas_layout.h"
#include "tarnwick/base/vec.h"

namespace tarnwick::render {

// The 56-byte description of one slot's light as it was drawn.
struct Shadow_Slot_Record {
    int32_t stable_key = 0;
    int32_t face_mask = 0;
    uint32_t sample_index = 0;  // 0 unless the point was jittered
    float sample_point[3] = {};
    float direction[3] = {};
    float radius = 0;
    float cone_outer = 0;
    float near = 0, far = 0;
    uint32_t source_is_2 = 0;
};
static_assert(sizeof(Shadow_Slot_Record) == 56);
static_assert(offsetof(Shadow_Slot_Record, sample_point) == 12);
static_assert(offsetof(Shadow_Slot_Record, far) == 48);

// The 9708-byte table; parts of it are copied verbatim into the frame
// constants that the shaders read.
struct Light_Shadow_Table {
    float key_sample[4] = {};        // x, y, z, 1 (zero when not computed)
    float key_radius[4] = {};
    float sample_rows[shadow_slot_count][4] = {};  // point, flags (face mask + 64 for cube faces)
    float slope_rows[shadow_slot_count][4] = {};   // far, 1.5 slope, 0.25 slope, radius / (slope x width)
    float face_matrices[shadow_slot_count][6][16] = {};
    float face_rects[shadow_slot_count][6][4] = {};  // x / W, y / H, size / W, size / H
    uint8_t source_is_2[shadow_slot_count] = {};
    uint8_t zero[3] = {};
    Shadow_Slot_Record slots[shadow_slot_count] = {};
};
static_assert(sizeof(Light_Shadow_Table) == 9708);
static_assert(offsetof(Light_Shadow_Table, sample_rows) == 32);
static_assert(offsetof(Light_Shadow_Table, slope_rows) == 304);
static_assert(offsetof(Light_Shadow_Table, face_matrices) == 576);
static_assert(offsetof(Light_Shadow_Table, face_rects) == 7104);
static_assert(offsetof(Light_Shadow_Table, source_is_2) == 8736);
static_assert(offsetof(Light_Shadow_Table, slots) == 8756);

// A point on the light's emitter for sample `n` in sequence dimension `d`
// (a disc facing a spot's direction, a sphere otherwise); the position
// without `jitter` or without a radius.
Vec3 light_sample_point(const Frame_Light& light, int32_t n, bool jitter, uint32_t d);

// What the table reads of the frame besides the lights.
struct Punctual_Frame {
    std::array<float, 6> scene_box{};  // union of the scene's source and draw bounds
    float ground = 0;                  // floor height + lowest point of the source bounds
    bool z_up = false;
    int32_t sample_index = 0;
    bool jitter = false;               // bit 3 of heavy_effects and bit 1 of accum_flags
    uint32_t atlas_width = 0, atlas_height = 0;
};

// The slot table of the frame: sample points, planes, bias scales, one
// view-projection and rectangle per face of every entry of `faces`.
Light_Shadow_Table light_shadow_table(const Shadow_Face_Table& faces, std::span<const Frame_Light> lights,
                                      const Punctual_Frame& frame);

// Slot numbers for the lights (entry k + 1 of the table, -1 none), lights
// 1..count-1; light 0 is never touched. Returns the indices whose slot
// changed.
uint32_t publish_shadow_slots(const Shadow_Face_Table& faces, std::span<Frame_Light> lights,
                              std::span<uint32_t> changed);

// The first 128 bytes of a face key: what the tile-redraw cache compares.
struct Face_Key {
    Shadow_Slot_Record slot;
    uint32_t face = 0;
    uint32_t x = 0, y = 0, size = 0;
    uint64_t scene[4] = {};  // geometry id, material hash, pose key, placement hash
    float bounds[6] = {};    // draw bounds it was drawn with
};
static_assert(sizeof(Face_Key) == 128);

// Integer fields equal and float fields comparing equal (a NaN never
// matches).
bool face_key_matches(const Face_Key& a, const Face_Key& b);

struct Tile_Cache {
    std::array<Face_Key, tile_cache_capacity> entries{};
    uint32_t count = 0;
    uint64_t generation = 0;
};

// After drawing `key`: every cached face overlapping its rectangle goes,
// the oldest goes when the cache is full, `key` is appended.
void tile_cache_insert(Tile_Cache& cache, const Face_Key& key);

// What the scene looks like now, for pruning.
struct Scene_Identity {
    uint64_t geometry_id = 0, material_hash = 0, pose_key = 0, placement_hash = 0;
    std::array<float, 6> draw_bounds{};
    std::array<float, 6> running_box{};  // boxes the objects occupied since the last prune
};

// Drops the cached faces a change of the scene may have touched (a new
// atlas generation drops everything) and refreshes the identity of the kept
// ones of the same geometry.
void tile_cache_prune(Tile_Cache& cache, uint64_t atlas_generation, const Scene_Identity& scene);

}  // namespace tarnwick::render
