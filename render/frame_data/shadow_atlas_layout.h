// The shadow atlas's layout on the CPU: the shadow-face table (which lights
// own which square tiles of the atlas), which faces of a cube a light needs,
// the tile layout, the choice of the lights that get tiles with its
// hysteresis, the per-scene cache slots of the choice, and how many cells
// the memory budget allows.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "frame_data/frame_lights.h"

namespace tarnwick::render {

inline constexpr uint32_t shadow_slot_count = 17;   // entry 0 the key light's, 1-16 the others
inline constexpr uint32_t atlas_face_limit = 102;   // 17 slots x 6 cube faces
inline constexpr uint32_t tile_cache_capacity = 204;

struct Face_Tile {
    uint32_t x = 0, y = 0, size = 0;
};

struct Shadow_Face_Entry {
    int32_t light = -1;  // index into the frame light list, -1 empty
    std::array<Face_Tile, 6> tiles{};  // +X, -X, +Y, -Y, +Z, -Z
    int32_t face_mask = 0;
};
static_assert(sizeof(Shadow_Face_Entry) == 80);

struct Shadow_Face_Table {
    std::array<Shadow_Face_Entry, shadow_slot_count> entries{};
};
static_assert(sizeof(Shadow_Face_Table) == 1360);

// The cube faces a light's shadow needs (bit 0 +X ... bit 5 -Z): 63 for a
// point light, 1 for a spot of at most 1.05 rad, for wider spots the faces
// its widened cone reaches (63 with `all_spot_faces`); 0 for other lights.
uint32_t light_shadow_faces(const Frame_Light& light, bool all_spot_faces);

// Unit m of the atlas's Morton-ordered 64-texel grid as a tile of `size`.
Face_Tile tile_of_unit(uint32_t unit, uint32_t size);

// The face table for the key light (entry 0 when `key` and `key_mask`) and
// up to 16 chosen lights in slot order: every face of an entry 1024 texels,
// the largest halved (the later entry on a tie) until all fit the atlas's
// cells, an entry shrinking below 64 dropped; tiles kept where the previous
// table had them when they still fit, otherwise laid out afresh.
Shadow_Face_Table atlas_assign_tiles(bool key, uint32_t key_mask, std::span<const int32_t> chosen,
                                     std::span<const Frame_Light> lights, uint32_t cells,
                                     const Shadow_Face_Table* previous, bool all_spot_faces);

// The light choice a cache slot keeps: stable keys and kept weights in slot
// order.
struct Kept_Light_Choice {
    std::array<int32_t, 16> keys{};
    std::array<float, 16> weights{};
    int64_t count = 0;
};

// Previous frames' face tables, one per (scene, request size).
struct Face_Table_Slot {
    uint64_t scene_key = 0;
    uint32_t width = 0, height = 0;
    uint64_t stamp = 0;  // 0 empty
    Kept_Light_Choice choice;
    Shadow_Face_Table table;
    std::array<int32_t, shadow_slot_count> entry_keys{};  // stable key of each entry's light, 0 empty
    bool valid = false;
};

struct Face_Table_Cache {
    std::array<Face_Table_Slot, 4> slots{};
    uint64_t stamp_counter = 0;
};

// The slot for (scene key, width, height): the matching one with its stamp
// renewed, else the least recently used one emptied and taken.
uint32_t face_table_slot_for(Face_Table_Cache& cache, uint64_t scene_key, uint32_t width, uint32_t height);

// A slot's table with every entry's light found again by stable key in this
// frame's list (-1 when it is gone).
Shadow_Face_Table remapped_table(const Face_Table_Slot& slot, std::span<const Frame_Light> lights);

// One candidate's on-screen weight (light_screen_weight), by light index.
struct Weighed_Light {
    int32_t index = 0;
    float weight = 0;
};

// Up to `capacity` (at most 16) lights from `weighed` (in light order, every
// weight above 0): a light chosen last time ranks at 1.25 x its weight, and
// the chosen are ordered by their kept weights. Returns the light indices in
// slot order and fills the kept weights beside them.
uint32_t choose_shadowed_lights(const Kept_Light_Choice& previous, std::span<const Frame_Light> lights,
                                std::span<const Weighed_Light> weighed, uint32_t capacity,
                                std::array<int32_t, 16>& chosen, std::array<float, 16>& kept_weights);

// Atlas cells a VRAM budget allows: a quarter of it, at most 256 MiB, less
// 32 MiB per 256 MiB of budget (1 to 4), in 2 MiB cells, a power of two
// 2..64.
uint32_t atlas_cells_allowed(uint64_t vram_budget);

// Atlas image size for a cell count (taken down to a power of two, 2..64):
// 512 x 2^ceil(k/2) by 512 x 2^floor(k/2).
struct Atlas_Size {
    uint32_t cells = 0, width = 0, height = 0;
};
Atlas_Size atlas_size_for(uint32_t cells);

}  // namespace tarnwick::render
