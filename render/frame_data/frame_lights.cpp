/*
 * Builds the frame's light list from the request and converts its lights for the shaders. The
 * first three places are a fixed rig of key, fill and rim, taken from records, from the settings,
 * or derived from the key; later records follow from place 3 on. Record lights are brought into
 * world space and dropped when they need a direction and have none. A last pass normalises
 * directions, so gpu_light_of and light_reach should be given lights from a finished list.
 */
#include "frame_data/frame_lights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/sun_rest.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::render {
namespace {

constexpr uint32_t flag_rig_from_records = 1u << 19;
constexpr uint32_t flag_key_only = 1u << 16;
constexpr uint32_t flag_yaw_follows_sun = 1u << 18;

Vec3 v3(const float* p) { return {p[0], p[1], p[2]}; }
void put(float* p, Vec3 v) {
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}
Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 mul(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Zero (and non-finite) vectors stay zero.
Vec3 normalised(Vec3 a) {
    const float l = length(a);
    return l > 0.0f && std::isfinite(l) ? mul(a, 1.0f / l) : Vec3{};
}

float luminance(const float* c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// The key light built from the settings (and the environment's sun).
Frame_Light settings_key(const Request_View& request, const Env_Sun* sun, uint8_t& sun_byte) {
    const wire::RenderSettings& s = request.header.settings;
    Frame_Light key;
    key.type = 1;
    key.casts_shadow = 1;
    key.falloff = Inverse_Square;
    const Vec3 towards{s.key_light_dir_x, s.key_light_dir_y, s.key_light_dir_z};
    Vec3 colour{1, 1, 1};
    float intensity = 1.0f;
    // A zero vector means no key was set: a fixed direction, white and intensity 1 apply, and the
    // settings' colour and intensity are not read.
    if (towards.x == 0.0f && towards.y == 0.0f && towards.z == 0.0f) {
        put(key.direction, {-0.3995010f, -0.7990019f, -0.4494385f});
    } else {
        // The settings name the direction towards the light (a key of
        // (0, 1, 0) stands overhead); the light shines the other way.
        put(key.direction, mul(normalised(towards), -1.0f));
        colour = {s.key_light_color_r, s.key_light_color_g, s.key_light_color_b};
        intensity = s.key_light_intensity > 0.0f ? s.key_light_intensity : 0.0f;
    }
    // The environment's sun replaces the direction chosen above but only tints the colour and
    // scales the intensity.
    if (sun) {
        float theta = s.env_yaw;
        const Vec3 d = sun->direction;
        // With this flag the turn from sun_rest_turn is added to the yaw, so the final angle
        // depends on where the sun stands in the environment.
        if (s.flags & flag_yaw_follows_sun) theta += sun_rest_turn(d.x, d.z);
        const float c = std::cos(theta), sn = std::sin(theta);
        // Turns the sun about the y axis; y and z are swapped afterwards for a scene whose up axis
        // is z.
        Vec3 turned{d.x * c + d.z * sn, d.y, d.z * c - d.x * sn};
        if (request.header.camera.up_axis == 1) std::swap(turned.y, turned.z);
        put(key.direction, mul(normalised(turned), -1.0f));
        colour = {colour.x * sun->color.x, colour.y * sun->color.y, colour.z * sun->color.z};
        // Strength 1 scales the intensity by 1.6 and strength 0 by 0.56. A result that is not
        // positive leaves the intensity as it was.
        const float lit = intensity * 1.6f * (0.35f + 0.65f * sun->strength);
        if (lit > 0.0f) intensity = lit;
        sun_byte = 1;
    }
    put(key.color, colour);
    key.intensity = intensity;
    return key;
}

// A rig record copied field by field, its falloff from the settings.
Frame_Light rig_copy(const wire::LightRecord& r, uint32_t flags) {
    // Unlike frame_light_from_record, this applies no placement, no emissive gain and no derived
    // range.
    Frame_Light l;
    put(l.direction, v3(r.direction));
    l.casts_shadow = int32_t(r.flags & 1u);
    put(l.color, v3(r.color));
    l.intensity = r.intensity;
    put(l.position, v3(r.position));
    l.radius = r.radius;
    // Copies three floats per edge, packing u, v and w into the nine floats of half_edges.
    std::memcpy(l.half_edges, r.half_edge_u, 12);
    std::memcpy(l.half_edges + 3, r.half_edge_v, 12);
    std::memcpy(l.half_edges + 6, r.half_edge_w, 12);
    l.range = r.range;
    // Bits 23 and 24 of the settings' flags give the whole rig one falloff; the record's own is
    // not used.
    l.falloff = int32_t((flags >> 23) & 3u);
    l.type = int32_t(r.type);
    l.not_directional = r.type != 1 ? 1 : 0;
    l.source = int32_t(r.source);
    l.cone_inner = r.cone_inner;
    l.cone_outer = r.cone_outer;
    l.object = int32_t(r.object);
    l.flag_b1 = int32_t((r.flags >> 1) & 1u);
    l.pattern = int32_t(r.pattern);
    return l;
}

// Fill and rim around the key, from the side vector of the key and the up
// axis.
void derived_fill_and_rim(const Request_View& request, const Frame_Light& key, Frame_Light& fill, Frame_Light& rim) {
    const bool z_up = request.header.camera.up_axis != 0;
    // Points towards the key light; the results are negated again below because lights store the
    // direction they shine in.
    const Vec3 d = normalised(mul(v3(key.direction), -1.0f));
    Vec3 a = z_up ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    // A key almost along the up axis would make the cross product vanish, so another axis steps
    // in. With y up and the key overhead, a becomes (0, 0, 1) and s is (1, 0, 0).
    if (std::fabs(dot(d, a)) > 0.95f) a = z_up ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
    const Vec3 s = normalised(cross(d, a));
    fill = Frame_Light{};
    rim = Frame_Light{};
    for (Frame_Light* l : {&fill, &rim}) {
        l->type = 1;
        l->casts_shadow = 1;
        l->falloff = Inverse_Square;
    }
    // The fill stands mostly to one side of the key and slightly raised. The rim uses -0.8 of d,
    // which puts it behind the subject on the other side. A key intensity of 2 gives them 0.76 and
    // 1.1.
    put(fill.direction, mul(normalised(add(add(mul(d, 0.3f), mul(s, -0.92f)), mul(a, 0.25f))), -1.0f));
    put(fill.color, {0.42f, 0.6f, 1.0f});
    fill.intensity = 0.38f * key.intensity;
    put(rim.direction, mul(normalised(add(add(mul(d, -0.8f), mul(s, 0.45f)), mul(a, 0.55f))), -1.0f));
    put(rim.color, {1.0f, 0.56f, 0.3f});
    rim.intensity = 0.55f * key.intensity;
}

// Applies the placement's 3 by 3 part, stored by columns. The translation in m[9] to m[11] is left
// out because directions and edges must not move with it.
Vec3 linear_part(const wire::PlacementRecord& p, Vec3 v) {
    return {p.m[0] * v.x + p.m[3] * v.y + p.m[6] * v.z, p.m[1] * v.x + p.m[4] * v.y + p.m[7] * v.z,
            p.m[2] * v.x + p.m[5] * v.y + p.m[8] * v.z};
}

}  // namespace

// Hashes the record with flags, colour and intensity cleared, so a light keeps its key when dimmed
// or recoloured but not when moved. The set top bit makes the key negative, apart from the rig's 0
// to 2.
int32_t light_stable_key(const wire::LightRecord& record) {
    wire::LightRecord shape = record;
    shape.flags = 0;
    shape.color[0] = shape.color[1] = shape.color[2] = 0.0f;
    shape.intensity = 0.0f;
    const uint64_t h = wire::fnv1a64(0xcbf29ce484222325ull, &shape, sizeof shape);
    const uint32_t folded = uint32_t(h) ^ uint32_t(h >> 32);
    return int32_t(folded | 0x80000000u);
}

// Turns a record into a world-space light, or nothing when a light that needs a direction has
// none.
std::optional<Frame_Light> frame_light_from_record(const Request_View& request, const wire::LightRecord& r) {
    Frame_Light l;
    l.falloff = int32_t(r.falloff);
    if (r.range > 0.0f) {
        l.range = r.range;
    } else if (r.falloff == 0 || r.falloff == 1) {
        l.range = std::sqrt(std::max(0.0f, luminance(r.color) * r.intensity) * 256.0f);
        if (r.falloff == 1) l.falloff = Inverse_Square_Windowed;
    }
    l.intensity = r.intensity;
    const float gain = request.header.settings.emissive_gain;
    if (r.source == 2 && gain > 0.0f) l.intensity *= std::clamp(gain, 0.0625f, 1024.0f);

    Vec3 position = v3(r.position), direction = v3(r.direction);
    Vec3 edges[3] = {v3(r.half_edge_u), v3(r.half_edge_v), v3(r.half_edge_w)};
    l.object = int32_t(r.object);
    if (r.object != wire::LIGHT_NO_OBJECT) {
        wire::PlacementRecord p;  // the identity
        // An index past the placements keeps the identity, so the record's values are then taken
        // as world space.
        if (r.object < request.placements.size()) p = request.placements[r.object];
        position = add(linear_part(p, position), {p.m[9], p.m[10], p.m[11]});
        // The placement may scale, so the direction is normalised again while the edges below keep
        // the scale as the light's size. A direction that collapses to zero is rejected at the
        // end.
        direction = normalised(linear_part(p, direction));
        for (Vec3& e : edges) e = linear_part(p, e);
    }
    put(l.position, position);
    put(l.direction, direction);
    for (int k = 0; k < 3; ++k) put(l.half_edges + 3 * k, edges[k]);
    put(l.color, v3(r.color));
    l.casts_shadow = int32_t(r.flags & 1u);
    l.flag_b1 = int32_t((r.flags >> 1) & 1u);
    l.cone_inner = r.cone_inner;
    l.cone_outer = r.cone_outer;
    l.radius = r.radius;
    l.pattern = int32_t(r.pattern);
    l.shadow_slot = -1;
    l.type = int32_t(r.type);
    l.source = int32_t(r.source);
    l.not_directional = r.type != 1 ? 1 : 0;
    // Type 2 needs no direction. The negated test also rejects a NaN length.
    if (r.type != 2 && !(length(direction) >= 1e-6f)) return std::nullopt;
    return l;
}

void light_list_into(Frame_Light_List& list, const Request_View& request, const Env_Sun* sun) {
    // The storage is set up when it is too small and reused afterwards, so entries past list.count
    // may be left from an earlier call.
    if (list.backing.size() < frame_light_capacity) list.backing.assign(frame_light_capacity, Frame_Light{});
    const wire::RenderSettings& s = request.header.settings;
    const std::span<const wire::LightRecord> records = request.lights;
    list.sun = 0;
    list.count = 0;
    list.skipped = request.lights_dropped;

    Frame_Light rig[3];
    if ((s.flags & flag_rig_from_records) && records.size() >= 3) {
        for (int i = 0; i < 3; ++i) rig[i] = rig_copy(records[size_t(i)], s.flags);
    } else if (s.flags & flag_rig_from_records) {
        // With fewer than three records the key comes from the settings without the sun, and the
        // fill and rim stay default-constructed.
        rig[0] = settings_key(request, nullptr, list.sun);
    } else {
        rig[0] = settings_key(request, sun, list.sun);
        if (!(s.flags & flag_key_only)) derived_fill_and_rim(request, rig[0], rig[1], rig[2]);
    }
    for (int i = 0; i < 3; ++i) {
        rig[i].stable_key = i;
        rig[i].wire_index = i;
        rig[i].shadow_slot = -1;
    }
    rig[0].shadow_slot = s.shadow_samples == 0 ? -1 : 0;
    // Bit 2 of a record's flags lets its bit 0 veto the rig light's shadow; the AND can switch
    // casting off but not on.
    for (size_t i = 0; i < std::min<size_t>(3, records.size()); ++i)
        if (records[i].flags & 4u) rig[i].casts_shadow &= int32_t(records[i].flags & 1u);
    // A directional first record with source 1 and bit 2 clear replaces the rig's key entirely. If
    // it has no usable direction, the key built above stays.
    if (!records.empty() && records[0].source == 1 && records[0].type == 1 && !(records[0].flags & 4u)) {
        if (const std::optional<Frame_Light> key = frame_light_from_record(request, records[0])) {
            rig[0] = *key;
            rig[0].stable_key = 0;
            rig[0].wire_index = 0;
            rig[0].shadow_slot = s.shadow_samples != 0 && (records[0].flags & 2u) ? 0 : -1;
            // The replaced key no longer comes from the environment's sun, so the mark set by
            // settings_key is cleared.
            list.sun = 0;
        }
    }
    for (int i = 0; i < 3; ++i) list.backing[size_t(i)] = rig[i];
    list.count = 3;

    // The first three records belong to the rig, so the loop starts at 3 and does nothing for
    // shorter lists. A pass adds at most one light, which keeps the count within the capacity.
    const size_t total = std::min<size_t>(std::max<size_t>(3, records.size()), frame_light_capacity);
    for (size_t i = 3; i < total; ++i) {
        std::optional<Frame_Light> light = frame_light_from_record(request, records[i]);
        // A rejected record leaves no gap: if record 3 fails, record 4 takes place 3 with
        // wire_index 4. Use wire_index, not the place, to get back to the record.
        if (!light) {
            ++list.skipped;
            continue;
        }
        // The top bit is set on a record's own key too, which keeps it apart from the rig's keys.
        light->stable_key = records[i].stable_key != 0 ? int32_t(records[i].stable_key | 0x80000000u)
                                                       : light_stable_key(records[i]);
        light->wire_index = int32_t(i);
        list.backing[list.count++] = *light;
    }
    for (uint32_t i = 0; i < list.count; ++i) {
        Frame_Light& l = list.backing[i];
        if (l.type == 2) continue;
        const Vec3 d = v3(l.direction);
        // Rig lights can arrive here without a direction. They keep their place, since the first
        // three are fixed, but stop casting shadows.
        if (!(length(d) >= 1e-6f)) {
            l.casts_shadow = 0;
            continue;
        }
        put(l.direction, normalised(d));
    }
}

Gpu_Light gpu_light_of(const Frame_Light& l) {
    Gpu_Light g;
    std::copy_n(l.direction, 3, g.direction);
    g.casts_shadow = l.casts_shadow ? 1.0f : 0.0f;
    std::copy_n(l.color, 3, g.color);
    g.intensity = l.intensity;
    std::copy_n(l.position, 3, g.position);
    g.radius = l.radius;
    g.range = l.range;
    g.falloff = float(l.falloff);
    // 0 is directional, 2 is a spot and 1 is any other type.
    g.kind = l.type == 3 ? 2.0f : (l.not_directional ? 1.0f : 0.0f);
    g.pattern = float(l.pattern);
    g.cos_inner = std::cos(l.cone_inner);
    g.cos_outer = std::cos(l.cone_outer);
    g.shadow_slot = float(l.shadow_slot);
    g.source = float(l.source);
    std::copy_n(l.half_edges, 3, g.half_edge_u);
    std::copy_n(l.half_edges + 3, 3, g.half_edge_v);
    std::copy_n(l.half_edges + 6, 3, g.half_edge_w);
    return g;
}

// Distance beyond which the light counts for nothing, infinite for directional lights and those
// without falloff. Luminance 1 reaches 16 with inverse square and 256 with falloff 4. The falloff
// cases match those in light_screen_weight, so a new one belongs in both.
float light_reach(const Frame_Light& l) {
    constexpr float unlimited = std::numeric_limits<float>::infinity();
    if (!l.not_directional) return unlimited;
    const float lum = std::max(luminance(l.color) * l.intensity, 0.0f);
    const float root = std::sqrt(lum * 256.0f);
    switch (l.falloff) {
        case Inverse_Square_Windowed:
        case Linear: return l.range > 0.0f ? l.range : root;
        case No_Falloff: return unlimited;
        case 4: return 256.0f * lum;
        default: return root;
    }
}

}  // namespace tarnwick::render
