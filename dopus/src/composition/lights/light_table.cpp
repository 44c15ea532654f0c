/*
 * Turns a scene's own lights and a three-light rig into the list of light records for one camera,
 * holding it within a fixed number of records by ranking the scene's lights. build_render_lights
 * writes the rig records first, scores each visible light by its brightness at the eye, lets
 * select_family fill the slots of the glowing and the file family, and appends the chosen lights
 * by score. The LightKeyTable carries names, hashes and fading slots from call to call, so a
 * fading selection needs the same table each frame. The light plan says which families are on and
 * holds the per-light overrides; refresh_light_plan derives its exposure values.
 */
#include "tarnwick/composition/lights/light_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "tarnwick/composition/lights/rig_place.h"
#include "tarnwick/import/glow_lights.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/wire/hash.h"
#include "tarnwick/wire/scene_lights.h"

namespace tarnwick::dopus {

namespace {

[[maybe_unused]] constexpr uint32_t rig_source = 0, file_source = 1, glowing_source = 2;
// Indexed by rig light, 0 to 2. The names go into the stable key hashes and are compared with the
// names in stored overrides, so a changed name changes the key and leaves old overrides without a
// match.
constexpr const char* rig_names[3] = {"Key", "Fill", "Rim"};
// sqrt(1 + 4 * 4): the corner of a view four times as wide as high lies this many half heights
// from its centre.
constexpr float sqrt17 = 4.1231056f;
constexpr float unbounded = std::numeric_limits<float>::infinity();

bool is_glowing(const SceneLight& l) { return l.source == glowing_source; }

bool is_file_sun(const SceneLight& l) { return l.type == 1 && wire::has_own_file_light(l); }

// Both numbers come before the name and end in a colon, so a name with colons in it stays
// unambiguous: source 1, occurrence 2, name "a:b" gives "1:2:a:b". A negative occurrence matches
// no light, as lights count from 0.
std::string member_lookup_key(uint32_t source, std::string_view name, int64_t occurrence) {
    std::string k;
    k.reserve(name.size() + 24);
    k += std::to_string(source);
    k += ':';
    k += std::to_string(occurrence);
    k += ':';
    k.append(name);
    return k;
}

// The members by their light key; the first member of a key wins.
struct MemberIndex {
    // The pointers lead into the vector given to the constructor, which must outlive the index and
    // not be resized or reordered meanwhile.
    std::unordered_map<std::string, const LightMember*> by_key;

