/*
 * Turns a request and a sample index into the lens offset and sub-pixel jitter of one accumulated
 * sample, and decides when motion blur and temporal reuse apply. Both kinds of sample rest on
 * radical_inverse: pixel_jitter calls it directly, while lens_sample goes through halton_pair,
 * which adds a hashed shift. lens_setup has to run before lens_sample, which works from the Lens
 * it returns. Nothing here keeps state, so the same request and index give the same sample.
 */
#include "frame_data/samples.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "frame_data/frame_switches.h"

namespace tarnwick::render {
namespace {

// halton_pair reads entries d - 2 and d - 1 with d clamped to 2..46, so the table needs exactly 46
// primes.
constexpr uint32_t halton_primes[46] = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53,
                                        59, 61, 67, 71, 73, 79, 83, 89, 97, 101, 103, 107, 109, 113, 127,
                                        131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181, 191, 193, 197, 199};

double hashed_offset(uint32_t k) {
    uint32_t h = (k ^ 3291323695u) * 668265263u;
    h = (h >> 15) ^ h;
    return double(h) * (1.0 / 4294967296.0);
}

float fraction_below_one(double x) {
    const float f = float(x - std::floor(x));
    // Rounding to float can reach 1.0 from just below it.
    return f < 1.0f ? f : std::nextafter(1.0f, 0.0f);
}

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Vec3 normalised_or(Vec3 a, Vec3 fallback) {
    const float l = length(a);
    if (!(l > 1e-12f) || !std::isfinite(l)) return fallback;
    return {a.x / l, a.y / l, a.z / l};
}

bool has_splats(const Request_View& request) {
    return request.splats.count > 0 || !request.splats.stream_path.empty();
}

}  // namespace

// Takes digits off n from the lowest up, each weighted base times less than the one before. In
// base 2, n = 6 has the digits 0, 1, 1 and gives 0 + 0.25 + 0.125 = 0.375.
double radical_inverse(uint32_t n, uint32_t base) {
    double result = 0.0;
    double scale = 1.0 / base;
    uint64_t power = base;
    while (n > 0) {
        result += double(n % base) * scale;
        n /= base;
        power *= base;
        if (power > 0xFFFFFFFFull) {
            // The next digit would need a base power beyond 32 bits.
            break;
        }
        scale /= base;
    }
    return result;
}

Vec2 halton_pair(int32_t index, uint32_t dimension) {
    const uint32_t d = std::clamp<uint32_t>(dimension, 2, 46);
    double u = 0.0, v = 0.0;
    if (index != -1) {
        const uint32_t n = uint32_t(int64_t(index) + 1);
        u = radical_inverse(n, halton_primes[d - 2]);
        v = radical_inverse(n, halton_primes[d - 1]);
    }
    // Both terms are below 1, so the sum stays under 2 and fraction_below_one wraps it back into
    // the unit interval.
    u += hashed_offset(d);
    v += hashed_offset(d + 1);
    return {fraction_below_one(u), fraction_below_one(v)};
}

Lens lens_setup(const Request_View& request) {
    const wire::RenderSettings& s = request.header.settings;
    const wire::CameraRecord& c = request.header.camera;
    const float aperture = std::clamp(s.accum_aperture, 0.0f, 0.25f);
    const Vec3 eye{c.eye_x, c.eye_y, c.eye_z}, target{c.target_x, c.target_y, c.target_z};
    const float distance = length(sub(target, eye));
    const float half_fov = c.fov_y_radians * 0.5f;
    // The float comparisons are negated so that a NaN aperture, distance or field of view also
    // disables the lens.
    if (!(s.heavy_effects & 8u) || !(s.accum_flags & 1u) || c.projection == 1 || !(aperture > 0.0f) ||
        !(distance > 0.0f) || !(half_fov > 0.0f && half_fov < std::numbers::pi_v<float> / 2))
        return {};
    Lens lens;
    lens.enabled = true;
    lens.aperture = aperture;
    // The setting is a multiple of the eye-to-target distance: 0.5 with a target 10 units away
    // focuses at 5. Zero or less focuses on the target itself.
    const float k = s.accum_focus_distance > 0.0f ? std::clamp(s.accum_focus_distance, 0.05f, 4.0f) : 1.0f;
    lens.focus_distance = distance * k;
    // Counts 1 to 3 become 3, because lens_sample divides by the cosine of half a blade's wedge,
    // which is 0 for two blades.
    lens.blades = s.accum_blades == 0 ? 0 : s.accum_blades <= 3 ? 3 : int32_t(std::min<uint32_t>(s.accum_blades, 11));
    lens.blade_rotation = s.accum_blade_rotation;
    return lens;
}

