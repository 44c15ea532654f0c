/*
 * Works out the key light's values for one sample of a frame. key_light_prepare copies the rig,
 * settles the softness, aims a key that stands at a point towards the scene centre, and only then
 * draws the sample's offset, because the offset is scaled by the final softness.
 * jittered_key_direction takes such an offset and tilts a direction by it. No state is kept here
 * between calls.
 */
#include "frame_data/key_light.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "frame_data/frame_switches.h"
#include "frame_data/samples.h"

namespace tarnwick::render {
namespace {

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 scaled(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 unit_or(Vec3 a, Vec3 fallback) {
    const float l = std::sqrt(dot(a, a));
    // A zero, infinite or NaN length takes the fallback, so no caller divides by zero.
    return l > 0.0f && std::isfinite(l) ? scaled(a, 1.0f / l) : fallback;
}

}  // namespace

float shadow_softness_of(float s) { return s > 0.0f ? std::min(s, 0.35f) : 0.0093f; }

Vec2 soft_shadow_offset(uint32_t sample_index, float softness) {
    const Vec2 h = halton_pair(int32_t(sample_index), 6);
    const float px = 2.0f * h.x - 1.0f, py = 2.0f * h.y - 1.0f;
    // The centre would reach 0 / 0 in the second branch below.
    if (px == 0.0f && py == 0.0f) return {0.0f, 0.0f};
    constexpr float quarter = std::numbers::pi_v<float> / 4.0f;
    float r, theta;
    // Dividing by the larger coordinate keeps the ratio within -1 and 1. With h = (0.75, 0.5), px
    // is 0.5 and py 0, so r is 0.5, theta 0 and the offset (0.5 * softness, 0).
    if (std::fabs(px) > std::fabs(py)) {
        r = px;
        theta = quarter * py / px;
    } else {
        r = py;
        theta = std::numbers::pi_v<float> / 2.0f - quarter * px / py;
    }
    return {softness * r * std::cos(theta), softness * r * std::sin(theta)};
}

Vec3 jittered_key_direction(Vec3 key_direction, Vec2 o) {
    const Vec3 l = unit_or(key_direction, {0.0f, 1.0f, 0.0f});
    // A reference nearly parallel to l would leave a cross product close to zero, so steep
    // directions use the x axis.
    const Vec3 reference = std::fabs(l.y) < 0.9f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
    const Vec3 t = unit_or(cross(reference, l), {1.0f, 0.0f, 0.0f});
    const Vec3 b = cross(l, t);
    const Vec3 j{l.x + o.x * t.x + o.y * b.x, l.y + o.x * t.y + o.y * b.y, l.z + o.x * t.z + o.y * b.z};
    return unit_or(j, l);
}

Key_Light_Frame key_light_prepare(const Frame_Light_List& list, const Request_View& request, const Key_Scene& scene,
                                  uint32_t sample_index) {
    const wire::RenderSettings& s = request.header.settings;
    Key_Light_Frame k;
    for (size_t i = 0; i < 3 && i < list.count; ++i) k.rig[i] = list.backing[i];
    k.sun = list.sun;
    // A reference into the copy: aiming the key below leaves the caller's list untouched.
    Frame_Light& key = k.rig[0];
    k.key_shadowed = s.shadow_samples != 0 && key.casts_shadow != 0 && key.shadow_slot == 0;
    k.softness = shadow_softness_of(s.shadow_softness);
    if (scene.uploaded) {
        k.key_shadow_active = true;
        if (key.not_directional) {
            const Vec3 centre{0.5f * (scene.min.x + scene.max.x), 0.5f * (scene.min.y + scene.max.y),
                              0.5f * (scene.min.z + scene.max.z)};
            const Vec3 d{centre.x - key.position[0], centre.y - key.position[1], centre.z - key.position[2]};
            const float distance = std::sqrt(dot(d, d));
            if (distance > 0.0f && std::isfinite(distance)) {
                key.direction[0] = d.x / distance;
                key.direction[1] = d.y / distance;
                key.direction[2] = d.z / distance;
                // A radius of 0.5 at distance 5 gives 0.1, in place of the softness from the
                // settings.
                if (key.radius > 0.0f) k.softness = std::min(key.radius / distance, 0.35f);
            }
            k.cascades_skipped = !quick_render(s);
        }
    }
    k.offset = soft_shadow_offset(sample_index, k.softness);
    return k;
}

}  // namespace tarnwick::render
