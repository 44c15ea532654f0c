/*
 * Works on object lists in which parent and piece are list positions, so each change of length has
 * to renumber them. Appending shifts the links of the new entries by the old length; removal marks
 * all dependants, drops them and renumbers the rest, which makes indices held from before out of
 * date. Dissolving a group hands its transform and parent to the members and then uses that
 * removal. The other functions set origins, placements, names, shared models and texture limits
 * without changing the list's length.
 */
#include "tarnwick/composition/objects/object_ops.h"

#include <algorithm>
#include <memory>

#include "tarnwick/scene/matrix.h"

namespace tarnwick::dopus {
namespace {

bool inside(std::span<const SceneObjectSource> list, int64_t i) { return i >= 0 && uint64_t(i) < list.size(); }

}  // namespace

int32_t append_object_list(std::vector<SceneObjectSource>& list, std::span<const SceneObjectSource> others,
                           int32_t parent) {
    if (others.empty() || (parent >= 0 && size_t(parent) >= list.size())) return -1;
    const int32_t n = int32_t(list.size());
    // others must not view list itself, since this call can move the storage.
    list.reserve(list.size() + others.size());
    for (size_t i = 0; i < others.size(); ++i) {
        SceneObjectSource copy = others[i];
        // Objects are looked up by id, so a copy does not keep the one of its original.
        copy.id = 0;
        // The first entry is the root of what is added and goes under parent, which refers to the
        // receiving list. The links of the others count within others: in a list of 5, a parent of
        // 2 becomes 7.
        if (i == 0) copy.parent = parent;
        else copy.parent = copy.parent < 0 ? -1 : copy.parent + n;
        if (copy.piece >= 0) copy.piece += n;
        if (i == 0 && parent < 0) copy.carried_bone = -1;
        list.push_back(std::move(copy));
    }
    return n;
}

std::vector<bool> mark_dependants(std::span<const SceneObjectSource> list, int64_t index) {
    std::vector<bool> marked(list.size(), false);
    if (!inside(list, index)) return marked;
    marked[size_t(index)] = true;
    // Passes repeat until one adds no mark, so a child standing before its parent is still found.
    // Each further pass needs a new mark, so a cycle of links cannot keep the loop going.
    for (bool more = true; more;) {
        more = false;
        for (size_t i = 0; i < list.size(); ++i) {
            if (marked[i]) continue;
            const SceneObjectSource& o = list[i];
            if ((inside(list, o.parent) && marked[size_t(o.parent)]) || (inside(list, o.piece) && marked[size_t(o.piece)])) {
                marked[i] = true;
                more = true;
            }
        }
    }
    return marked;
}

void remove_object_with_dependants(std::vector<SceneObjectSource>& list, int64_t index,
                                   std::vector<SceneObjectSource>* out) {
    if (!inside(list, index)) return;
    const std::vector<bool> marked = mark_dependants(list, index);
    std::vector<int32_t> remap(list.size(), -1);
    int32_t next = 0;
    // Numbers the kept objects without gaps: dropping 1 and 3 out of five gives 0, -1, 1, -1, 2.
    for (size_t i = 0; i < list.size(); ++i)
        if (!marked[i]) remap[i] = next++;
    const auto mapped = [&](int32_t link) { return inside(list, link) ? remap[size_t(link)] : -1; };
    std::vector<SceneObjectSource> kept;
    kept.reserve(size_t(next));
    for (size_t i = 0; i < list.size(); ++i) {
        if (marked[i]) {
            // Removed objects are handed over in list order with their links still counted in the
            // old list.
            if (out) out->push_back(std::move(list[i]));
            continue;
        }
        SceneObjectSource& o = list[i];
        o.parent = mapped(o.parent);
        o.piece = mapped(o.piece);
        kept.push_back(std::move(o));
    }
    list = std::move(kept);
}

bool dissolve_group(std::vector<SceneObjectSource>& list, int64_t index) {
    if (!inside(list, index) || !list[size_t(index)].is_group) return false;
    const SceneObjectSource& group = list[size_t(index)];
    // The group's values are read once, before any member changes.
    const bool moved = group.has_local_transform();
    const Mat4 g = moved ? group.local_matrix() : Mat4{};
    const int32_t up = group.parent;
    // All members or none: when one member's carried matrix is not a
    // transform, the members already changed get their own back.
    struct Kept {
        size_t at;
        Vec3 t, s;
        Vec4 r;
    };
    std::vector<Kept> kept;
    for (size_t i = 0; i < list.size(); ++i) {
        SceneObjectSource& o = list[i];
        if (o.parent != index) continue;
        // Saved before the matrix is set, so the member that fails is restored along with the
        // earlier ones.
        kept.push_back({i, o.t, o.s, o.r});
        if (moved && !o.set_local_matrix(mat4_mul(g, o.local_matrix()))) {
            for (const Kept& k : kept) {
                list[k.at].t = k.t;
                list[k.at].s = k.s;
                list[k.at].r = k.r;
                list[k.at].parent = int32_t(index);
            }
            return false;
        }
        o.parent = up;
    }
    // The members have to be under the group's parent by now; one still linked to the group would
    // count as a dependant and be removed with it.
    remove_object_with_dependants(list, index);
    return true;
}

void set_origin_keeping_placement(SceneObjectSource& object, const Vec3& d) {
    const Vec3 p = object.origin_point();
    const Vec3 e{p.x - d.x, p.y - d.y, p.z - d.z};
    const Mat4 m = mat4_from_trs({0, 0, 0}, object.r, object.s);
    // The w of 0 treats e as a direction, so only rotation and scale act on it.
    const Vec4 me = mat4_mul_vec4(m, {e.x, e.y, e.z, 0});
    // For a mapping t + p + M(x - p), moving the origin from p to d needs t + e - M e with e = p -
    // d. With scale 2, p = 0 and d = 1, e is -1 and t grows by -1 + 2 = 1.
    object.t = {object.t.x + e.x - me.x, object.t.y + e.y - me.y, object.t.z + e.z - me.z};
    object.origin = d;
    object.has_origin = true;
}

Mat4 place_beside_scene(const Scene& scene, const Scene& model) { return place_beside_scene(scene.bounds, model.bounds); }

Mat4 place_beside_scene(const Bounds& a, const Bounds& b) {
    if (!a.valid() || !b.valid()) return Mat4{};
    const float extent = std::max({b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z});
    // Puts b on the +x side of a with a gap of 0.15 times b's largest extent, the lowest y level
    // with a's and the z centres in line. With a ending at x = 10 and b a cube from -1 to 1, the x
    // shift is 10 + 1 + 0.3 = 11.3, so b starts at 10.3.
    return mat4_from_trs({a.max_x - b.min_x + 0.15f * extent, a.min_y - b.min_y,
                          (a.min_z + a.max_z) / 2 - (b.min_z + b.max_z) / 2},
                         {0, 0, 0, 1}, {1, 1, 1});
}

std::string unique_object_name(std::span<const SceneObjectSource> list, std::string_view base) {
    // Counting starts at 2 and base alone is not tried, so the first candidate for Lamp is Lamp 2.
    for (uint64_t n = 2;; ++n) {
        std::string candidate(base);
        candidate += ' ';
        candidate += std::to_string(n);
        if (!has_object_named(list, candidate)) return candidate;
    }
}

bool is_self_or_ancestor(std::span<const SceneObjectSource> list, int64_t a, int64_t b) {
    if (a < 0) return false;
    int64_t at = a;
    // The step limit lets the walk end even when the links form a cycle.
    for (int32_t steps = 0; inside(list, at) && steps < object_walk_limit; ++steps) {
        if (at == b) return true;
        at = list[size_t(at)].parent;
    }
    return false;
}

void share_plain_models(std::vector<SceneObjectSource>& list) {
    for (SceneObjectSource& o : list) {
        if (o.is_group || o.piece_index >= 0 || o.is_light() || o.is_terrain() || o.is_scatter() || o.model) continue;
        // Once shared, the geometry keeps its address when the list's storage moves, which
        // matching by model address in remap_composed_bones depends on.
        o.model = std::make_shared<const Scene>(std::move(o.scene));
        o.scene = Scene{};
    }
}

std::vector<std::pair<uint32_t, uint32_t>> texture_limits_per_texture(std::span<const SceneObjectSource> list,
                                                                      uint32_t default_min, uint32_t default_max,
                                                                      std::span<const uint32_t> slot_map,
                                                                      size_t texture_count) {
    // The nearest override wins, starting with the object itself and going up through its parents.
    // The step count ends the walk on a cycle.
    const auto limits_of = [&](size_t i) -> std::pair<uint32_t, uint32_t> {
        int64_t at = int64_t(i);
        for (size_t steps = 0; inside(list, at) && steps <= list.size(); ++steps) {
            const SceneObjectSource& o = list[size_t(at)];
            if (o.texture_override) return {uint32_t(o.texture_min), uint32_t(o.texture_max)};
            at = o.parent;
        }
        return {default_min, default_max};
    };
    std::vector<std::pair<uint32_t, uint32_t>> slots;
    // Slots follow drawing order, one for each texture of each drawn model, so slot_map has to be
    // laid out the same way.
    for (size_t i : root_object_indices(list)) {
        const std::pair<uint32_t, uint32_t> l = limits_of(i);
        slots.insert(slots.end(), list[i].effective_model().textures.size(), l);
    }
    if (slot_map.empty()) return slots;
    std::vector<std::pair<uint32_t, uint32_t>> out(texture_count, {default_min, default_max});
    std::vector<bool> reached(texture_count, false);
    for (size_t i = 0; i < slots.size() && i < slot_map.size(); ++i) {
        const uint32_t t = slot_map[i];
        if (t >= texture_count) continue;
        // The first slot to reach a texture replaces the defaults, which would otherwise widen its
        // range. Later slots widen it so that each user is covered: 64 to 512 and 128 to 1024 give
        // 64 to 1024.
        if (!reached[t]) {
            out[t] = slots[i];
            reached[t] = true;
        } else {
            out[t].first = std::min(out[t].first, slots[i].first);
            out[t].second = std::max(out[t].second, slots[i].second);
        }
    }
    return out;
}

}  // namespace tarnwick::dopus