    explicit MemberIndex(const std::vector<LightMember>& members) {
        by_key.reserve(members.size());
        for (const LightMember& m : members)
            by_key.emplace(member_lookup_key(m.source, m.name, m.index), &m);
    }
    const LightMember* find(uint32_t source, std::string_view name, uint32_t occurrence) const {
        // Spares building a key string for each light in the usual case of no overrides.
        if (by_key.empty()) return nullptr;
        const auto it = by_key.find(member_lookup_key(source, name, occurrence));
        return it == by_key.end() ? nullptr : it->second;
    }
};

// Only an explicit "off" counts: a missing member and a member that leaves `enabled` unset both
// keep the light on.
bool switched_off(const LightMember* m) { return m != nullptr && m->enabled.has_value() && !*m->enabled; }

// Exact comparison; written as a negated equality so that a NaN element makes the matrix count as
// not the identity.
bool is_identity(const Mat4& m) {
    static const Mat4 identity;
    for (int i = 0; i < 16; ++i)
        if (!(m.m[i] == identity.m[i])) return false;
    return true;
}

Vec3 apply_point(const Mat4& m, const Vec3& p) {
    const Vec4 r = mat4_mul_vec4(m, Vec4{p.x, p.y, p.z, 1});
    return {r.x, r.y, r.z};
}

// With w = 0 the translation of the matrix drops out, as directions and edges need; apply_point
// uses w = 1 to keep it.
Vec3 apply_vector(const Mat4& m, const Vec3& v) {
    const Vec4 r = mat4_mul_vec4(m, Vec4{v.x, v.y, v.z, 0});
    return {r.x, r.y, r.z};
}

float length_of(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The node a light hangs on: its own, else the scene's light-to-node entry;
// -1 when neither names a node.
int32_t light_node(const Scene& scene, size_t i) {
    const SceneLight& l = scene.lights[i];
    // The fallback applies only to a negative own node. An own node past the end of the node list
    // gives -1 without a look at `light_nodes`.
    int32_t n = l.node;
    if (n < 0 && i < scene.light_nodes.size()) n = scene.light_nodes[i];
    return n >= 0 && static_cast<size_t>(n) < scene.nodes.size() ? n : -1;
}

// The view volume the lights are tested against.
struct ViewVolume {
    // Stays true when the constructor returns early (eye on the target, or a field of view or half
    // height that is not positive and finite), so an unusable camera rejects no light.
    bool accept_all = true;
    bool parallel = false;
    Vec3 eye, axis;
    float sin_a = 0, cos_a = 1;  // cone half-angle
    float radius = 0;            // cylinder radius

    explicit ViewVolume(const Camera& c) {
        eye = c.eye;
        const Vec3 d{c.target.x - c.eye.x, c.target.y - c.eye.y, c.target.z - c.eye.z};
        const float l = length_of(d);
        if (!std::isfinite(l) || !(l > 0)) return;
        axis = {d.x / l, d.y / l, d.z / l};
        if (c.projection == 1) {
            if (!(c.view_half_height > 0) || !std::isfinite(c.view_half_height)) return;
            parallel = true;
            radius = sqrt17 * c.view_half_height;
        } else {
            if (!(c.fov_y_radians > 0) || !std::isfinite(c.fov_y_radians)) return;
            // The cone is drawn around the corners of the view, not its upper edge. For a 90
            // degree field of view tan(45) = 1, times 4.123, gives a half-angle of about 76.4
            // degrees.
            const float half = std::atan(std::tan(c.fov_y_radians * 0.5f) * sqrt17);
            sin_a = std::sin(half);
            cos_a = std::cos(half);
        }
        accept_all = false;
    }

    // Tests a sphere of radius `reach` around the light against the volume, which has no far end.
    // An infinite or NaN reach passes. In a parallel view the sphere must touch the cylinder and
    // not lie wholly behind the eye.
    bool meets(const Vec3& centre, float reach) const {
        if (accept_all || !(reach < unbounded)) return true;
        const Vec3 v{centre.x - eye.x, centre.y - eye.y, centre.z - eye.z};
        const float along = v.x * axis.x + v.y * axis.y + v.z * axis.z;
        const Vec3 side{v.x - along * axis.x, v.y - along * axis.y, v.z - along * axis.z};
        const float perp = length_of(side);
        if (parallel) return along >= -reach && perp <= reach + radius;
        // Past the cone's surface by this much; the apex is nearest when the
        // point lies behind the surface's normal plane through it.
        const float outside = perp * cos_a - along * sin_a;
        if (outside <= 0) return true;
        const float on_surface = along * cos_a + perp * sin_a;
        // Behind the apex the surface is no longer the nearest part. With a half-angle of 45
        // degrees, a point 3 straight behind the eye has `outside` 2.12 but `on_surface` -2.12, so
        // its true distance of 3 is taken.
        const float distance = on_surface < 0 ? length_of(v) : outside;
        return distance <= reach;
    }
};

// How far a light reaches: mode 0 its range (scaled), else sqrt(256 b);
// mode 1 unbounded with a range, mode 2 unbounded without one.
float light_reach(int mode, float range, float scale, float b) {
    // sqrt(256 b) is the distance at which b / d^2 has fallen to 1/256: for b = 4 it is 32, and 4
    // / 1024 = 1/256. The range grows with the node's scale; b is expected to be scaled by the
    // caller already.
    const float r = range * scale;
    switch (mode) {
    case 0: return range > 0 ? r : std::sqrt(256 * b);
    case 1: return !(range > 0) ? std::sqrt(256 * b) : unbounded;
    case 2: return range > 0 ? r : unbounded;
    default: return unbounded;
    }
}

// The light count catches a list that grew or shrank under the same revision. A light renamed in
// place is noticed only if the scene's revision or id changes too.
bool table_matches(const LightKeyTable& t, const Scene& scene) {
    return t.built && t.scene == &scene && t.scene_id == scene.scene_id && t.revision == scene.revision &&
           t.light_count == scene.lights.size();
}

void rebuild_keys(LightKeyTable& t, const Scene& scene) {
    // This also empties the fading slots, which hold indices into the old light list;
    // select_family then finds the wrong slot count and picks afresh.
    t = LightKeyTable{};
    t.scene = &scene;
    t.scene_id = scene.scene_id;
    t.revision = scene.revision;
    t.light_count = scene.lights.size();
    t.built = true;
    const size_t n = scene.lights.size();
    t.keys.resize(n);
    t.hashes.resize(n);
    // Occurrences are counted by name within a family, not by source value. Two file lights named
    // "Lamp" get 0 and 1, while a glowing "Lamp" starts at 0 again.
    std::unordered_map<std::string, uint32_t> seen[2];
    for (size_t i = 0; i < n; ++i) {
        const SceneLight& l = scene.lights[i];
        const int family = is_glowing(l) ? 1 : 0;
        uint32_t& count = seen[family][l.name];
        t.keys[i] = {l.source, l.name, count};
        ++count;
        t.hashes[i] = light_key_hash(l.source, l.name, t.keys[i].occurrence);
        (family == 1 ? t.glowing : t.file).push_back(static_cast<uint32_t>(i));
        t.longest_name = std::max(t.longest_name, l.name.size());
    }
}

// Keys of the scene's lights: the table's when it was built for this scene,
// else counted here.
std::vector<LightKey> keys_of(const Scene& scene, const LightKeyTable& table) {
    if (table_matches(table, scene)) return table.keys;
    LightKeyTable fresh;
    rebuild_keys(fresh, scene);
    // The explicit move is needed: a member of a local object is not moved on return by itself and
    // would be copied.
    return std::move(fresh.keys);
}

// Higher score first, equal scores by lower light index.
bool ranks_before(const std::vector<float>& scores, uint32_t a, uint32_t b) {
    // The index tie-break makes this a total order, so the unstable sorts give the same result
    // each time. Scores must not be NaN, which would break the ordering the sorts rely on.
    if (scores[a] != scores[b]) return scores[a] > scores[b];
    return a < b;
}

void pick_best(const std::vector<uint32_t>& family, const std::vector<float>& scores, uint32_t capacity,
               std::vector<LightSlot>& slots) {
    // Sorts a copy, since the family list in the table must stay in light order, and only as far
    // as the slots reach.
    std::vector<uint32_t> order = family;
    const size_t take = std::min<size_t>(capacity, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take), order.end(),
                      [&](uint32_t a, uint32_t b) { return ranks_before(scores, a, b); });
    slots.assign(take, LightSlot{});
    for (size_t k = 0; k < take; ++k) slots[k].current = static_cast<int32_t>(order[k]);
}

// One frame of the fading selection; true when some slot is not settled.
bool fade_and_challenge(const std::vector<uint32_t>& family, const std::vector<float>& scores,
                        std::vector<LightSlot>& slots) {
    // A slot swaps its light in two halves, one step a call: the weight falls from 8 to 0 over
    // eight calls, the eighth puts the pending light in place, and eight more calls bring it back
    // to 8.
    for (LightSlot& s : slots) {
        if (s.pending >= 0) {
            if (s.weight > 0) --s.weight;
            if (s.weight <= 0) {
                s.weight = 0;
                s.current = s.pending;
                s.pending = -1;
            }
        } else if (s.weight < 8) {
            ++s.weight;
        }
    }
    // Marks both the light a slot shows and the one it is changing to, so that no light is given
    // to a second slot.
    std::vector<uint8_t> shown(scores.size(), 0);
    for (const LightSlot& s : slots) {
        shown[static_cast<size_t>(s.current)] = 1;
        if (s.pending >= 0) shown[static_cast<size_t>(s.pending)] = 1;
    }
    std::vector<size_t> free_slots;
    // Only settled slots at full weight may be challenged; a swap under way is finished first.
    for (size_t k = 0; k < slots.size(); ++k)
        if (slots[k].pending < 0 && slots[k].weight == 8) free_slots.push_back(k);
    // The arguments are swapped on purpose: the weakest held light comes first and meets the
    // strongest challenger.
    std::sort(free_slots.begin(), free_slots.end(), [&](size_t a, size_t b) {
        return ranks_before(scores, static_cast<uint32_t>(slots[b].current), static_cast<uint32_t>(slots[a].current));
    });
    std::vector<uint32_t> challengers;
    for (uint32_t i : family)
        if (!shown[i]) challengers.push_back(i);
    const size_t rounds = std::min(free_slots.size(), challengers.size());
    std::partial_sort(challengers.begin(), challengers.begin() + static_cast<std::ptrdiff_t>(rounds),
                      challengers.end(), [&](uint32_t a, uint32_t b) { return ranks_before(scores, a, b); });
    for (size_t k = 0; k < rounds; ++k) {
        LightSlot& s = slots[free_slots[k]];
        const float held = scores[static_cast<size_t>(s.current)];
        const float challenger = scores[challengers[k]];
        // The margin of 1.5 keeps two lights of similar score from trading places as the camera
        // moves: against a held score of 10 a challenger needs more than 15. A hidden light's -1
        // is raised to 0, so a challenger must still score above 0. Held scores rise and
        // challengers' fall along the loop, so the first pair that fails ends it.
        if (!(challenger > held && challenger > 1.5f * std::max(0.0f, held))) break;
        s.pending = static_cast<int32_t>(challengers[k]);
    }
    for (const LightSlot& s : slots)
        if (s.pending >= 0 || s.weight != 8) return true;
    return false;
}

bool select_family(const std::vector<uint32_t>& family, const std::vector<float>& scores, uint32_t capacity,
                   int mode, std::vector<LightSlot>& slots) {
    // Besides the explicit mode, a fresh pick is made when every light of the family fits, where
    // nothing competes, and when the slots do not fit the capacity, as after a rebuild of the
    // table.
    if (mode == light_selection::kNow || capacity >= family.size() || slots.size() != capacity) {
        pick_best(family, scores, capacity, slots);
        return false;
    }
    // Completes the swaps under way at full weight but keeps the earlier choice; the new scores
    // are not consulted.
    if (mode == light_selection::kSettle) {
        for (LightSlot& s : slots) {
            if (s.pending >= 0) s.current = s.pending;
            s.pending = -1;
            s.weight = 8;
        }
        return false;
    }
    return fade_and_challenge(family, scores, slots);
}

}  // namespace

uint32_t light_key_hash(uint32_t source, std::string_view name, uint32_t occurrence) {
    uint64_t h = wire::fnv1a64_u32(wire::FNV_OFFSET_BASIS, source);
    h = wire::fnv1a64_u32(h, occurrence);
    h = wire::fnv1a64(h, name.data(), name.size());
    // Folds the hash to 32 bits and sets the top bit, so a key is never 0. Only 31 bits tell
    // lights apart, so equal keys are unlikely but possible.
    return static_cast<uint32_t>((h >> 32) ^ h) | 0x80000000u;
}

void refresh_light_plan(const Scene& scene, LightPlan& plan, const LightKeyTable& table) {
    // Becomes the greatest power among the file's suns that are not switched off; it stays 0 when
    // the plan has file lights off.
    float x = 0;
    if (plan.file) {
        const MemberIndex members(plan.members);
        std::vector<LightKey> keys;
        for (size_t i = 0; i < scene.lights.size(); ++i) {
            const SceneLight& l = scene.lights[i];
            if (!is_file_sun(l)) continue;
            if (!plan.members.empty()) {
                // The keys are worked out at the first sun that needs them, as they may have to be
                // counted over the whole scene.
                if (keys.empty()) keys = keys_of(scene, table);
                if (switched_off(members.find(keys[i].source, keys[i].name, keys[i].occurrence))) continue;
            }
            const float b = light_power(l);
            if (b > x) x = b;
        }
    }
    const int32_t kind = wire::file_light_state(scene, x);
    plan.gain = kind == 2 ? 0.1f : 1.0f;
    // For kind 1 the two values undo each other: x = 8 gives sun_ev = -3 and sun_brightness = 2^3
    // = 8. For other kinds they are 0 and 1.
    plan.sun_ev = kind == 1 ? -std::log2(x) : 0.0f;
    plan.sun_brightness = std::exp2(-plan.sun_ev);
}

LightPlan summarize_scene_tables(const Scene& scene) {
    LightPlan plan;
    refresh_light_plan(scene, plan, LightKeyTable{});
    plan.rig = wire::file_light_state(scene) == 0;
    return plan;
}

LightPlan plan_with_overrides(const LightPlan& plan, const LightOverrides& overrides) {
    LightPlan out = plan;
    if (overrides.rig) out.rig = *overrides.rig;
    if (overrides.file) out.file = *overrides.file;
    if (overrides.glowing) out.glowing = *overrides.glowing;
    // The member list is replaced as a whole, even by an empty one. Gain and the sun values are
    // still those of `plan`; they follow a changed `file` or member list only after
    // refresh_light_plan has run on the result.
    out.members = overrides.members;
    return out;
}

void build_render_lights(const Scene& scene, const LightRigRecord& rig, const LightPlan& plan,
                         const Camera& camera, bool rig_only, LightKeyTable& table, int mode,
                         RenderLights& out) {
    // `records`, `keys` and `nodes` run in parallel, and entries 0 to 2 belong to the rig, so
    // whatever adds to one must add to all three.
    out = RenderLights{};
    const std::array<wire::LightRecord, 3> rig_records = make_setup_light(rig, scene.bounds, scene.z_up != 0);
    const std::array<int, 3> order = rig.master ? main_light_order(rig) : std::array<int, 3>{0, 1, 2};
    out.records.assign(rig_records.begin(), rig_records.end());
    for (int k = 0; k < 3; ++k) {
        // order[k] is the rig light behind record k. Taking the name through it ties the stable
        // key to the light rather than to its position: with the order 1, 0, 2 record 0 is "Fill".
        const char* name = rig_names[order[static_cast<size_t>(k)]];
        out.records[static_cast<size_t>(k)].stable_key = light_key_hash(rig_source, name, 0);
        out.keys.push_back({rig_source, name, 0});
        out.nodes.push_back(-1);
    }
    // Leaves before the plan is applied and the table touched: the rig is then lit even if the
    // plan has it off, and the fading slots stay as they were.
    if (rig_only) return;

    const MemberIndex members(plan.members);
    for (int k = 0; k < 3; ++k) {
        const int j = order[static_cast<size_t>(k)];
        wire::LightRecord& r = out.records[static_cast<size_t>(k)];
        const LightMember* m = members.find(rig_source, rig_names[j], 0);
        if (!plan.rig || switched_off(m)) switch_light_off(r);
        // Bit 2 of the flags is the casting of shadows. Among the rig lights only the key light (j
        // == 0) takes an override for it, wherever the order has put it.
        if (j == 0 && m != nullptr && m->casts.has_value()) r.flags = *m->casts ? (r.flags | 2u) : (r.flags & ~2u);
    }

    if (!table_matches(table, scene)) rebuild_keys(table, scene);
    LightKeyTable& t = table;
    const size_t n = scene.lights.size();
    const uint32_t glowing_count = static_cast<uint32_t>(std::min<size_t>(t.glowing.size(), UINT32_MAX));
    const uint32_t file_count = static_cast<uint32_t>(std::min<size_t>(t.file.size(), UINT32_MAX));
    const uint32_t glowing_cap = std::min(max_glowing_lights_shown, glowing_count);
    // Glowing lights take their share first and file lights get what is left. The subtraction is
    // unsigned, so max_glowing_lights_shown must not exceed the records left beside the rig.
    const uint32_t file_cap = std::min(wire::MAX_LIGHT_RECORDS - wire::RIG_LIGHT_COUNT - glowing_cap, file_count);

    t.node_scale.resize(scene.nodes.size());
    // Recomputed each call, since nodes may move while the light keys stay valid.
    for (size_t k = 0; k < scene.nodes.size(); ++k) t.node_scale[k] = mat4_uniform_scale(scene.nodes[k].pending_transform);
    // -1 marks a light that is switched off and ranks it below the 0 of a light that is on but out
    // of view or without power. Such a light can still hold a slot; its record is then written
    // switched off.
    t.scores.assign(n, -1.0f);
    t.visible.assign(n, 0);
    t.casts.assign(n, 0);
    const ViewVolume volume(camera);
    for (size_t i = 0; i < n; ++i) {
        const SceneLight& l = scene.lights[i];
        const LightMember* m = members.find(t.keys[i].source, t.keys[i].name, t.keys[i].occurrence);
        const bool family_on = is_glowing(l) ? plan.glowing : plan.file;
        t.visible[i] = family_on && !switched_off(m) ? 1 : 0;
        // Without an override, the light's own `enabled` field decides whether it casts, not
        // whether it is shown.
        t.casts[i] = m != nullptr && m->casts.has_value() ? (*m->casts ? 1 : 0) : (l.enabled != 0 ? 1 : 0);
        if (!t.visible[i]) continue;
        const int32_t node = light_node(scene, i);
        const float scale = node >= 0 ? t.node_scale[static_cast<size_t>(node)] : 1.0f;
        float b = light_power(l);
        // Distances in a node scaled by 2 double, so the power must grow fourfold to light its
        // surroundings the same. Type 1 has no such falloff and is left alone; the record's
        // intensity below follows the same rule.
        if (l.type != 1) b *= scale * scale;
        if (!(b > 0) || !std::isfinite(b)) {
            t.scores[i] = 0;
            continue;
        }
        if (l.type == 1) {
            // Ranks above every light with a finite score and skips the view test, as a type 1
            // light has no place to test. Several of them tie and go by index.
            t.scores[i] = unbounded;
            continue;
        }
        // The tree's lights carry no reach mode of their own: mode 0.
        const float reach = light_reach(0, l.range, scale, b);
        const Vec3 world = node >= 0 ? apply_point(scene.nodes[static_cast<size_t>(node)].pending_transform, l.position)
                                     : l.position;
        if (!volume.meets(world, reach)) {
            t.scores[i] = 0;
            continue;
        }
        const float rr = std::max(0.001f, scale * l.radius);
        const Vec3 to_eye{world.x - camera.eye.x, world.y - camera.eye.y, world.z - camera.eye.z};
        const float d2 = to_eye.x * to_eye.x + to_eye.y * to_eye.y + to_eye.z * to_eye.z;
        // Within the light's own radius the score stops growing, and the floor on the radius
        // prevents a division by zero. With b = 100 and a scaled radius of 1, the score is 4 at
        // distance 5 and 100 at any distance below 1.
        const float score = b / std::max(rr * rr, d2);
        t.scores[i] = std::isnan(score) ? 0.0f : score;
    }

    // Two separate statements, so that the file family takes its fading step even when the glowing
    // one already reports true.
    const bool fading_glow = select_family(t.glowing, t.scores, glowing_cap, mode, t.glowing_slots);
    const bool fading_file = select_family(t.file, t.scores, file_cap, mode, t.file_slots);
    out.fading = fading_glow || fading_file;

    struct Chosen {
        uint32_t light;
        float score;
        float weight;
    };
    std::vector<Chosen> chosen;
    chosen.reserve(t.glowing_slots.size() + t.file_slots.size());
    for (const std::vector<LightSlot>* slots : {&t.glowing_slots, &t.file_slots})
        for (const LightSlot& s : *slots)
            chosen.push_back({static_cast<uint32_t>(s.current), t.scores[static_cast<size_t>(s.current)],
                              static_cast<float>(s.weight) / 8.0f});
    std::sort(chosen.begin(), chosen.end(), [](const Chosen& a, const Chosen& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.light < b.light;
    });

    out.records.reserve(3 + chosen.size());
    for (const Chosen& c : chosen) {
        const SceneLight& l = scene.lights[c.light];
        wire::LightRecord r = wire::light_record_of(l, t.visible[c.light] != 0);
        const int32_t node = light_node(scene, c.light);
        // Only a light tied to its node through the scene's `light_nodes` is placed here. A light
        // with a node of its own keeps its local position, and `nodes` reports that node; for the
        // others it reports a negative one.
        if (l.node < 0 && node >= 0) {
            const Mat4& placement = scene.nodes[static_cast<size_t>(node)].pending_transform;
            if (!is_identity(placement)) {
                const Vec3 p = apply_point(placement, {r.position[0], r.position[1], r.position[2]});
                std::memcpy(r.position, &p, sizeof p);
                const Vec3 d = apply_vector(placement, {r.direction[0], r.direction[1], r.direction[2]});
                const float dl = length_of(d);
                // The placement may scale, so the direction is made unit length again, or zero
                // when it is too short or not finite. The half edges below keep their new length,
                // because it is the size of the light.
                const Vec3 dn = std::isfinite(dl) && dl > 1e-6f ? Vec3{d.x / dl, d.y / dl, d.z / dl} : Vec3{0, 0, 0};
                std::memcpy(r.direction, &dn, sizeof dn);
                float* edges[3] = {r.half_edge_u, r.half_edge_v, r.half_edge_w};
                for (float* e : edges) {
                    const Vec3 w = apply_vector(placement, {e[0], e[1], e[2]});
                    std::memcpy(e, &w, sizeof w);
                }
            }
        }
        const float s = node >= 0 ? t.node_scale[static_cast<size_t>(node)] : 1.0f;
        if (s != 1.0f) {
            r.range *= s;
            r.radius *= s;
            if (l.type != 1) r.intensity *= s * s;
        }
        r.flags = t.casts[c.light] != 0 ? (r.flags | 2u) : (r.flags & ~2u);
        // The fade shows only as dimming: a slot at weight 3 gives 0.375 of the intensity.
        r.intensity *= c.weight;
        if (!t.visible[c.light]) switch_light_off(r);
        r.stable_key = t.hashes[c.light];
        out.records.push_back(r);
        out.keys.push_back(t.keys[c.light]);
        out.nodes.push_back(l.node);
    }

    // With the rig off, record 0 is free and takes the brightest visible file sun. Chosen lights
    // start at record 3, so a best_record of 0 means that no sun was found.
    if (!plan.rig) {
        float best = 0;
        size_t best_record = 0;
        for (size_t j = 0; j < chosen.size(); ++j) {
            const SceneLight& l = scene.lights[chosen[j].light];
            if (!is_file_sun(l) || !t.visible[chosen[j].light]) continue;
            const float b = light_power(l);
            if (b > best) {
                best = b;
                best_record = 3 + j;
            }
        }
        if (best_record != 0) {
            out.records[0] = out.records[best_record];
            out.keys[0] = out.keys[best_record];
            out.nodes[0] = out.nodes[best_record];
            // Must follow the copy. The sun now stands in record 0, and leaving its first record
            // lit would count it twice; sun_slot tells where that record is.
            switch_light_off(out.records[best_record]);
            out.sun_slot = static_cast<uint32_t>(best_record);
        }
    }

    const auto clamp_count = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); };
    const auto non_negative = [](int32_t v) { return static_cast<uint64_t>(std::max(0, v)); };
    // Summed in 64 bits and then capped, so large counts cannot wrap; negative counts are taken as
    // 0. For example 70 file lights with room for 60, 2 unsupported and -1 dropped give 12.
    out.file_left_out = clamp_count(uint64_t{file_count - file_cap} + non_negative(scene.lights_unsupported) +
                                    non_negative(scene.lights_dropped));
    out.glowing_left_out = clamp_count(uint64_t{glowing_count - glowing_cap} + non_negative(scene.glowing_parts_dropped));
}

