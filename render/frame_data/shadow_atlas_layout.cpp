/*
 * Decides which lights get shadows, how large their tiles are and where these sit in the atlas.
 * choose_shadowed_lights ranks the lights with a bias towards the former choice, and
 * atlas_assign_tiles turns its list into a table of faces, sizes and positions that fit the cell
 * count. To keep tiles in place between frames, remapped_table first translates a cached table to
 * the current light indices, and the result is passed in as the previous table. Positions are
 * counted in 64-texel units along a Z-order curve, which makes an aligned run of units a square
 * tile.
 */
#include "frame_data/shadow_atlas_layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace tarnwick::render {
namespace {

constexpr uint32_t unit_texels = 64;

// Gathers the even-numbered bits into the low half, the reverse of spread_bits: 13 (binary 1101)
// has bits 0 and 2 set there and gives 3.
uint32_t compact_bits(uint32_t v) {
    v &= 0x55555555u;
    v = (v | (v >> 1)) & 0x33333333u;
    v = (v | (v >> 2)) & 0x0F0F0F0Fu;
    v = (v | (v >> 4)) & 0x00FF00FFu;
    v = (v | (v >> 8)) & 0x0000FFFFu;
    return v;
}

uint32_t spread_bits(uint32_t v) {
    v &= 0x0000FFFFu;
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

uint32_t power_of_two_at_most(uint32_t v) { return v == 0 ? 0 : std::bit_floor(v); }

struct Face_Item {
    uint32_t entry, face, size;
};

}  // namespace

// Returns a bit mask of cube faces: 63 is all six, and a narrow cone uses the single face 0. For a
// wide cone, a face counts when its axis lies within w of the light's direction. With radius 0, an
// outer angle of 1.2 and direction +z, w is about 2.20 and its cosine about -0.59, so just -z
// fails and the mask is 31.
uint32_t light_shadow_faces(const Frame_Light& light, bool all_spot_faces) {
    if (light.type == 2) return 63;
    if (light.type != 3) return 0;
    const float c = light.cone_outer;
    if (c <= 1.05f) return 1;
    if (all_spot_faces) return 63;
    const float dl = std::sqrt(light.direction[0] * light.direction[0] + light.direction[1] * light.direction[1] +
                               light.direction[2] * light.direction[2]);
    // Without a usable direction or angle no face can be ruled out, so all six are kept.
    if (!(dl > 0.0f) || std::isnan(c)) return 63;
    const float d[3] = {light.direction[0] / dl, light.direction[1] / dl, light.direction[2] / dl};
    const float m = light.radius > 0.0f ? std::min(light.radius / 2.0f, 0.01f) : 0.01f;
    const float w = std::min(std::numbers::pi_v<float>,
                             c + 0.9553166f + std::asin(std::clamp(light.radius / m, 0.0f, 1.0f)) + 0.046875f);
    const float t = std::cos(w);
    uint32_t mask = 0;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        if (d[axis] >= t) mask |= 1u << (2 * axis);
        if (-d[axis] >= t) mask |= 1u << (2 * axis + 1);
    }
    return mask;
}

// The even bits of the unit give x and the odd bits y, so unit 13 lies at (192, 128). A tile of n
// units has to start at a multiple of n to cover a square.
Face_Tile tile_of_unit(uint32_t unit, uint32_t size) {
    return {compact_bits(unit) * unit_texels, compact_bits(unit >> 1) * unit_texels, size};
}

