/*
 * Builds a scene light from a placed-light spec and converts the spec to and from a one-line text
 * key. make_light_scene wraps the built light in a scene with a single node. The key writer and
 * reader share no table, only a field order: kind, ten reals, shadow switch, three direction
 * parts, pattern. A change to one has to be made in the other, or the numbers land in the wrong
 * fields.
 */
#include "tarnwick/composition/lights/placed_light.h"

#include "tarnwick/scene_state/scene_lines.h"

#include <charconv>
#include <cmath>

namespace tarnwick::dopus {

namespace {

constexpr float pi_f = 3.1415927f;

float length_of(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// w / |w|, or +z when |w| is infinite or not above 1e-12.
Vec3 normalise_or_up(const Vec3& w) {
    const float l = length_of(w);
    if (std::isinf(l) || !(l > 1e-12f)) return {0, 0, 1};
    return {w.x / l, w.y / l, w.z / l};
}

Vec3 scaled(const Vec3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

// Splits at runs of spaces; only the space character separates.
struct Tokens {
    std::string_view rest;

    // At the end of the text, or when only spaces are left, this returns false and leaves token
    // and rest as they were.
    bool next(std::string_view& token) {
        size_t at = 0;
        while (at < rest.size() && rest[at] == ' ') ++at;
        if (at == rest.size()) return false;
        size_t end = at;
        while (end < rest.size() && rest[end] != ' ') ++end;
        token = rest.substr(at, end - at);
        rest = rest.substr(end);
        return true;
    }
};

bool read_finite(Tokens& t, float& out) {
    std::string_view token;
    if (!t.next(token)) return false;
    float v = 0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
    // The whole token has to be a number, so "1.5x" is refused, as are "inf" and "nan"; out keeps
    // its old value on failure.
    if (r.ec != std::errc() || r.ptr != token.data() + token.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

const char* placed_light_kind_name(uint8_t kind) {
    switch (kind) {
    case placed_point: return "point";
    case placed_spot: return "spot";
    case placed_sun: return "sun";
    default: return "area";
    }
}

SceneLight make_scene_light(const PlacedLightSpec& spec) {
    SceneLight light;
    // An index into the scene's nodes: make_light_scene pushes exactly one, so 0 is that node.
    light.node = 0;
    const bool sun = spec.kind == placed_sun, spot = spec.kind == placed_spot, area = spec.kind == placed_area;
    light.name = sun ? "Sun" : "Light";
    light.type = sun ? 1u : spot ? 3u : 2u;
    light.color = {spec.colour[0], spec.colour[1], spec.colour[2]};
    light.intensity = spec.intensity;
    light.range = spec.range;
    light.enabled = spec.casts != 0 ? 1 : 0;  // the shadow switch
    light.user_flag = 1;                      // placed by the user
    if (spot) {
        // Keeps the inner cone within the outer: inner 0.8 with outer 0.5 gives 0.5.
        light.cone_inner = std::fmin(spec.cone_inner, spec.cone_outer);
        light.cone_outer = spec.cone_outer;
        light.user_value = spec.pattern;
    }
    // An area light gets the radius of the sphere whose surface equals the rectangle: 2 by 2 gives
    // sqrt(1 / pi), about 0.564, and 4 pi r squared is 4 again.
    light.radius = area ? std::sqrt((spec.width * 0.5f) * (spec.height * 0.5f) / pi_f) : spec.radius;

    const Vec3 d{spec.direction[0], spec.direction[1], spec.direction[2]};
    const float l = length_of(d);
    Vec3 dir;
    // Written as a negation so that a NaN length lands here with the zero one and gives -z; an
    // infinite or tiny length, such as 1e-13, gives +z in the next branch.
    if (!(l > 0))
        dir = {0, 0, -1};
    else if (std::isinf(l) || !(l > 1e-12f))
        dir = {0, 0, 1};
    else
        dir = {d.x / l, d.y / l, d.z / l};
    light.direction = dir;

    if (area) {
        // The helper axis must not be parallel to dir or the cross product vanishes, hence x once
        // dir is nearly vertical. For dir (0, 0, -1), width 2 and height 4, u is (-1, 0, 0) and v
        // is (0, 2, 0).
        const Vec3 aux = std::fabs(dir.y) < 0.99f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
        const Vec3 u = scaled(normalise_or_up(cross(aux, dir)), spec.width * 0.5f);
        const Vec3 v = scaled(normalise_or_up(cross(dir, u)), spec.height * 0.5f);
        light.half_edge_u = u;
        light.half_edge_v = v;
    }
    return light;
}

Scene make_light_scene(const PlacedLightSpec& spec) {
    Scene scene;
    SceneNode node;
    node.name = spec.kind == placed_sun ? "Sun" : "Light";
    scene.nodes.push_back(std::move(node));
    scene.lights.push_back(make_scene_light(spec));
    return scene;
}

namespace {

// format_real appended: a finite value through to_chars, which spells it
// the same way without a string of its own (every listing of a scene with
// many lights writes these keys).
void append_real(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += format_real(v);
        return;
    }
    char buffer[40];
    // Nine significant digits are enough for a float to read back exactly: 0.1f becomes
    // 0.100000001. That is far shorter than the buffer, so the result code is not looked at.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 9);
    out.append(buffer, r.ptr);
}

}  // namespace

std::string light_spec_key(const PlacedLightSpec& spec) {
    std::string key;
    key.reserve(160);
    append_light_spec_key(key, spec);
    return key;
}

// Appends without clearing, so a caller can gather many keys in one string.
void append_light_spec_key(std::string& key, const PlacedLightSpec& spec) {
    key += placed_light_kind_name(spec.kind);
    const float reals[10] = {spec.colour[0],  spec.colour[1],  spec.colour[2], spec.intensity, spec.range,
                             spec.cone_inner, spec.cone_outer, spec.radius,    spec.width,     spec.height};
    for (float v : reals) {
        key += ' ';
        append_real(key, v);
    }
    // Any nonzero switch is written as 1, so specs that differ only in that value share a key.
    key += spec.casts != 0 ? " 1" : " 0";
    for (float v : spec.direction) {
        key += ' ';
        append_real(key, v);
    }
    key += ' ';
    key += std::to_string(spec.pattern);
}

bool read_light_spec_key(std::string_view key, PlacedLightSpec& out) {
    Tokens t{key};
    std::string_view token;
    if (!t.next(token)) return false;
    // Parsing fills this local and copies it to out at the very end, so a refused key leaves out
    // untouched.
    PlacedLightSpec s;
    const char* names[4] = {"point", "spot", "sun", "area"};
    int kind = -1;
    // The position in names becomes the kind, so the list has to follow the numeric values of the
    // placed_ constants.
    for (int k = 0; k < 4; ++k)
        if (token == names[k]) kind = k;
    if (kind < 0) return false;
    s.kind = static_cast<uint8_t>(kind);
    float* reals[10] = {&s.colour[0],  &s.colour[1],  &s.colour[2], &s.intensity, &s.range,
                        &s.cone_inner, &s.cone_outer, &s.radius,    &s.width,     &s.height};
    for (float* r : reals)
        if (!read_finite(t, *r)) return false;
    if (!t.next(token) || (token != "0" && token != "1")) return false;
    s.casts = token == "1" ? 1 : 0;
    for (float& r : s.direction)
        if (!read_finite(t, r)) return false;
    s.pattern = 0;
    // The pattern may be absent and is then 0; when present it has to be 0 or 2 to 6.
    if (t.next(token)) {
        uint32_t p = 0;
        if (token.empty() || token[0] < '0' || token[0] > '9') return false;
        const auto r = std::from_chars(token.data(), token.data() + token.size(), p);
        if (r.ec != std::errc() || r.ptr != token.data() + token.size() || p >= 7 || p == 1) return false;
        s.pattern = p;
    }
    out = s;
    return true;
}

}  // namespace tarnwick::dopus