std::vector<LightKey> scene_light_keys(const Scene& scene) { return keys_of(scene, LightKeyTable{}); }

void build_render_lights_once(const Scene& scene, const LightRigRecord& rig, const LightPlan& plan,
                              const Camera& camera, bool rig_only, int mode, RenderLights& out) {
    // A new table has no slots, so any mode picks afresh here and nothing fades.
    LightKeyTable table;
    build_render_lights(scene, rig, plan, camera, rig_only, table, mode, out);
}

void prune_light_overrides(const Scene& scene, std::vector<LightMember>& members) {
    if (members.empty()) return;
    LightKeyTable keys;
    rebuild_keys(keys, scene);
    std::unordered_map<std::string, size_t> lights;
    lights.reserve(keys.keys.size());
    for (size_t i = 0; i < keys.keys.size(); ++i)
        lights.emplace(member_lookup_key(keys.keys[i].source, keys.keys[i].name, keys.keys[i].occurrence), i);
    std::vector<LightMember> kept;
    // Works on copies and reduces each to what differs from the defaults. A member is kept, in its
    // old order, if it still says something and names a rig light or a light of this scene.
    for (LightMember m : members) {
        bool marked = false;
        if (m.source == rig_source && m.index == 0) {
            for (int j = 0; j < 3; ++j) {
                if (m.name != rig_names[j]) continue;
                marked = true;
                // The key light's default is to cast, so only an explicit "no" is worth keeping;
                // the other two rig lights take no cast override at all.
                if (j != 0 || (m.casts.has_value() && *m.casts)) m.casts.reset();
            }
        }
        if (!marked) {
            const auto it = lights.find(member_lookup_key(m.source, m.name, m.index));
            if (it != lights.end()) {
                marked = true;
                const bool own = scene.lights[it->second].enabled != 0;
                if (m.casts.has_value() && *m.casts == own) m.casts.reset();
            }
        }
        // On is the default, so only "off" is stored. A member with `enabled` true and `casts`
        // equal to the light's own setting ends up empty and is dropped.
        if (m.enabled.has_value() && *m.enabled) m.enabled.reset();
        if (marked && (m.enabled.has_value() || m.casts.has_value())) kept.push_back(std::move(m));
    }
    members = std::move(kept);
}

}  // namespace tarnwick::dopus
