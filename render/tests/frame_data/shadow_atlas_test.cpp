// The shadow atlas on the CPU: faces a light needs, the tile layout and its
// budget, the light choice with its hysteresis, the cache slots, the cell
// budget, the punctual views and the tile-redraw cache.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "frame_data/frame_math.h"
#include "frame_data/shadow_atlas_layout.h"
#include "frame_data/shadow_punctual.h"

namespace tarnwick::render {
namespace {

Frame_Light point_light(float x, float y, float z, int32_t key) {
    Frame_Light l;
    l.type = 2;
    l.not_directional = 1;
    l.casts_shadow = 1;
    l.flag_b1 = 1;
    l.position[0] = x, l.position[1] = y, l.position[2] = z;
    l.color[0] = l.color[1] = l.color[2] = 1;
    l.intensity = 10;
    l.falloff = 1;
    l.stable_key = key;
    return l;
}

Frame_Light spot_light(float cone, float dx, float dy, float dz) {
    Frame_Light l = point_light(0, 3, 0, 77);
    l.type = 3;
    l.cone_outer = cone;
    l.direction[0] = dx, l.direction[1] = dy, l.direction[2] = dz;
    return l;
}

// The rig (three directional lights) then `extra`.
std::vector<Frame_Light> light_list(std::initializer_list<Frame_Light> extra) {
    std::vector<Frame_Light> l(3);
    for (int i = 0; i < 3; ++i) l[size_t(i)].stable_key = i;
    l.insert(l.end(), extra);
    return l;
}

TEST(LightShadowFaces, ByKindConeAndSwitch) {
    struct Case {
        Frame_Light light;
        bool all;
        uint32_t mask;
    };
    Frame_Light directional = point_light(0, 0, 0, 1);
    directional.type = 1;
    Frame_Light zero_dir = spot_light(1.2f, 0, 0, 0);
    Frame_Light nan_cone = spot_light(NAN, 0, -1, 0);
    const Case cases[] = {
        {point_light(0, 0, 0, 1), false, 63},
        {directional, false, 0},
        {spot_light(1.05f, 0, -1, 0), false, 1},    // narrow: its own frustum
        {spot_light(1.05f, 0, -1, 0), true, 1},
        {spot_light(1.06f, 0, -1, 0), true, 63},    // "all"
        {zero_dir, false, 63},
        {nan_cone, false, 63},
        // Straight down, a cone of 1.06 with radius 0: w = 1.06 + 0.955 +
        // 0.047 = 2.06 rad, cos = -0.47: -Y (1) and the four sides (0) but
        // not +Y (-1).
        {spot_light(1.06f, 0, -1, 0), false, 0b111011},
    };
    for (const Case& c : cases) EXPECT_EQ(light_shadow_faces(c.light, c.all), c.mask) << c.light.cone_outer;
    // Any positive radius widens by a quarter turn: all six for this cone.
    Frame_Light wide = spot_light(1.06f, 0, -1, 0);
    wide.radius = 0.5f;
    EXPECT_EQ(light_shadow_faces(wide, false), 63u);
}

TEST(AtlasTiles, MortonUnits) {
    struct Case {
        uint32_t unit, x, y;
    };
    for (const Case c : {Case{0, 0, 0}, Case{1, 64, 0}, Case{2, 0, 64}, Case{3, 64, 64}, Case{4, 128, 0},
                         Case{16, 256, 0}, Case{32, 0, 256}, Case{63, 448, 448}}) {
        const Face_Tile t = tile_of_unit(c.unit, 64);
        EXPECT_EQ(t.x, c.x) << c.unit;
        EXPECT_EQ(t.y, c.y) << c.unit;
    }
}

// Tiles of one table never overlap and stay inside an atlas of `cells`.
void expect_disjoint(const Shadow_Face_Table& t, uint32_t cells) {
    const Atlas_Size size = atlas_size_for(cells);
    std::vector<Face_Tile> tiles;
    for (const Shadow_Face_Entry& e : t.entries)
        for (uint32_t f = 0; f < 6; ++f)
            if (e.face_mask & (1 << f)) tiles.push_back(e.tiles[f]);
    for (size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_LE(tiles[i].x + tiles[i].size, size.width);
        EXPECT_LE(tiles[i].y + tiles[i].size, size.height);
        for (size_t j = i + 1; j < tiles.size(); ++j) {
            const bool apart = tiles[i].x + tiles[i].size <= tiles[j].x || tiles[j].x + tiles[j].size <= tiles[i].x ||
                               tiles[i].y + tiles[i].size <= tiles[j].y || tiles[j].y + tiles[j].size <= tiles[i].y;
            EXPECT_TRUE(apart) << i << " " << j;
        }
    }
}

TEST(AtlasTiles, BudgetHalvesTheLargestLaterEntryFirst) {
    // Sixteen narrow spots and the key spot: 17 faces of 1024 for 64 cells
    // (16 faces' worth): the last entry halves first.
    std::vector<Frame_Light> lights = light_list({});
    lights[0] = spot_light(0.5f, 0, -1, 0);
    std::vector<int32_t> chosen;
    for (int i = 0; i < 16; ++i) {
        lights.push_back(spot_light(0.5f, 0, -1, 0));
        chosen.push_back(int32_t(lights.size() - 1));
    }
    const Shadow_Face_Table t = atlas_assign_tiles(true, 1, chosen, lights, 64, nullptr, false);
    // 17 faces of 1024 exceed 16 faces' worth by one: entry 16 halves, and
    // as that is still too much, the next later entry of 1024 (15).
    EXPECT_EQ(t.entries[0].tiles[0].size, 1024u);
    EXPECT_EQ(t.entries[14].tiles[0].size, 1024u);
    EXPECT_EQ(t.entries[15].tiles[0].size, 512u);
    EXPECT_EQ(t.entries[16].tiles[0].size, 512u);
    expect_disjoint(t, 64);

    // Two cells: a point light's six faces shrink to 256.
    std::vector<Frame_Light> one = light_list({point_light(0, 1, 0, 9)});
    const std::vector<int32_t> three = {3};
    const Shadow_Face_Table p = atlas_assign_tiles(false, 0, three, one, 2, nullptr, false);
    EXPECT_EQ(p.entries[0].light, -1);
    EXPECT_EQ(p.entries[1].light, 3);
    EXPECT_EQ(p.entries[1].face_mask, 63);
    for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(p.entries[1].tiles[f].size, 256u);
    expect_disjoint(p, 2);
    // Indices 0, out of range and of lights needing no face stay empty.
    const std::vector<int32_t> bad = {0, 99, 1};
    const Shadow_Face_Table b = atlas_assign_tiles(false, 0, bad, one, 2, nullptr, false);
    for (const Shadow_Face_Entry& e : b.entries) EXPECT_EQ(e.light, -1);
}

TEST(AtlasTiles, EntriesBelow64AreDroppedAndKeptTilesStay) {
    // Sixteen point lights in one cell's budget: everyone halves down to 64
    // and the later entries are dropped once that is not enough.
    std::vector<Frame_Light> lights = light_list({});
    std::vector<int32_t> chosen;
    for (int i = 0; i < 16; ++i) {
        lights.push_back(point_light(float(i), 1, 0, 100 + i));
        chosen.push_back(int32_t(lights.size() - 1));
    }
    const Shadow_Face_Table t = atlas_assign_tiles(false, 0, chosen, lights, 1, nullptr, false);
    uint64_t area = 0;
    int dropped = 0;
    for (uint32_t e = 1; e < 17; ++e) {
        if (t.entries[e].light < 0) {
            ++dropped;
            continue;
        }
        for (uint32_t f = 0; f < 6; ++f) area += uint64_t(t.entries[e].tiles[f].size) * t.entries[e].tiles[f].size;
    }
    EXPECT_GT(dropped, 0);
    EXPECT_LE(area, 512u * 512);
    expect_disjoint(t, 2);

    // A layout made again from its own table keeps every tile.
    std::vector<Frame_Light> few = light_list({point_light(0, 1, 0, 5), point_light(2, 1, 0, 6)});
    const std::vector<int32_t> two = {3, 4};
    const Shadow_Face_Table first = atlas_assign_tiles(false, 0, two, few, 16, nullptr, false);
    // Swap the slots: the tiles follow the lights, not the slots.
    const std::vector<int32_t> swapped = {4, 3};
    const Shadow_Face_Table second = atlas_assign_tiles(false, 0, swapped, few, 16, &first, false);
    EXPECT_EQ(second.entries[2].light, 3);
    for (uint32_t f = 0; f < 6; ++f) {
        EXPECT_EQ(second.entries[2].tiles[f].x, first.entries[1].tiles[f].x);
        EXPECT_EQ(second.entries[2].tiles[f].y, first.entries[1].tiles[f].y);
    }
    EXPECT_EQ(second.entries[1].tiles[3].x, first.entries[2].tiles[3].x);
    EXPECT_EQ(second.entries[1].tiles[3].y, first.entries[2].tiles[3].y);
    expect_disjoint(second, 16);
    // A previous tile not aligned to its size is placed anew.
    Shadow_Face_Table odd = first;
    odd.entries[2].tiles[0].x += 64;
    const Shadow_Face_Table third = atlas_assign_tiles(false, 0, two, few, 16, &odd, false);
    EXPECT_NE(third.entries[2].tiles[0].x, odd.entries[2].tiles[0].x);
    EXPECT_EQ(third.entries[2].tiles[0].x % third.entries[2].tiles[0].size, 0u);
    expect_disjoint(third, 16);
}

TEST(AtlasChoice, HysteresisKeepsTheChosenUntilANewcomerIsClearlyBetter) {
    std::vector<Frame_Light> lights = light_list({point_light(0, 1, 0, 10), point_light(1, 1, 0, 11)});
    Kept_Light_Choice before;
    before.keys[0] = 10;
    before.weights[0] = 1.0f;
    before.count = 1;
    std::array<int32_t, 16> chosen{};
    std::array<float, 16> kept{};
    // Capacity 1: the newcomer weighs 1.2 against the chosen light's 1.0
    // (ranked 1.25): the chosen one stays.
    const Weighed_Light close[] = {{3, 1.0f}, {4, 1.2f}};
    ASSERT_EQ(choose_shadowed_lights(before, lights, close, 1, chosen, kept), 1u);
    EXPECT_EQ(chosen[0], 3);
    // 1.3 beats 1.25.
    const Weighed_Light clear[] = {{3, 1.0f}, {4, 1.3f}};
    ASSERT_EQ(choose_shadowed_lights(before, lights, clear, 1, chosen, kept), 1u);
    EXPECT_EQ(chosen[0], 4);
    // Kept weights: a light chosen before keeps min(1.25 w, p), or w / 1.25
    // when it grew past 1.25 p.
    Kept_Light_Choice both;
    both.keys = {10, 11};
    both.weights = {2.0f, 1.0f};
    both.count = 2;
    const Weighed_Light grown[] = {{3, 1.0f}, {4, 2.0f}};
    ASSERT_EQ(choose_shadowed_lights(both, lights, grown, 16, chosen, kept), 2u);
    EXPECT_EQ(chosen[0], 4);  // kept 2 / 1.25 = 1.6 against min(1.25, 2) = 1.25
    EXPECT_FLOAT_EQ(kept[0], 1.6f);
    EXPECT_FLOAT_EQ(kept[1], 1.25f);
    // Capacity 0 chooses none.
    EXPECT_EQ(choose_shadowed_lights(both, lights, grown, 0, chosen, kept), 0u);
}

TEST(AtlasCache, SlotsPerSceneAndSizeLeastRecentlyUsedGoes) {
    Face_Table_Cache cache;
    EXPECT_EQ(face_table_slot_for(cache, 1, 100, 100), 0u);
    EXPECT_EQ(face_table_slot_for(cache, 1, 200, 100), 1u);
    EXPECT_EQ(face_table_slot_for(cache, 2, 100, 100), 2u);
    EXPECT_EQ(face_table_slot_for(cache, 3, 100, 100), 3u);
    cache.slots[0].valid = true;
    EXPECT_EQ(face_table_slot_for(cache, 1, 100, 100), 0u);  // reused, renewed
    EXPECT_TRUE(cache.slots[0].valid);
    // A fifth pair evicts slot 1, now the least recently used.
    EXPECT_EQ(face_table_slot_for(cache, 4, 100, 100), 1u);
    EXPECT_EQ(cache.slots[1].scene_key, 4u);
    EXPECT_FALSE(cache.slots[1].valid);

    // Remapping follows stable keys into this frame's list.
    Face_Table_Slot s;
    s.table.entries[1].light = 5;
    s.table.entries[1].face_mask = 1;
    s.entry_keys[1] = 11;
    s.table.entries[2].light = 6;
    s.entry_keys[2] = 99;
    const std::vector<Frame_Light> lights = light_list({point_light(0, 1, 0, 10), point_light(1, 1, 0, 11)});
    const Shadow_Face_Table t = remapped_table(s, lights);
    EXPECT_EQ(t.entries[1].light, 4);
    EXPECT_EQ(t.entries[2].light, -1);
    EXPECT_EQ(t.entries[0].light, -1);
}

TEST(AtlasCells, BudgetTable) {
    constexpr uint64_t mib = 1ull << 20;
    struct Case {
        uint64_t budget;
        uint32_t cells;
    };
    for (const Case c : {Case{8192 * mib, 64}, Case{1024 * mib, 64}, Case{512 * mib, 32}, Case{256 * mib, 16},
                         Case{160 * mib, 4}, Case{150 * mib, 2}, Case{0, 2}})
        EXPECT_EQ(atlas_cells_allowed(c.budget), c.cells) << c.budget / mib;
    struct Size {
        uint32_t asked, cells, width, height;
    };
    for (const Size s : {Size{2, 2, 1024, 512}, Size{3, 2, 1024, 512}, Size{4, 4, 1024, 1024},
                         Size{8, 8, 2048, 1024}, Size{16, 16, 2048, 2048}, Size{48, 32, 4096, 2048},
                         Size{64, 64, 4096, 4096}, Size{1000, 64, 4096, 4096}}) {
        const Atlas_Size a = atlas_size_for(s.asked);
        EXPECT_EQ(a.cells, s.cells) << s.asked;
        EXPECT_EQ(a.width, s.width) << s.asked;
        EXPECT_EQ(a.height, s.height) << s.asked;
    }
}

TEST(PunctualViews, SlotsPublishOnlyChanges) {
    std::vector<Frame_Light> lights = light_list({point_light(0, 1, 0, 10), point_light(1, 1, 0, 11)});
    Shadow_Face_Table t;
    t.entries[1].light = 4;
    t.entries[1].face_mask = 63;
    std::array<uint32_t, 8> changed{};
    // Only light 4 changes (entry 1 is slot 2); the others stay at -1.
    EXPECT_EQ(publish_shadow_slots(t, lights, changed), 1u);
    EXPECT_EQ(lights[4].shadow_slot, 2);
    EXPECT_EQ(publish_shadow_slots(t, lights, changed), 0u);
    t.entries[1].light = -1;
    EXPECT_EQ(publish_shadow_slots(t, lights, changed), 1u);
    EXPECT_EQ(changed[0], 4u);
    EXPECT_EQ(lights[4].shadow_slot, -1);
}

Vec3 project(const float* m, Vec3 p, float& w) {
    Mat4 mm;
    std::copy(m, m + 16, mm.m);
    const Vec4 v = mat4_apply(mm, {p.x, p.y, p.z, 1});
    w = v.w;
    return {v.x / v.w, v.y / v.w, v.z / v.w};
}

TEST(PunctualViews, SpotAndCubeViewsSeeWhatTheLightShinesOn) {
    // A narrow spot at (0, 3, 0) pointing down over a box on the floor.
    std::vector<Frame_Light> lights = light_list({spot_light(0.6f, 0, -1, 0)});
    lights[3].range = 10;
    lights[3].falloff = 0;
    Shadow_Face_Table faces;
    faces.entries[1].light = 3;
    faces.entries[1].face_mask = 1;
    faces.entries[1].tiles[0] = {512, 0, 512};
    Punctual_Frame f;
    f.scene_box = {-1, 0, -1, 1, 1, 1};
    f.atlas_width = 1024;
    f.atlas_height = 512;
    const Light_Shadow_Table t = light_shadow_table(faces, lights, f);
    EXPECT_EQ(t.sample_rows[1][3], 1.0f);  // one face, not a cube
    EXPECT_FLOAT_EQ(t.face_rects[1][0][0], 0.5f);
    EXPECT_FLOAT_EQ(t.face_rects[1][0][2], 0.5f);
    EXPECT_FLOAT_EQ(t.face_rects[1][0][3], 1.0f);
    EXPECT_EQ(t.slots[1].stable_key, 77);
    EXPECT_EQ(t.slots[1].face_mask, 1);
    float w;
    const Vec3 below = project(t.face_matrices[1][0], {0, 0.5f, 0}, w);
    EXPECT_GT(w, 0);
    EXPECT_NEAR(below.x, 0, 1e-4);
    EXPECT_NEAR(below.y, 0, 1e-4);
    EXPECT_GT(below.z, 0);
    EXPECT_LT(below.z, 1);
    // Nearer the light is smaller depth.
    EXPECT_LT(project(t.face_matrices[1][0], {0, 1.0f, 0}, w).z, below.z);
    // The scene's far distance |p - c| + r = 2.5 + 1.5 is below the range
    // of 10, so it is the far plane (x 1.05); the shadows of the top
    // corners land within it.
    EXPECT_NEAR(t.slope_rows[1][0], 4.0f * 1.05f, 1e-3);

    // A point light: six cube faces, flags 63 + 64, each face's centre
    // direction projects to the face's centre.
    std::vector<Frame_Light> pl = light_list({point_light(0, 3, 0, 5)});
    Shadow_Face_Table cube;
    cube.entries[2].light = 3;
    cube.entries[2].face_mask = 63;
    for (uint32_t face = 0; face < 6; ++face) cube.entries[2].tiles[face] = tile_of_unit(face * 16, 256);
    const Light_Shadow_Table c = light_shadow_table(cube, pl, f);
    EXPECT_EQ(c.sample_rows[2][3], 127.0f);
    const Vec3 dirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (uint32_t face = 0; face < 6; ++face) {
        const Vec3 p{dirs[face].x, 3 + dirs[face].y, dirs[face].z};
        const Vec3 q = project(c.face_matrices[2][face], p, w);
        EXPECT_NEAR(q.x, 0, 1e-4) << face;
        EXPECT_NEAR(q.y, 0, 1e-4) << face;
        EXPECT_GT(w, 0) << face;
    }
    // Entry 1-16 points are jittered on the emitter, entry 0 not without the
    // frame's jitter.
    pl[3].radius = 0.25f;
    pl[0] = pl[3];
    Shadow_Face_Table both = cube;
    both.entries[0] = cube.entries[2];
    const Light_Shadow_Table j = light_shadow_table(both, pl, f);
    EXPECT_FLOAT_EQ(j.sample_rows[0][1], 3.0f);
    const float dx = j.sample_rows[2][0], dy = j.sample_rows[2][1] - 3, dz = j.sample_rows[2][2];
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 0.25f, 1e-4);
    EXPECT_FLOAT_EQ(j.key_sample[1], 3.0f);
    EXPECT_FLOAT_EQ(j.key_sample[3], 1.0f);
}

TEST(PunctualViews, NearFarAndSingularInputs) {
    // Above the ground the far plane stretches to where the shadow lands,
    // at most eight scene radii beyond the caster.
    std::vector<Frame_Light> lights = light_list({point_light(0, 1.2f, 0, 5)});
    Shadow_Face_Table faces;
    faces.entries[1].light = 3;
    faces.entries[1].face_mask = 63;
    for (uint32_t face = 0; face < 6; ++face) faces.entries[1].tiles[face] = tile_of_unit(face * 16, 256);
    Punctual_Frame f;
    f.scene_box = {-1, 0.5f, -1, 1, 1, 1};
    f.ground = 0;
    const Light_Shadow_Table t = light_shadow_table(faces, lights, f);
    const float r = 0.5f * std::sqrt(4 + 0.25f + 4);
    const float plain = std::sqrt(0.45f * 0.45f) + r;
    EXPECT_GT(t.slope_rows[1][0], plain * 1.05f);
    EXPECT_LE(t.slots[1].near, 0.01f);
    EXPECT_GE(t.slots[1].far, 2 * t.slots[1].near);
    // A light below the ground keeps |p - c| + r.
    lights[3].position[1] = -0.5f;
    const Light_Shadow_Table below = light_shadow_table(faces, lights, f);
    EXPECT_NEAR(below.slope_rows[1][0], (std::sqrt(1.25f * 1.25f) + r) * 1.05f, 1e-3);
    // A NaN position or an empty scene never puts NaN into a view.
    lights[3].position[0] = NAN;
    const Light_Shadow_Table nan = light_shadow_table(faces, lights, f);
    EXPECT_EQ(nan.sample_rows[1][3], 0.0f);
    for (float v : nan.face_matrices[1][0]) EXPECT_EQ(v, 0.0f);
    lights[3].position[0] = 0;
    f.scene_box = {1, 1, 1, -1, -1, -1};
    const Light_Shadow_Table empty = light_shadow_table(faces, lights, f);
    for (uint32_t face = 0; face < 6; ++face)
        for (float v : empty.face_matrices[1][face]) EXPECT_TRUE(std::isfinite(v));
}

Face_Key face_key(uint32_t x, uint32_t y, uint32_t size) {
    Face_Key k;
    k.x = x, k.y = y, k.size = size;
    k.slot.far = 5;
    k.slot.sample_point[1] = 3;
    k.scene[0] = 1;
    return k;
}

TEST(TileCache, MatchingOverlapEvictionAndPruning) {
    Face_Key a = face_key(0, 0, 256), b = a;
    EXPECT_TRUE(face_key_matches(a, b));
    b.slot.near = NAN;
    a.slot.near = NAN;
    EXPECT_FALSE(face_key_matches(a, b));  // a NaN never matches

    Tile_Cache cache;
    tile_cache_insert(cache, face_key(0, 0, 256));
    tile_cache_insert(cache, face_key(256, 0, 256));
    tile_cache_insert(cache, face_key(128, 128, 64));  // overlaps the first
    ASSERT_EQ(cache.count, 2u);
    EXPECT_EQ(cache.entries[0].x, 256u);
    // The 205th face drops the oldest.
    Tile_Cache full;
    for (uint32_t i = 0; i < 205; ++i) tile_cache_insert(full, face_key(i * 64, 0, 64));
    EXPECT_EQ(full.count, 204u);
    EXPECT_EQ(full.entries[0].x, 64u);

    // Pruning: a new generation empties; unchanged scenes keep everything;
    // moving something near the light drops the face, far away keeps it.
    Scene_Identity id;
    id.geometry_id = 1;
    id.draw_bounds = {-1, 0, -1, 1, 1, 1};
    id.running_box = {1, 1, 1, -1, -1, -1};
    tile_cache_prune(cache, 7, id);
    EXPECT_EQ(cache.count, 0u);
    tile_cache_insert(cache, face_key(0, 0, 256));
    tile_cache_prune(cache, 7, id);
    EXPECT_EQ(cache.count, 1u);
    id.placement_hash = 9;
    id.running_box = {50, 50, 50, 51, 51, 51};
    tile_cache_prune(cache, 7, id);
    ASSERT_EQ(cache.count, 1u);
    EXPECT_EQ(cache.entries[0].scene[3], 9u);
    id.placement_hash = 10;
    id.running_box = {0, 0, 0, 1, 1, 1};
    tile_cache_prune(cache, 7, id);
    EXPECT_EQ(cache.count, 0u);
    // Another geometry's faces stay as they are; a material change drops.
    Face_Key other = face_key(0, 0, 64);
    other.scene[0] = 2;
    tile_cache_insert(cache, other);
    Face_Key mine = face_key(64, 0, 64);
    mine.scene[1] = 3;
    tile_cache_insert(cache, mine);
    tile_cache_prune(cache, 7, id);
    ASSERT_EQ(cache.count, 1u);
    EXPECT_EQ(cache.entries[0].scene[0], 2u);
}

}  // namespace
}  // namespace tarnwick::render
