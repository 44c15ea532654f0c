/*
 * Turns a scene's emissive triangles into lights and trims such lights to a fixed number. Deriving
 * first removes the lights an earlier run made, then finds which materials glow, tints their
 * colour by the emissive map, groups the bright triangles into parts and makes one light per part.
 * Parts far weaker than the strongest are left out, and the strongest of the rest fill the bound.
 * Trimming applies the same floor and bound to lights already in the scene, keeping their order.
 * Both know derived lights by their source mark and record in the scene what falls past the bound.
 */
#include "tarnwick/import/glow_lights.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "tarnwick/import/fire_light.h"
#include "tarnwick/import/glow_grouping.h"
#include "tarnwick/scene/emission.h"
#include "tarnwick/texture/emissive_sampler.h"

namespace tarnwick {
namespace {

// A share of the strongest derived light's power, not an absolute power: with a strongest of 50,
// lights below 0.5 go.
constexpr float power_floor = 0.01f;
// The mark light_of writes and remove_lights is asked about, so that lights from elsewhere survive
// a new derivation and the trimming.
constexpr uint32_t derived_source = 2;

float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// What a glowing material's triangles emit before its map: the colour and
// the strength, a non-finite colour channel taken as 0 and an infinite
// strength as 1 (no light of endless power), a negative one as 0.
struct Emission {
    float r, g, b, strength;
    bool glowing;
};

Emission emission_of(const Material& m, size_t texture_count) {
    Emission e;
    e.r = finite_or(m.emissive_r, 0);
    e.g = finite_or(m.emissive_g, 0);
    e.b = finite_or(m.emissive_b, 0);
    // The non-finite test comes before the clamp, so not-a-number and minus infinity also become
    // 1, while a finite negative strength becomes 0.
    e.strength = std::max(finite_or(m.emissive_strength, 1), 0.0f);
    e.glowing = material_glows(m, texture_count);
    return e;
}

// Removes the scene's lights for which `drop` holds, keeping the order of
// the rest and, while it runs alongside, the per-light node list.
template <class Drop>
void remove_lights(Scene& scene, Drop drop) {
    // `drop` is called once per light in list order, before that light is moved from.
    // limit_glowing_lights relies on this, as its predicates count as they go.
    std::vector<SceneLight> kept;
    std::vector<int32_t> kept_nodes;
    kept.reserve(scene.lights.size());
    for (size_t i = 0; i < scene.lights.size(); ++i) {
        if (drop(scene.lights[i])) continue;
        // The node list may be shorter than the light list, since derived lights are appended
        // without an entry here. The entries belong to the first lights, so the kept ones still
        // line up after the removal.
        if (i < scene.light_nodes.size()) kept_nodes.push_back(scene.light_nodes[i]);
        kept.push_back(std::move(scene.lights[i]));
    }
    scene.light_nodes = std::move(kept_nodes);
    scene.lights = std::move(kept);
}

// The node of each triangle: nodes ordered by first triangle; among nodes
// that start at one triangle the longest (then the lowest index) stands for
// all, so the covering node is the same on every run.
class NodeLookup {
public:
    explicit NodeLookup(const std::vector<SceneNode>& nodes) {
        order_.reserve(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i)
            order_.push_back({nodes[i].first_triangle, nodes[i].triangle_count, static_cast<int32_t>(i)});
        // The index as last key leaves no two entries equal, so the unstable sort still has one
        // possible result.
        std::sort(order_.begin(), order_.end(), [](const Entry& a, const Entry& b) {
            if (a.first != b.first) return a.first < b.first;
            if (a.count != b.count) return a.count > b.count;
            return a.index < b.index;
        });
    }

