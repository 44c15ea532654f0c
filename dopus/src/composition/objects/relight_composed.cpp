#include "tarnwick/composition/objects/relight_composed.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/import/scene_merge.h"

namespace tarnwick::dopus {

namespace {

// Bit for bit, so that a NaN or a signed zero counts as a change and the
// full merge decides.
template <typename T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool same_bounds(const Bounds& a, const Bounds& b) {
    return same_bits(a.min_x, b.min_x) && same_bits(a.min_y, b.min_y) && same_bits(a.min_z, b.min_z) &&
           same_bits(a.max_x, b.max_x) && same_bits(a.max_y, b.max_y) && same_bits(a.max_z, b.max_z);
}

// The scene of a placed light as make_light_scene builds it: one node, one
// light, nothing else the merge would carry.
bool is_light_part(const Scene& s) {
    return s.nodes.size() == 1 && s.lights.size() == 1 && s.positions.empty() && s.indices.empty() &&
           s.bones.empty() && s.materials.empty() && s.textures.empty() && s.clips.empty() &&
           s.splats.positions.empty() && s.volume.density.empty() && s.landscape.layers.empty() &&
           s.lights_unsupported == 0 && s.lights_dropped == 0 && s.glowing_parts_dropped == 0;
}

bool placed_light_object(const SceneObjectSource& o) { return o.is_light() && is_light_part(o.effective_model()); }

// A scene the merge reads that is not a shared model: only what a group or a
// piece keeps (its bounds) can be told apart cheaply.
bool same_own_scene(const Scene& a, const Scene& b) {
    const auto bare = [](const Scene& s) {
        return s.positions.empty() && s.indices.empty() && s.bones.empty() && s.lights.empty() &&
               s.splats.positions.empty() && s.volume.density.empty() && s.landscape.layers.empty();
    };
    return bare(a) && bare(b) && a.nodes.size() == b.nodes.size() && same_bounds(a.bounds, b.bounds);
}

// Everything the composition reads of an object but a placed light's light
// and where it stands.
bool same_but_light(const SceneObjectSource& a, const SceneObjectSource& b) {
    if (a.terrain || b.terrain || a.scatter || b.scatter) return false;
    if (a.is_light() != b.is_light()) return false;
    if (a.is_light()) {
        if (!placed_light_object(a) || !placed_light_object(b)) return false;
    } else if (a.model != b.model || (!a.model && !same_own_scene(a.scene, b.scene))) {
        return false;
    } else if (!same_bits(a.base, b.base) || !same_bits(a.t, b.t) || !same_bits(a.r, b.r) || !same_bits(a.s, b.s) ||
               !same_bits(a.origin, b.origin) || a.has_origin != b.has_origin) {
        return false;
    }
    return a.path == b.path && a.name == b.name && a.id == b.id && a.parent == b.parent &&
           a.carried_bone == b.carried_bone && a.is_group == b.is_group && a.piece_index == b.piece_index &&
           a.piece == b.piece && a.hidden == b.hidden && a.record_flag == b.record_flag &&
           a.texture_override == b.texture_override && a.texture_max == b.texture_max &&
           a.texture_min == b.texture_min && a.given_name == b.given_name && a.kept_rig == b.kept_rig;
}

// A placed light past the other list's end: one the merge draws last.
bool standing_light(const SceneObjectSource& o) {
    return placed_light_object(o) && o.parent < 0 && o.carried_bone < 0 && !o.is_group && o.piece_index < 0;
}

uint64_t row_total(const RowTable& rows) {
    return rows.drawn.empty() ? 0 : rows.first.back() + rows.count.back();
}

// The one light whose node is `node`, or -1.
int64_t light_of_node(const Scene& scene, uint64_t node) {
    int64_t found = -1;
    for (size_t k = 0; k < scene.lights.size(); ++k) {
        if (scene.lights[k].node != int64_t(node)) continue;
        if (found >= 0) return -1;
        found = int64_t(k);
    }
    return found;
}

// The node a geometry-less part gets in the merge (its bounds are those of
// an empty vertex range).
SceneNode light_part_node(const Scene& scene, std::string name, const Mat4& placement) {
    SceneNode n;
    n.name = std::move(name);
    n.first_vertex = uint32_t(scene.positions.size());
    n.first_triangle = uint32_t(scene.indices.size() / 3);
    n.first_bone = uint32_t(scene.bones.size());
    n.local_transform = placement;
    n.placed_transform = placement;
    return n;
}

}  // namespace

bool relight_composed_scene(std::span<const SceneObjectSource> before, std::span<const SceneObjectSource> after,
                            Scene& scene) {
    if (before.empty() || after.empty() || check_scene(after)) return false;
    const RowTable old_rows = row_table(before);
    const RowTable new_rows = row_table(after);
    if (old_rows.drawn.size() < 2 || new_rows.drawn.size() < 2) return false;
    if (row_total(old_rows) != scene.nodes.size() || row_total(new_rows) > CompositionBudget{}.nodes) return false;
    if (scene.light_nodes.size() != scene.lights.size() ||
        scene.alpha_from_base_texture.size() != scene.materials.size())
        return false;

    const size_t common = std::min(before.size(), after.size());
    for (size_t i = 0; i < common; ++i)
        if (!same_but_light(before[i], after[i])) return false;
    const std::span<const SceneObjectSource> longer = before.size() > after.size() ? before : after;
    for (size_t i = common; i < longer.size(); ++i)
        if (!standing_light(longer[i])) return false;

    // Each drawn placed light of the common part: its node and its light.
    struct Relit {
        size_t object;
        size_t node;
        size_t light;
    };
    std::vector<Relit> relit;
    size_t kept_drawn = 0;  // drawn objects of the common part, the same in both lists
    for (size_t d = 0; d < old_rows.drawn.size(); ++d) {
        const size_t o = old_rows.drawn[d];
        if (o >= common) break;
        ++kept_drawn;
        if (!before[o].is_light()) continue;
        // A light carried by a bone stands on the bone's frame, not on its
        // placement alone.
        if (before[o].carried_bone >= 0) return false;
        const int64_t k = light_of_node(scene, old_rows.first[d]);
        if (k < 0) return false;
        relit.push_back({o, size_t(old_rows.first[d]), size_t(k)});
    }
    // The drawn lights past the common part hold the last nodes, one each.
    const uint64_t removed = old_rows.drawn.size() - kept_drawn;
    std::vector<size_t> removed_lights;
    for (uint64_t r = 0; r < removed; ++r) {
        const uint64_t node = scene.nodes.size() - removed + r;
        const int64_t k = light_of_node(scene, node);
        if (k < 0) return false;
        removed_lights.push_back(size_t(k));
    }
    if (removed > scene.materials.size()) return false;

    for (const Relit& r : relit) {
        const SceneObjectSource& o = after[r.object];
        scene.lights[r.light] = carried_part_light(o.effective_model().lights[0], o.base);
        scene.lights[r.light].node = int32_t(r.node);
        scene.nodes[r.node].local_transform = o.base;
        scene.nodes[r.node].placed_transform = o.base;
    }
    std::sort(removed_lights.begin(), removed_lights.end());
    for (size_t r = removed_lights.size(); r-- > 0;) {
        scene.lights.erase(scene.lights.begin() + ptrdiff_t(removed_lights[r]));
        scene.light_nodes.erase(scene.light_nodes.begin() + ptrdiff_t(removed_lights[r]));
    }
    scene.nodes.resize(scene.nodes.size() - removed);
    scene.materials.resize(scene.materials.size() - removed);
    scene.alpha_from_base_texture.resize(scene.materials.size());
    for (size_t d = kept_drawn; d < new_rows.drawn.size(); ++d) {
        const SceneObjectSource& o = after[new_rows.drawn[d]];
        const uint32_t node = uint32_t(scene.nodes.size());
        scene.nodes.push_back(light_part_node(scene, o.name.empty() ? std::to_string(d) : o.name, o.base));
        scene.materials.emplace_back();
        scene.alpha_from_base_texture.push_back(0);
        SceneLight light = carried_part_light(o.effective_model().lights[0], o.base);
        light.node = int32_t(node);
        scene.lights.push_back(std::move(light));
        scene.light_nodes.push_back(-1);
    }
    scene.revision += 1;
    scene.caches.clear_validity();
    pose_scene_nodes(after, scene);
    return true;
}

}  // namespace tarnwick::dopus