Shadow_Face_Table atlas_assign_tiles(bool key, uint32_t key_mask, std::span<const int32_t> chosen,
                                     std::span<const Frame_Light> lights, uint32_t cells,
                                     const Shadow_Face_Table* previous, bool all_spot_faces) {
    Shadow_Face_Table table;
    std::array<uint32_t, shadow_slot_count> size{};
    if (key && key_mask != 0) table.entries[0] = {0, {}, int32_t(key_mask & 63u)};
    for (size_t i = 0; i < chosen.size() && i < 16; ++i) {
        const int32_t index = chosen[i];
        // Light 0 belongs to entry 0, so the chosen list takes indices from 1 up. A skipped index
        // leaves its entry empty and the later ones do not move up.
        if (index <= 0 || size_t(index) >= lights.size()) continue;
        const uint32_t mask = light_shadow_faces(lights[size_t(index)], all_spot_faces);
        if (mask != 0) table.entries[i + 1] = {index, {}, int32_t(mask)};
    }
    auto faces_of = [&](uint32_t e) { return uint64_t(std::popcount(uint32_t(table.entries[e].face_mask))); };
    uint64_t area = 0;
    for (uint32_t e = 0; e < shadow_slot_count; ++e)
        if (table.entries[e].light >= 0 && table.entries[e].face_mask != 0) {
            size[e] = 1024;
            area += faces_of(e) * 1024ull * 1024ull;
        }
    // A power of two keeps the Z-order range a full rectangle. One cell is 512 × 512 texels, or 64
    // units, which is where the unit count below comes from.
    const uint32_t f = power_of_two_at_most(std::min(cells, 64u));
    const uint64_t budget = uint64_t(f) * 512ull * 512ull;
    while (area > budget) {
        uint32_t largest = 0;
        bool any = false;
        // Halves the largest entry until the total fits; >= picks the last of equals, so entry 0
        // gives way last. With 8 cells the budget is 2,097,152 texels: six faces at 1024 need
        // 6,291,456, and at 512 they need 1,572,864 and fit.
        for (uint32_t e = 0; e < shadow_slot_count; ++e)
            if (size[e] != 0 && (!any || size[e] >= size[largest])) largest = e, any = true;
        if (!any) break;
        area -= faces_of(largest) * uint64_t(size[largest]) * size[largest];
        // 64 texels is one unit, the smallest tile, so an entry that still does not fit is dropped
        // whole.
        if (size[largest] <= 64) {
            size[largest] = 0;
            table.entries[largest] = Shadow_Face_Entry{};
        } else {
            size[largest] /= 2;
            area += faces_of(largest) * uint64_t(size[largest]) * size[largest];
        }
    }

    std::vector<Face_Item> list;
    list.reserve(atlas_face_limit);
    for (uint32_t e = 0; e < shadow_slot_count; ++e)
        if (size[e] != 0)
            for (uint32_t face = 0; face < 6; ++face)
                if (table.entries[e].face_mask & (1 << face)) list.push_back({e, face, size[e]});
    // Going from large to small makes the running unit count a multiple of the next tile's own
    // count, which the fallback packing at the end relies on for alignment.
    std::stable_sort(list.begin(), list.end(), [](const Face_Item& a, const Face_Item& b) { return a.size > b.size; });

    const uint32_t units = 64 * f;
    bool placed = false;
    if (previous) {
        std::vector<uint8_t> used(units, 0);
        std::vector<Face_Tile> tile(list.size());
        std::vector<bool> has(list.size(), false);
        auto units_free = [&](uint32_t m, uint32_t n) {
            for (uint32_t u = m; u < m + n; ++u)
                if (used[u]) return false;
            return true;
        };
        bool ok = true;
        for (size_t i = 0; i < list.size() && ok; ++i) {
            const Face_Item& item = list[i];
            const uint32_t n = (item.size / unit_texels) * (item.size / unit_texels);
            if (n > units) {
                ok = false;
                break;
            }
            const Shadow_Face_Entry& mine = table.entries[item.entry];
            // Entries match by light index, so the previous table must already refer to this light
            // list. The first match decides, and a tile that is misaligned or already taken sends
            // the face to the second pass.
            for (const Shadow_Face_Entry& old : previous->entries) {
                if (old.light != mine.light || old.face_mask != mine.face_mask || old.tiles[item.face].size != item.size)
                    continue;
                const Face_Tile t = old.tiles[item.face];
                if (t.x % unit_texels == 0 && t.y % unit_texels == 0) {
                    const uint32_t m = spread_bits(t.x / unit_texels) | (spread_bits(t.y / unit_texels) << 1);
                    if (m % n == 0 && uint64_t(m) + n <= units && units_free(m, n)) {
                        std::fill(used.begin() + m, used.begin() + m + n, uint8_t(1));
                        tile[i] = t;
                        has[i] = true;
                    }
                }
                break;
            }
        }
        // Places the remaining faces in the first free aligned run. Kept tiles can split the free
        // space so that no run is long enough; then the whole attempt is given up.
        for (size_t i = 0; i < list.size() && ok; ++i) {
            if (has[i]) continue;
            const uint32_t n = (list[i].size / unit_texels) * (list[i].size / unit_texels);
            bool found = false;
            for (uint32_t u = 0; uint64_t(u) + n <= units; u += n)
                if (units_free(u, n)) {
                    std::fill(used.begin() + u, used.begin() + u + n, uint8_t(1));
                    tile[i] = tile_of_unit(u, list[i].size);
                    has[i] = found = true;
                    break;
                }
            ok = found;
        }
        if (ok) {
            // Tiles are written once every face has a place, so a failed attempt leaves nothing
            // behind in the table.
            for (size_t i = 0; i < list.size(); ++i) table.entries[list[i].entry].tiles[list[i].face] = tile[i];
            placed = true;
        }
    }
    // Packs from unit 0 without gaps. This fits because the shrinking loop brought the total area
    // within the budget.
    if (!placed) {
        uint32_t t = 0;
        for (const Face_Item& item : list) {
            table.entries[item.entry].tiles[item.face] = tile_of_unit(t, item.size);
            t += (item.size / unit_texels) * (item.size / unit_texels);
        }
    }
    return table;
}