    // Finds the greatest start not above `t`, then the first entry with that start, which the sort
    // made the longest. With one node of 4 triangles at 0 and nodes of 2 and 3 triangles at 4,
    // triangle 6 gives the 3-long node (6 - 4 < 3) and triangle 7 gives -1. The subtraction cannot
    // wrap, because the start is at most `t`.
    int32_t node_of(uint32_t t) const {
        auto after = std::upper_bound(order_.begin(), order_.end(), t,
                                      [](uint32_t value, const Entry& e) { return value < e.first; });
        // Triangle `t` lies before the first node's start, or there are no nodes; std::prev below
        // needs at least one entry.
        if (after == order_.begin()) return -1;
        const uint32_t start = std::prev(after)->first;
        const Entry& e = *std::lower_bound(order_.begin(), after, start,
                                           [](const Entry& x, uint32_t value) { return x.first < value; });
        return t - e.first < e.count ? e.index : -1;
    }

private:
    struct Entry {
        uint32_t first, count;
        int32_t index;
    };
    std::vector<Entry> order_;
};

// Makes one light from a part's sums. It divides by the part's area, which must be above 0; the
// triangle loop passes on only triangles with a positive, finite area.
SceneLight light_of(const GlowPart& part) {
    SceneLight light;
    light.type = 2;
    light.source = derived_source;
    light.node = part.node;
    // Dividing the sums by the area gives means in which a large triangle counts for more than a
    // small one.
    light.position = {static_cast<float>(part.centroid_sum[0] / part.area),
                      static_cast<float>(part.centroid_sum[1] / part.area),
                      static_cast<float>(part.centroid_sum[2] / part.area)};
    light.direction = {0, 0, -1};
    light.color = {static_cast<float>(part.radiance_sum[0] / part.area),
                   static_cast<float>(part.radiance_sum[1] / part.area),
                   static_cast<float>(part.radiance_sum[2] / part.area)};
    const float area = static_cast<float>(part.area);
    // Intensity grows with the area, so light_power ranks a large dim part against a small bright
    // one: area 8 with luminance 0.5 gives intensity 2 and power 1.
    light.intensity = area * 0.25f;
    light.range = light.cone_inner = light.cone_outer = 0;
    // 12.566371 is 4 pi, so this is the radius of a sphere whose surface equals the part's area.
    light.radius = std::sqrt(area / 12.566371f);
    // A box with its maximum below its minimum on some axis is empty, and the half edges then keep
    // their defaults. A flat part passes, with a zero half edge on its thin axis.
    if (part.box_max[0] >= part.box_min[0] && part.box_max[1] >= part.box_min[1] &&
        part.box_max[2] >= part.box_min[2]) {
        light.half_edge_u = {(part.box_max[0] - part.box_min[0]) * 0.5f, 0, 0};
        light.half_edge_v = {0, (part.box_max[1] - part.box_min[1]) * 0.5f, 0};
        light.half_edge_w = {0, 0, (part.box_max[2] - part.box_min[2]) * 0.5f};
    }
    return light;
}

// Adds to the count already stored instead of replacing it. A negative stored count is taken as 0,
// and the 64-bit sum is capped so that it fits the signed field.
void add_dropped(Scene& scene, uint64_t count) {
    const uint64_t total = uint64_t(std::max(scene.glowing_parts_dropped, 0)) + count;
    scene.glowing_parts_dropped = static_cast<int32_t>(std::min<uint64_t>(total, INT32_MAX));
}

}  // namespace

// The one measure by which lights are compared, both when deriving and when trimming. It can be
// not-a-number for a light with such a colour or intensity, so the comparisons in the callers are
// written with that in mind.
float light_power(const SceneLight& light) {
    return luminance(light.color.x, light.color.y, light.color.z) * light.intensity;
}

// Rebuilds the derived lights and returns how many parts passed the power floor but found no room
// within the bound. Parts below the floor are not in that number. The early returns give 0 after
// the old lights are gone and the fire light, if there is one, is in place.
uint32_t derive_glowing_lights(Scene& scene) {
    remove_lights(scene, [](const SceneLight& l) { return l.source == derived_source; });
    scene.glowing_parts_dropped = 0;
    // A burning volume's light stands before the glowing parts'.
    SceneLight fire;
    if (derive_fire_light(scene, fire)) scene.lights.push_back(std::move(fire));
    if (scene.materials.empty() || scene.indices.size() < 3) return 0;

    const size_t texture_count = scene.textures.size();
    std::vector<Emission> emission;
    emission.reserve(scene.materials.size());
    bool any_glowing = false;
    for (const Material& m : scene.materials) {
        emission.push_back(emission_of(m, texture_count));
        any_glowing |= emission.back().glowing;
    }
    if (!any_glowing) return 0;

    // One sampler per texture slot that a glowing material uses, and only
    // when every vertex has its texture coordinate.
    const size_t vertex_count = scene.positions.size();
    // Without a full set of coordinates the maps are ignored and the plain emissive colour stands
    // for the whole triangle.
    const bool sample_maps = scene.uvs.size() == vertex_count;
    std::vector<std::optional<EmissiveSampler>> samplers;
    if (sample_maps) {
        samplers.resize(texture_count);
        // Kept apart from the samplers so that a slot shared by several materials is attempted
        // once, even if the attempt leaves its sampler empty.
        std::vector<uint8_t> tried(texture_count, 0);
        for (size_t i = 0; i < scene.materials.size(); ++i) {
            const int32_t slot = scene.materials[i].emissive_texture;
            if (!emission[i].glowing || slot < 0 || tried[static_cast<size_t>(slot)]) continue;
            tried[static_cast<size_t>(slot)] = 1;
            samplers[static_cast<size_t>(slot)] = make_emissive_sampler(scene.textures[static_cast<size_t>(slot)]);
        }
    }

    const NodeLookup nodes(scene.nodes);
    const Vec3* positions = scene.positions.data();
    const Vec2* uvs = scene.uvs.data();
    const uint32_t* indices = scene.indices.data();
    const size_t material_count = scene.materials.size();
    // One or two indices left over at the end are ignored. The cap keeps every triangle number
    // within 32 bits, as the casts below need.
    const uint64_t triangle_count = std::min<uint64_t>(scene.indices.size() / 3, UINT32_MAX);
    std::vector<GlowTriangle> glowing;
    // Starting values are reversed so that the first accepted triangle sets both ends of the
    // vertex range. They are not used if no triangle is accepted.
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (uint64_t t = 0; t < triangle_count; ++t) {
        // A triangle without an entry in the material list counts as material 0.
        const uint32_t m = t < scene.triangle_materials.size() ? scene.triangle_materials[t] : 0;
        if (m >= material_count || !emission[m].glowing) continue;
        const uint32_t v[3] = {indices[t * 3], indices[t * 3 + 1], indices[t * 3 + 2]};
        // A scene that skipped validation may hold stray indices: such a
        // triangle emits nothing.
        if (v[0] >= vertex_count || v[1] >= vertex_count || v[2] >= vertex_count) continue;
        const Vec3 &p0 = positions[v[0]], &p1 = positions[v[1]], &p2 = positions[v[2]];
        const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
        const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
        // The cross product of two edges is twice the triangle's area long: edges (1, 0, 0) and
        // (0, 1, 0) give (0, 0, 1) and an area of 0.5.
        const float cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
        const float area = 0.5f * std::sqrt(cx * cx + cy * cy + cz * cz);
        // Skips triangles collapsed to a line or point, and through the negated test those whose
        // area is not-a-number. The later divisions by area depend on it.
        if (!(area > 0) || !std::isfinite(area)) continue;

        const Emission& e = emission[m];
        Vec3 radiance{e.strength * e.r, e.strength * e.g, e.strength * e.b};
        const int32_t slot = scene.materials[m].emissive_texture;
        // Both conditions on the slot come before the lookup: the sampler list is empty when maps
        // are not sampled, and a negative slot means no map. A slot whose sampler is empty leaves
        // the colour untinted.
        if (sample_maps && slot >= 0 && samplers[static_cast<size_t>(slot)]) {
            const Material& material = scene.materials[m];
            const Vec3 tint = samplers[static_cast<size_t>(slot)]->sample_triangle(
                emissive_uv(material, uvs[v[0]]), emissive_uv(material, uvs[v[1]]), emissive_uv(material, uvs[v[2]]));
            radiance = {radiance.x * tint.x, radiance.y * tint.y, radiance.z * tint.z};
        }
        // The test follows the tint, so a triangle over a dark patch of the map is left out even
        // though its material glows. Its negated form also rejects a luminance that is
        // not-a-number.
        if (!(luminance(radiance.x, radiance.y, radiance.z) >= glow_threshold)) continue;
        glowing.push_back({static_cast<uint32_t>(t), m, nodes.node_of(static_cast<uint32_t>(t)), area, radiance});
        lowest = std::min({lowest, v[0], v[1], v[2]});
        highest = std::max({highest, v[0], v[1], v[2]});
    }
    // The samplers have done their work, and clearing them releases what they hold before the
    // grouping starts.
    samplers.clear();
    if (glowing.empty()) return 0;

    std::vector<GlowPart> parts = merge_nearby_parts(group_glow_triangles(scene, glowing, lowest, highest));
    // Puts the parts in triangle order, which then decides between parts of equal power in the
    // sort further down.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const GlowPart& a, const GlowPart& b) { return a.first_triangle < b.first_triangle; });

    std::vector<SceneLight> candidates;
    std::vector<float> power;
    candidates.reserve(parts.size());
    power.reserve(parts.size());
    float strongest = 0;
    for (const GlowPart& part : parts) {
        candidates.push_back(light_of(part));
        power.push_back(light_power(candidates.back()));
        // A power that is not-a-number fails this comparison and so cannot become the strongest.
        if (power.back() > strongest) strongest = power.back();
    }
    std::vector<uint32_t> kept;
    // Drops weak parts, and also those whose power is not-a-number, as they fail the comparison.
    // If the strongest is 0, the floor is 0 too and parts of zero power stay.
    for (uint32_t i = 0; i < candidates.size(); ++i)
        if (power[i] >= power_floor * strongest) kept.push_back(i);
    std::stable_sort(kept.begin(), kept.end(), [&](uint32_t a, uint32_t b) { return power[a] > power[b]; });

    const size_t keep = std::min<size_t>(kept.size(), glowing_light_bound);
    // The numbers in `kept` are distinct, so no candidate is moved from twice. The derived lights
    // are appended in falling order of power.
    for (size_t i = 0; i < keep; ++i) scene.lights.push_back(std::move(candidates[kept[i]]));
    const uint32_t dropped = static_cast<uint32_t>(kept.size() - keep);
    scene.glowing_parts_dropped = static_cast<int32_t>(dropped);
    return dropped;
}

// Trims the derived lights in place and leaves the others alone. Unlike the derivation it keeps
// list order and adds to the dropped count. Lights removed by the floor are not counted, only
// those removed for the bound.
void limit_glowing_lights(Scene& scene) {
    float strongest = 0;
    for (const SceneLight& l : scene.lights) {
        if (l.source != derived_source) continue;
        const float p = light_power(l);
        if (p > strongest) strongest = p;
    }
    const float floor = power_floor * strongest;
    // A light whose power is not-a-number is not below the floor and passes here. It is removed
    // further down if the bound is exceeded.
    remove_lights(scene, [&](const SceneLight& l) { return l.source == derived_source && light_power(l) < floor; });

    std::vector<float> powers;
    for (const SceneLight& l : scene.lights)
        if (l.source == derived_source) powers.push_back(light_power(l));
    if (powers.size() <= glowing_light_bound) return;

    // T is the bound-th largest power; lights above it stay, and of those
    // equal to it only as many as fill the bound, first in list order.
    std::vector<float> ranked;
    // Not-a-number has no place in an ordering, and nth_element needs a consistent one.
    for (float p : powers)
        if (!std::isnan(p)) ranked.push_back(p);
    uint64_t removed = 0;
    if (ranked.size() < glowing_light_bound) {
        // Only not-a-number powers push the count past the bound.
        remove_lights(scene, [&](const SceneLight& l) {
            const bool drop = l.source == derived_source && std::isnan(light_power(l));
            removed += drop;
            return drop;
        });
        add_dropped(scene, removed);
        return;
    }
    // Partly sorts in falling order, just enough to put the right value at position bound - 1, so
    // the bound has to be at least 1.
    std::nth_element(ranked.begin(), ranked.begin() + (glowing_light_bound - 1), ranked.end(), std::greater<float>());
    const float threshold = ranked[glowing_light_bound - 1];
    size_t above = 0;
    for (float p : ranked) above += p > threshold;
    // At most bound - 1 powers lie above the threshold, so at least one place is left for ties.
    // With a bound of 3 and powers 4, 5, 4, 4, 1 the threshold is 4, one power is above it and two
    // ties stay: the list keeps 4, 5, 4.
    size_t ties = glowing_light_bound - above;
    remove_lights(scene, [&](const SceneLight& l) {
        if (l.source != derived_source) return false;
        const float p = light_power(l);
        if (p > threshold) return false;
        if (p == threshold && ties > 0) {
            --ties;
            return false;
        }
        // Reached by powers below the threshold, by ties once the places are gone, and by
        // not-a-number, which fails both comparisons above.
        ++removed;
        return true;
    });
    add_dropped(scene, removed);
}

}  // namespace tarnwick
