#include "tarnwick/wire/scene_lights.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/import/glow_lights.h"

namespace tarnwick::wire {

namespace {

constexpr uint32_t sun_type = 1;
constexpr uint32_t spot_type = 3;
constexpr uint32_t file_source = 1;

// The value when above 0, else 0; NaN fails the test and gives 0 as well.
float positive_or_zero(float v) { return v > 0 ? v : 0.0f; }

bool spot_pattern_allowed(uint32_t pattern) { return pattern == 0 || (pattern >= 2 && pattern <= 6); }

}  // namespace

bool is_known_light_kind(int32_t kind) { return kind >= 1 && kind <= 3; }

LightRecord scene_light_record(const SceneLight& light, uint32_t flags) {
    LightRecord r{};
    r.type = is_known_light_kind(static_cast<int32_t>(light.type)) ? light.type : 2u;
    r.source = light.source;
    r.flags = light.enabled != 0 ? flags : (flags & ~2u);
    r.object = light.node < 0 ? LIGHT_NO_OBJECT : static_cast<uint32_t>(light.node);
    r.position[0] = light.position.x;
    r.position[1] = light.position.y;
    r.position[2] = light.position.z;
    r.range = positive_or_zero(light.range);
    const float dx = light.direction.x, dy = light.direction.y, dz = light.direction.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (std::isfinite(length) && length > 0.000001f) {
        r.direction[0] = dx / length;
        r.direction[1] = dy / length;
        r.direction[2] = dz / length;
    }
    r.radius = positive_or_zero(light.radius);
    r.color[0] = light.color.x;
    r.color[1] = light.color.y;
    r.color[2] = light.color.z;
    r.intensity = light.intensity;
    r.cone_inner = light.cone_inner;
    r.cone_outer = light.cone_outer;
    r.falloff = light.light_mask;
    const Vec3* edges[3] = {&light.half_edge_u, &light.half_edge_v, &light.half_edge_w};
    float* out[3] = {r.half_edge_u, r.half_edge_v, r.half_edge_w};
    for (int e = 0; e < 3; ++e) {
        out[e][0] = edges[e]->x;
        out[e][1] = edges[e]->y;
        out[e][2] = edges[e]->z;
    }
    r.pattern = light.type == spot_type && spot_pattern_allowed(light.user_value) ? light.user_value : 0u;
    r.stable_key = 0;
    return r;
}

LightRecord light_record_of(const SceneLight& light, bool visible) {
    return scene_light_record(light, visible ? 1u : 0u);
}

bool has_own_file_light(const SceneLight& light) { return light.source == file_source && light.user_flag == 0; }

bool has_own_file_light(std::span<const SceneLight> lights) {
    return std::any_of(lights.begin(), lights.end(), [](const SceneLight& l) { return has_own_file_light(l); });
}

float brightest_file_sun(const Scene& scene) {
    float best = 0;
    for (const SceneLight& l : scene.lights)
        if (l.type == sun_type && has_own_file_light(l)) best = std::max(best, light_power(l));
    return best;
}

int32_t file_light_state(const Scene& scene, float brightest_sun) {
    if (!has_own_file_light(std::span<const SceneLight>(scene.lights))) return 0;
    return brightest_sun > 0 ? 1 : 2;
}

int32_t file_light_state(const Scene& scene) { return file_light_state(scene, brightest_file_sun(scene)); }

int32_t scene_sun_state(const Scene& scene) {
    const SceneLight* sun = nullptr;
    float best = 0;
    for (const SceneLight& l : scene.lights) {
        if (l.type != sun_type) continue;
        const float power = light_power(l);
        if (std::isfinite(power) && power > best) {
            best = power;
            sun = &l;
        }
    }
    if (!sun) return 0;
    const float up = scene.z_up ? sun->direction.z : sun->direction.y;
    return up < 0 ? 1 : 2;
}

}  // namespace tarnwick::wire