Lens_Sample lens_sample(const Request_View& request, const Lens& lens, int32_t index) {
    if (!lens.enabled) return {};
    const float pi = std::numbers::pi_v<float>;
    const Vec2 h = halton_pair(index, 16);
    const float a = 2.0f * h.x - 1.0f, b = 2.0f * h.y - 1.0f;
    float x = 0.0f, y = 0.0f;
    // Maps the square to the disk with equal areas: the larger coordinate becomes the signed
    // radius and the ratio of the two sets the angle. The exact centre is skipped because it would
    // divide 0 by 0.
    if (a != 0.0f || b != 0.0f) {
        float r, phi;
        if (std::fabs(a) > std::fabs(b)) {
            r = a;
            phi = (pi / 4) * (b / a);
        } else {
            r = b;
            phi = pi / 2 - (pi / 4) * (a / b);
        }
        x = r * std::cos(phi);
        y = r * std::sin(phi);
    }
    if (lens.blades > 0 && (x != 0.0f || y != 0.0f)) {
        const float theta = std::atan2(y, x);
        const float w = 2.0f * pi / float(lens.blades);
        float m = std::fmod(theta - lens.blade_rotation, w);
        if (m < 0.0f) m += w;
        const float e = m - w / 2;
        // e is the angle from the middle of the blade's wedge. cos(w / 2) and cos(pi / blades) are
        // equal, so the new radius is r / cos(e): unchanged at the middle of an edge and longest
        // at a corner.
        const float r = std::sqrt(x * x + y * y) * std::cos(w / 2) / std::cos(e) / std::cos(pi / float(lens.blades));
        x = r * std::cos(theta);
        y = r * std::sin(theta);
    }
    const wire::CameraRecord& c = request.header.camera;
    const Vec3 forward = normalised_or(sub({c.target_x, c.target_y, c.target_z}, {c.eye_x, c.eye_y, c.eye_z}), {0, 0, 1});
    const Vec3 right = normalised_or(cross(forward, {c.up_x, c.up_y, c.up_z}), {1, 0, 0});
    const Vec3 up = cross(right, forward);
    // The aperture is a fraction of the view's half height at the focus plane. A half height of 2
    // units and an aperture of 0.1 give a radius of 0.2; when frame and output heights match, the
    // shift below moves the image by the same 0.1, which cancels the offset at that depth.
    const float radius = std::tan(c.fov_y_radians * 0.5f) * lens.focus_distance * lens.aperture;
    Lens_Sample out;
    out.eye_offset = {radius * (x * right.x + y * up.x), radius * (x * right.y + y * up.y),
                      radius * (x * right.z + y * up.z)};
    const float ow = float(request.width), oh = float(request.height);
    const float aspect = c.aspect > 0.0f ? c.aspect : (oh > 0.0f ? ow / oh : 1.0f);
    const float fw = c.frame_width ? float(c.frame_width) : ow;
    const float fh = c.frame_height ? float(c.frame_height) : oh;
    if (ow > 0.0f && oh > 0.0f)
        out.projection_shift = {x * lens.aperture / aspect * fw / ow, y * lens.aperture * fh / oh};
    return out;
}

Vec2 pixel_jitter(const Request_View& request, int32_t index, uint32_t width, uint32_t height) {
    if (!(request.header.settings.flags & 2u) || width == 0 || height == 0) return {};
    double x = -0.5, y = -0.5;
    if (index != -1) {
        const uint32_t d = uint32_t(int64_t(index) + 1);
        x = radical_inverse(d, 2) - 0.5;
        y = radical_inverse(d, 3) - 0.5;
    }
    return {float(2.0 * x / width), float(-2.0 * y / height)};
}

bool motion_blur_wanted(const Request_View& request) {
    const wire::RenderSettings& s = request.header.settings;
    if (!(s.heavy_effects & 8u) || !(s.accum_flags & 4u) || !(s.accum_shutter > 0.0f) || request.bones.empty())
        return false;
    if (s.actor_count > 0) return true;
    return s.anim_clip < request.clips.size() && ((s.flags & (1u << 27)) || request.vertex_count == 0);
}

bool taa_wanted(const Request_View& request, const Helper_Options& options) {
    return options.taa && !has_splats(request);
}

float history_weight_after_reprojection(float kept_weight) {
    // The result climbs from about 1.22 at a kept weight of 1 towards a ceiling of 100; 81 gives 1
    // / (0.01 + 0.01) = 50.
    return 1.0f / (0.81f / std::max(kept_weight, 1.0f) + 0.01f);
}

float effective_sample_count(uint32_t samples, float history_weight) {
    const float n = float(std::max<uint32_t>(samples, 1));
    if (!(history_weight > 0.0f)) return n;
    // Weight 1 gives n back and n = 1 gives the weight itself; 4 samples at weight 0.5 count as 16
    // / 5 = 3.2.
    return n * n / (n + 1.0f / history_weight - 1.0f);
}

}  // namespace tarnwick::render