uint32_t face_table_slot_for(Face_Table_Cache& cache, uint64_t scene_key, uint32_t width, uint32_t height) {
    // Counting up before use makes the first stamp 1, which leaves 0 to mark an unused slot; such
    // slots are therefore also the first to be replaced below.
    const uint64_t stamp = ++cache.stamp_counter;
    for (uint32_t i = 0; i < cache.slots.size(); ++i) {
        Face_Table_Slot& s = cache.slots[i];
        if (s.stamp != 0 && s.scene_key == scene_key && s.width == width && s.height == height) {
            s.stamp = stamp;
            return i;
        }
    }
    uint32_t oldest = 0;
    for (uint32_t i = 1; i < cache.slots.size(); ++i)
        if (cache.slots[i].stamp < cache.slots[oldest].stamp) oldest = i;
    Face_Table_Slot& s = cache.slots[oldest];
    s = Face_Table_Slot{};
    s.scene_key = scene_key;
    s.width = width;
    s.height = height;
    s.stamp = stamp;
    return oldest;
}

// Light indices can change between frames, so entries are found again by stable key. An entry
// whose light is gone gets -1, which atlas_assign_tiles cannot match to a live light.
Shadow_Face_Table remapped_table(const Face_Table_Slot& slot, std::span<const Frame_Light> lights) {
    Shadow_Face_Table t = slot.table;
    for (uint32_t e = 0; e < shadow_slot_count; ++e) {
        if (t.entries[e].light == -1) continue;
        int32_t found = -1;
        for (size_t i = 0; i < lights.size(); ++i)
            if (lights[i].stable_key == slot.entry_keys[e]) {
                found = int32_t(i);
                break;
            }
        t.entries[e].light = found;
    }
    return t;
}

