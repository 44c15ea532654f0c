#include "passes/shadow/cascade_receivers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick::render {
namespace {

constexpr float infinite = std::numeric_limits<float>::infinity();

// How far from a point of the band the shadow filters read, in world units
// (shadow_sampling.glsl): the normal offset (at most three texels), the
// 3 x 3 comparisons (a texel of the map) and the soft filter's taps (its
// search and its disc, each at most half the penumbra the light's size
// gives over the layer's depth at the widest level, at least two texels, at
// most 192), twice over for safety.
float filter_reach(const Cascade_Box& b, float softness, int32_t map_size) {
    const float texel = std::max(b.texel, 0.0f);
    const float side = float(std::max(map_size, 1));
    const float depth = std::max(b.far - b.near, 0.0f);
    const float scale = b.half_width > 0.0f ? depth * 2.0f * std::tan(std::fabs(softness)) / (2.0f * b.half_width) : 0.0f;
    const float soft_uv = std::max(2.0f / side, std::min(0.5f * scale, 192.0f / side));
    const float soft = soft_uv * texel * side;
    const float compare = 2.0f * std::max(b.half_width, 0.0f) / side;
    return 2.0f * (3.0f * texel + compare + soft);
}

float dot3(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

Cascade_Receivers cascade_receivers_of(const std::array<float, 6>& box, bool z_up, float floor_height,
                                       bool volumetric, bool landscape) {
    Cascade_Receivers r;
    const int up = z_up ? 2 : 1;
    r.up = z_up ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    r.lowest = box[size_t(up)] + std::min(floor_height, 0.0f);
    r.bounded = !volumetric && !landscape && box[size_t(up)] <= box[size_t(up) + 3] && std::isfinite(r.lowest);
    return r;
}

Cascade_Band cascade_band(const Cascade_State& cs, int64_t k, int32_t map_size) {
    const int64_t count = std::min<int64_t>(cs.count, 4);
    Cascade_Band band{-infinite, infinite, 0.0f};
    if (k < 0 || k >= count) return band;
    band.margin = filter_reach(cs.applied[size_t(k)], cs.softness, map_size);
    if (!std::isfinite(band.margin)) return Cascade_Band{-infinite, infinite, 0.0f};
    if (k > 0) band.lo = cs.split_far[size_t(k) - 1] - band.margin;
    if (k < count - 1) band.hi = cs.split_far[size_t(k)] + band.margin;
    return band;
}

bool shadow_reaches_band(const std::array<float, 6>& b, const Cascade_State& cs, const Cascade_Receivers& r,
                         const Cascade_Band& band) {
    if (!r.bounded) return true;
    for (float v : b)
        if (std::isnan(v)) return true;
    const Vec3 l = cs.fitted_direction;
    const Vec3 f{cs.view_plane[0], cs.view_plane[1], cs.view_plane[2]};
    const float w = cs.view_plane[3];
    const float down = -dot3(r.up, l);
    const float along_l = dot3(f, l);
    // A filter tap of a receiver may lie the band's margin below it.
    const float lowest = r.lowest - band.margin;
    float lo = infinite, hi = -infinite;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{b[corner & 1 ? 3 : 0], b[corner & 2 ? 4 : 1], b[corner & 4 ? 5 : 2]};
        const float a = dot3(f, p) + w;
        // How far along the key direction the shadow of this corner can
        // travel before it passes below every receiver.
        float t = infinite;
        if (down > 1e-4f) t = std::max(dot3(r.up, p) - lowest, 0.0f) / down;
        const float swept = along_l == 0.0f ? a : a + along_l * t;
        lo = std::min({lo, a, swept});
        hi = std::max({hi, a, swept});
    }
    if (std::isnan(lo) || std::isnan(hi)) return true;
    return hi >= band.lo && lo <= band.hi;
}

}  // namespace tarnwick::render