uint32_t choose_shadowed_lights(const Kept_Light_Choice& previous, std::span<const Frame_Light> lights,
                                std::span<const Weighed_Light> weighed, uint32_t capacity,
                                std::array<int32_t, 16>& chosen, std::array<float, 16>& kept_weights) {
    struct Before {
        int32_t index;
        float weight;
    };
    std::array<Before, 16> before{};
    uint32_t before_count = 0;
    for (int64_t k = 0; k < std::min<int64_t>(previous.count, 16); ++k)
        for (size_t i = 0; i < lights.size(); ++i)
            if (lights[i].stable_key == previous.keys[size_t(k)]) {
                before[before_count++] = {int32_t(i), previous.weights[size_t(k)]};
                break;
            }
    capacity = std::min(capacity, 16u);
    struct Candidate {
        float rank, weight, kept;
        int32_t index;
        bool was_chosen;
        uint32_t position;
    };
    std::array<Candidate, 16> list{};
    uint32_t n = 0;
    auto orders_before = [](const Candidate& a, const Candidate& b) {
        if (a.rank != b.rank) return a.rank > b.rank;
        if (a.was_chosen != b.was_chosen) return a.was_chosen;
        return a.index < b.index;
    };
    // With capacity 0 the full-list test below would read before the start of the list.
    if (capacity > 0)
        for (const Weighed_Light& w : weighed) {
            Candidate c{w.weight, w.weight, w.weight, w.index, false, 0};
            for (uint32_t k = 0; k < before_count; ++k)
                if (before[k].index == w.index) {
                    const float p = before[k].weight;
                    c.was_chosen = true;
                    c.position = k;
                    // A newcomer has to beat a former light by more than a quarter: against a
                    // weight of 1.0, 1.2 loses to the rank of 1.25 and 1.3 wins.
                    c.rank = 1.25f * w.weight;
                    // The kept weight stays at its old value p while the new weight is within a
                    // factor of 1.25 of it. With p = 1, a weight of 1.1 keeps 1, 2 gives 1.6 and
                    // 0.5 gives 0.625.
                    if (!(p > 0.0f))
                        c.kept = w.weight;
                    else
                        c.kept = w.weight > 1.25f * p ? w.weight / 1.25f : std::min(1.25f * w.weight, p);
                    break;
                }
            if (n == capacity) {
                if (!orders_before(c, list[n - 1])) continue;
                --n;
            }
            uint32_t at = n;
            while (at > 0 && orders_before(c, list[at - 1])) {
                list[at] = list[at - 1];
                --at;
            }
            list[at] = c;
            ++n;
        }
    // The position in this list picks the entry in atlas_assign_tiles, so sorting by the steadier
    // kept weight, then by former position, limits how often lights trade entries.
    std::stable_sort(list.begin(), list.begin() + n, [](const Candidate& a, const Candidate& b) {
        if (a.kept != b.kept) return a.kept > b.kept;
        if (a.was_chosen != b.was_chosen) return a.was_chosen;
        if (a.was_chosen && a.position != b.position) return a.position < b.position;
        return a.index < b.index;
    });
    // Elements past the returned count keep whatever the caller had in them.
    for (uint32_t i = 0; i < n; ++i) {
        chosen[i] = list[i].index;
        kept_weights[i] = list[i].kept;
    }
    return n;
}

uint32_t atlas_cells_allowed(uint64_t budget) {
    constexpr uint64_t mib = 1ull << 20;
    // Takes a quarter of the budget, at most 256 MiB, less a reserve of 32 to 128 MiB, and counts
    // 2 MiB a cell. A budget of 512 MiB gives 128 - 64 = 64 MiB and so 32 cells; small budgets
    // still get 2.
    const uint64_t a = std::min(budget / 4, 256 * mib);
    const uint64_t r = std::min<uint64_t>(std::max<uint64_t>(budget >> 28, 1), 4) * 32 * mib;
    const uint64_t avail = a < r ? 0 : a - r;
    const uint32_t u = uint32_t(std::min<uint64_t>(avail / (2 * mib), 64));
    const uint32_t allowed = power_of_two_at_most(u);
    if (allowed < 3 || avail < 2 * mib) return 2;
    return allowed;
}

Atlas_Size atlas_size_for(uint32_t cells) {
    const uint32_t n = std::clamp(cells, 2u, 64u);
    // An odd power gives its extra doubling to the first side, as the Z-order gives its lowest bit
    // to x: 8 cells make 2048 × 1024.
    const uint32_t k = uint32_t(std::bit_width(n) - 1);
    return {1u << k, 512u << ((k + 1) / 2), 512u << (k / 2)};
}

}  // namespace tarnwick::render
