/*
 * Fits the key light's shadow boxes and turns each into a view-projection matrix. cascades_fit
 * drives the frame: it picks the whole-scene fit or the camera fit to fill boxes, lets
 * keep_cascades mark layers as kept or refit, and ends in cascade_fit_matrices, which reads those
 * marks to choose the box it applies. All stages share one Cascade_State, so the marks must be
 * settled before the matrices are built. The light travels along the key direction, and a box's
 * eye lies upstream of its centre by half of near + far.
 */
#include "frame_data/shadow_cascades.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"
#include "frame_data/key_light.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::render {
namespace {

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 mul(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }

// Unit length, or `fallback` for a zero (or not finite) vector.
Vec3 normalised_or(Vec3 v, Vec3 fallback) {
    const float l = length(v);
    // The negated test also catches a NaN length, so zero, NaN and infinite vectors all take the
    // fallback.
    if (!(l > 0.0f) || !std::isfinite(l)) return fallback;
    return mul(v, 1.0f / l);
}

// Drops w without dividing by it, so it suits view matrices and their inverses but not a
// projection; fit_camera divides by w itself where it unprojects.
Vec3 point_through(const Mat4& m, Vec3 p) {
    const Vec4 r = mat4_apply(m, {p.x, p.y, p.z, 1.0f});
    return {r.x, r.y, r.z};
}

// Row r of the view matrix's rotation: the right (0), up (1) axes.
Vec3 view_row(const Mat4& v, int r) { return {v.m[r], v.m[4 + r], v.m[8 + r]}; }

// Bit 0 of the index picks max x, bit 1 max y, bit 2 max z: corner 5 is (max x, min y, max z).
std::array<Vec3, 8> box_corners(const std::array<float, 6>& b) {
    std::array<Vec3, 8> c;
    for (int k = 0; k < 8; ++k)
        c[size_t(k)] = {(k & 1) ? b[3] : b[0], (k & 2) ? b[4] : b[1], (k & 4) ? b[5] : b[2]};
    return c;
}

// Within about 8 degrees of vertical, +y is too close to the light direction to give a stable
// right axis, so +z takes over.
Vec3 up_hint_for(Vec3 l) { return std::fabs(l.y) > 0.99f ? Vec3{0, 0, 1} : Vec3{0, 1, 0}; }

// The grown cache box: half extents and texel x 1.25, near and far moved
// apart about their middle by 1.25.
Cascade_Box grown(const Cascade_Box& b) {
    Cascade_Box g = b;
    g.half_width *= 1.25f;
    g.half_height *= 1.25f;
    // The middle stays put, so the light eye does not move. A camera box with near e and far 3e
    // becomes 0.75e to 3.25e.
    const float middle = (b.near + b.far) * 0.5f, half = 1.25f * (b.far - b.near) * 0.5f;
    g.near = middle - half;
    g.far = middle + half;
    g.texel *= 1.25f;
    return g;
}

// Compares representations, not values: a NaN equals the same NaN, while +0 and -0 differ.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(Vec3 a, Vec3 b) { return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z); }

// Encloses the scene's corners together with the points where their shadows land on the floor,
// seen along the light, in one box for layer 0.
void fit_whole_scene(Cascade_State& s, const Cascade_Frame& f, const Request_View& request) {
    const Vec3 l = normalised_or(f.key_direction, {0, 0, 1});
    const bool z_up = request.header.camera.up_axis != 0;
    const Vec3 u = z_up ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    const float lo = z_up ? f.draw_bounds[2] : f.draw_bounds[1];
    const float hi = z_up ? f.draw_bounds[5] : f.draw_bounds[4];
    // The floor height is relative to the lowest side of the bounds along the up axis, not to the
    // world origin.
    const float h = request.header.settings.floor_height + std::min(lo, hi);

    std::array<Vec3, 16> points;
    size_t count = 0;
    const std::array<Vec3, 8> corners = box_corners(f.draw_bounds);
    for (const Vec3& q : corners) points[count++] = q;
    const float ul = dot(u, l);
    // Floor points are added just for light that clearly heads downwards; a level direction would
    // make the division by ul below blow up.
    if (ul < -0.0001f) {
        const Vec3 mn{f.draw_bounds[0], f.draw_bounds[1], f.draw_bounds[2]};
        const Vec3 mx{f.draw_bounds[3], f.draw_bounds[4], f.draw_bounds[5]};
        const Vec3 centre = mul(add(mn, mx), 0.5f);
        const Vec3 p = add(centre, mul(u, h - dot(u, centre)));
        // Grazing light would throw shadows out without limit, so a landing point lies at most
        // about four scene diagonals from its corner.
        const float reach = 4.0f * length(sub(mx, mn)) + 1e-6f;
        for (const Vec3& q : corners) {
            // Distance from the corner along the light to the floor plane. A corner 2 above the
            // floor with ul = -0.5 gives -2 / -0.5 = 4; a corner on or below the floor gives no
            // positive t and adds nothing.
            const float t = dot(u, sub(p, q)) / ul;
            if (t > 0.0f) points[count++] = add(q, mul(l, std::min(t, reach)));
        }
    }
    Vec3 c{};
    for (size_t i = 0; i < count; ++i) c = add(c, points[i]);
    c = mul(c, 1.0f / float(count));
    float r0 = 0.0f;
    for (size_t i = 0; i < count; ++i) r0 = std::max(r0, length(sub(points[i], c)));

    const Vec3 hint = up_hint_for(l);
    // One unit further back than the radius puts every point at least 1 in front of the eye, up to
    // rounding; visible points have negative z in this view.
    const Vec3 eye = sub(c, mul(l, r0 + 1.0f));
    const Mat4 view = look_at_view(eye, c, hint);
    Vec3 mn{largest_float, largest_float, largest_float}, mx{-largest_float, -largest_float, -largest_float};
    for (size_t i = 0; i < count; ++i) {
        const Vec3 v = point_through(view, points[i]);
        mn = {std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z)};
        mx = {std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z)};
    }
    // The margin grows with softness, since jittered directions sweep the shadow sideways; the
    // constant term keeps it above zero for a scene shrunk to a point.
    const float m = r0 * s.softness + 0.001f * r0 + 1e-5f;
    Cascade_Box& b = s.boxes[0];
    b.centre = point_through(matrix_inverse(view), mul(add(mn, mx), 0.5f));
    b.half_width = std::max((mx.x - mn.x) * 0.5f, 0.0001f) + m;
    b.half_height = std::max((mx.y - mn.y) * 0.5f, 0.0001f) + m;
    // View z is negated into distance: the largest z is the nearest point. The lower limits keep
    // near positive and far beyond it.
    b.near = std::max(-mx.z - m, 0.0001f);
    b.far = std::max(m - mn.z, b.near + 0.001f);
    b.texel = 2.0f * std::max(b.half_width, b.half_height) / float(s.resolution);
    b.up_hint = hint;
    // The single layer's far split is the largest float, so no finite view depth falls beyond it.
    s.split_far = {largest_float, 0, 0, 0};
    s.cascade_near = 0.0f;
    s.view_plane = {0, 0, 0, 0};
    s.count = 1;
}

// Cuts the camera frustum into n depth slices and gives each a square box around its bounding
// sphere. A sphere's size does not change when the camera merely turns, so the texel size holds
// still too.
void fit_camera(Cascade_State& s, const Cascade_Frame& f, const Request_View& request, uint32_t n) {
    const wire::CameraRecord& cam = request.header.camera;
    const Vec3 eye{cam.eye_x, cam.eye_y, cam.eye_z}, target{cam.target_x, cam.target_y, cam.target_z};
    const Mat4 view = look_at_view(eye, target, {cam.up_x, cam.up_y, cam.up_z});
    const Mat4 inverse_view = matrix_inverse(view);
    const Mat4 inverse_projection = matrix_inverse(projection_of(request));

    const Vec3 smin{f.draw_bounds[0], f.draw_bounds[1], f.draw_bounds[2]};
    const Vec3 smax{f.draw_bounds[3], f.draw_bounds[4], f.draw_bounds[5]};
    const Vec3 scentre = mul(add(smin, smax), 0.5f);
    float near = cam.near_z;
    const float reach = length(sub(eye, scentre)) + 4.0f * length(sub(smax, smin));
    // A NaN far plane falls back to the scene-based reach, and a far plane beyond that reach is
    // pulled in, so the layers are not spread over empty distance.
    float far = std::isnan(cam.far_z) ? reach : std::min(cam.far_z, reach);
    if (s.range[1] > 0.0f) {
        const float n2 = std::max(s.range[0], near), f2 = std::min(s.range[1], far);
        // The measured depth range can narrow the camera's range but not widen it, and is ignored
        // when the two do not overlap.
        if (n2 < f2) near = n2, far = f2;
    }
    // An empty or NaN range leaves no cascades, so cascade_fit_matrices has nothing to loop over.
    if (!(far > near)) {
        s.count = 0;
        return;
    }
    const std::array<float, 5> split = cascade_splits(near, far, n);
    const Vec3 l = normalised_or(f.key_direction, {0, 0, 1});
    const Vec3 hint = (length(f.key_direction) > 0.0f && std::fabs(l.y) > 0.99f) ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    const std::array<float, 6>& all = f.draw_bounds;
    // Empty bounds have min above max; their corners must not stretch the depth range below.
    const bool all_present = all[0] <= all[3];
    const std::array<Vec3, 8> all_corners = box_corners(all);

    // The clip corners' near and far points in view space.
    const float clip[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Vec3 pn[4], pf[4];
    for (int k = 0; k < 4; ++k) {
        // Clip depth 0 is the near plane and 1 the far plane. Each pair of points fixes one edge
        // of the frustum.
        const Vec4 a = mat4_apply(inverse_projection, {clip[k][0], clip[k][1], 0.0f, 1.0f});
        const Vec4 b = mat4_apply(inverse_projection, {clip[k][0], clip[k][1], 1.0f, 1.0f});
        pn[k] = mul({a.x, a.y, a.z}, 1.0f / a.w);
        pf[k] = mul({b.x, b.y, b.z}, 1.0f / b.w);
    }
    for (uint32_t i = 0; i < n; ++i) {
        std::array<Vec3, 8> corner;
        for (int k = 0; k < 4; ++k) {
            const float zn = pn[k].z, zf = pf[k].z;
            for (int e = 0; e < 2; ++e) {
                const float d = split[i + uint32_t(e)];
                // Depth d lies at view z = -d. With zn = -1, zf = -101 and d = 51, t is 50 / 100 =
                // 0.5, which lands on z = -51. Equal depths would divide by zero, so they use t =
                // 0.
                const float t = zn == zf ? 0.0f : (d + zn) / (zn - zf);
                corner[size_t(k * 2 + e)] = add(pn[k], mul(sub(pf[k], pn[k]), t));
            }
        }
        Vec3 c{};
        for (const Vec3& p : corner) c = add(c, p);
        c = mul(c, 1.0f / 8.0f);
        float r = 0.0f;
        for (const Vec3& p : corner) r = std::max(r, length(sub(p, c)));
        // Beyond softness and a small relative margin, the last term adds about one texel, which
        // covers the shift of up to half a texel per axis when the centre is snapped.
        float radius = r + r * s.softness + 0.001f * r + 1e-5f + 2.0f * r / float(s.resolution);
        // Rounds the radius up to the next eighth of an octave, so that tiny changes do not alter
        // the texel size: 10 becomes 2^3.375, about 10.37. The growth stays below about 9 percent.
        if (radius > 0.0f) radius = std::exp2(std::ceil(8.0f * std::log2(radius)) / 8.0f);
        const Vec3 centre = point_through(inverse_view, c);
        // Half the box's depth: at least the radius, and enough to reach a radius past the scene
        // corner furthest towards the light, so casters outside the slice still throw shadows into
        // it.
        float e = radius;
        if (all_present)
            for (const Vec3& k : all_corners) e = std::max(e, dot(sub(centre, k), l) + radius);
        Cascade_Box& b = s.boxes[i];
        b.centre = centre;
        b.half_width = b.half_height = radius;
        // Near e and far 3e put the eye 2e upstream, so the box spans from e before its centre to
        // e behind it.
        b.near = e;
        b.far = 3.0f * e;
        b.texel = 2.0f * radius / float(s.resolution);
        b.up_hint = hint;
        s.split_far[i] = split[i + 1];
    }
    s.cascade_near = split[0];
    const Vec3 forward = normalised_or(sub(target, eye), {0, 0, 1});
    // The dot product of this plane with (p, 1) is the depth of p along the camera's forward axis.
    s.view_plane = {forward.x, forward.y, forward.z, -dot(forward, eye)};
    s.count = n;
}

// Reuses a layer's box from an earlier frame while it still covers what this frame needs,
// otherwise stores a grown one with room for later movement. Layer 0 is left out and is fitted
// afresh each frame.
void keep_cascades(Cascade_State& s, const Cascade_Frame& f) {
    const Vec3 l = cascade_key_direction(f.key_direction, f.soft_offset);
    for (int64_t k = 1; k < s.count; ++k) {
        const Cascade_Box snapped = shadow_snap_to_texels(s.boxes[size_t(k)], l, s.resolution);
        Cascade_Keep_Entry& entry = s.keep[size_t(k)];
        // A kept box was snapped in the basis of its own direction and up hint; any changed bit in
        // either makes the texel grids differ, so the entry cannot be reused.
        bool keep = entry.valid != 0 && same_bits(entry.direction, l) && same_bits(snapped.up_hint, entry.box.up_hint);
        if (keep) {
            const Cascade_Box& c = entry.box;
            const Mat4 basis = look_at_view({0, 0, 0}, l, c.up_hint);
            const Vec3 x = view_row(basis, 0), y = view_row(basis, 1);
            const Vec3 d = sub(snapped.centre, c.centre);
            // Positions along the light, measured in one common frame so that boxes with different
            // eyes can be compared.
            auto eye_of = [&](const Cascade_Box& b) { return dot(b.centre, l) - (b.near + b.far) * 0.5f; };
            auto front = [&](const Cascade_Box& b) { return eye_of(b) + std::max(b.near, 0.0001f); };
            auto back = [&](const Cascade_Box& b) { return eye_of(b) + b.far; };
            // The fresh box must lie inside the kept one sideways and in depth, and the kept
            // texels may be at most 1.5 times as coarse. An entry starts 1.25 times as coarse and
            // so outlasts two radius steps down (about 1.49), but not three (about 1.62).
            keep = std::fabs(dot(d, x)) + snapped.half_width <= c.half_width &&
                   std::fabs(dot(d, y)) + snapped.half_height <= c.half_height && front(snapped) >= front(c) &&
                   back(snapped) <= back(c) && 1.5f * snapped.texel >= c.texel;
        }
        if (keep) {
            s.kept[size_t(k)] = true;
            continue;
        }
        s.refit[size_t(k)] = true;
        // cascade_fit_matrices repeats this expression for a refit layer; the two must stay alike,
        // or the box drawn this frame would differ from the one later frames reuse.
        entry.box = shadow_snap_to_texels(grown(s.boxes[size_t(k)]), l, s.resolution);
        entry.direction = l;
        entry.valid = 1;
    }
}

}  // namespace

Vec3 cascade_key_direction(Vec3 key_direction, Vec2 o) { return jittered_key_direction(key_direction, o); }

Cascade_Box shadow_snap_to_texels(const Cascade_Box& box, Vec3 direction, uint32_t resolution) {
    const Vec3 l = normalised_or(direction, {0, 1, 0});
    const Mat4 basis = look_at_view({0, 0, 0}, l, box.up_hint);
    const Vec3 x = view_row(basis, 0), y = view_row(basis, 1), z = view_row(basis, 2);
    // Texel size comes from the half width and serves both axes, which suits the square boxes of
    // the camera fit.
    const float t = 2.0f * box.half_width / float(resolution);
    Cascade_Box out = box;
    // A zero, NaN or infinite texel would poison the rounding, so such a box comes back unsnapped.
    if (!(t > 0.0f) || !std::isfinite(t)) return out;
    // With texels of 0.5, a coordinate of 3.3 is 6.6 texels, rounds to 7 and becomes 3.5. The
    // coordinate along the light stays exact, as it does not move the grid.
    const float cx = std::round(dot(box.centre, x) / t) * t;
    const float cy = std::round(dot(box.centre, y) / t) * t;
    const float cz = dot(box.centre, z);
    // The basis is orthonormal: its transpose takes the coordinates back.
    out.centre = add(add(mul(x, cx), mul(y, cy)), mul(z, cz));
    return out;
}

uint32_t cascade_layer_texels(const wire::RenderSettings& settings, uint32_t render_side, uint32_t map_size,
                              bool thumbnail_shadow) {
    if (!thumbnail_shadow || !quick_render(settings)) return map_size;
    // A render side of 900 on a 2048 map doubles 512 once and yields 1024. The final minimum
    // handles maps smaller than 512 or not a power of two.
    uint32_t texels = 512;
    while (texels < map_size && texels < render_side) texels *= 2;
    return std::min(texels, map_size);
}

bool cascade_keep_on(uint32_t interaction, const Helper_Options& options) {
    return (interaction & 1u) && options.cascade_keep;
}

uint64_t cascade_keep_key(const Request_View& request, uint64_t placement_hash,
                          std::span<const uint8_t> key_light_bytes) {
    // The camera is not hashed, so the key survives a moving view, while a change in any hashed
    // input makes cascades_fit drop the kept boxes. Each call continues from the previous hash, so
    // the order of the fields matters.
    uint64_t h = wire::FNV_OFFSET_BASIS;
    auto bytes = [&](const void* p, size_t n) { h = wire::fnv1a64(h, p, n); };
    const wire::RequestHeader& hd = request.header;
    const uint64_t geometry = hd.geometry_id != 0 ? hd.geometry_id : hd.scene_id;
    bytes(&hd.scene_id, 8);
    bytes(&geometry, 8);
    bytes(&placement_hash, 8);
    bytes(&hd.settings.anim_time, 4);
    bytes(&hd.skin_id, 8);
    bytes(key_light_bytes.data(), key_light_bytes.size());
    return h;
}

std::array<float, 5> cascade_splits(float near, float far, uint32_t n) {
    std::array<float, 5> s{};
    n = std::clamp<uint32_t>(n, 1, 4);
    s[0] = near;
    const float near2 = std::max(far * 0.0001f, near);
    for (uint32_t i = 1; i < n; ++i) {
        const float t = float(i) / float(n);
        // A quarter even split, three quarters geometric. Near 1, far 100 and n = 2 give 0.25 x
        // 50.5 + 0.75 x 10 = 20.125 for the middle split.
        s[i] = 0.25f * (near + (far - near) * t) + 0.75f * near2 * std::pow(far / near2, t);
    }
    // Unused entries repeat far, so the array does not decrease past the last cascade.
    for (uint32_t i = n; i <= 4; ++i) s[i] = far;
    return s;
}

void cascades_fit(Cascade_State& s, const Cascade_Frame& f, const Request_View& request) {
    const uint32_t n = std::min<uint32_t>(f.layer_count, 4);
    const bool wide = !quick_render(request.header.settings);
    s.count = 0;
    s.whole_scene = false;
    s.frame_key = f.key;
    s.resolution = std::max<uint32_t>(f.resolution, 1);
    if (s.key_shadow_active && n > 0) {
        // A key that is not directional gets the whole-scene layer in a quick render and no
        // cascades at all with wide shadows, where count stays 0.
        if (f.key_not_directional) {
            if (!wide) {
                s.whole_scene = true;
                fit_whole_scene(s, f, request);
            }
        } else if (wide && n >= 2) {
            fit_camera(s, f, request, n);
        } else {
            s.whole_scene = true;
            fit_whole_scene(s, f, request);
        }
    }

    // These marks belong to one frame; a leftover one would make cascade_fit_matrices apply a
    // cached or grown box by mistake.
    s.kept = {};
    s.refit = {};
    if (!s.key_shadow_active) {
        s.keep = {};
        s.keep_key = f.keep_on ? f.key : 0;
    } else if (!(f.keep_on && !s.whole_scene && f.key == s.keep_key)) {
        // Keeping turned off, a whole-scene fit or a new key empties the cache. When keeping
        // applies, keep_cascades then finds no valid entry and refits layers 1 and up.
        s.keep = {};
        s.keep_key = f.keep_on ? f.key : 0;
        if (f.keep_on && !s.whole_scene && s.count >= 2) keep_cascades(s, f);
    } else if (s.count >= 2) {
        keep_cascades(s, f);
    }
    cascade_fit_matrices(s, f.key_direction, f.soft_offset);
}

void cascade_fit_matrices(Cascade_State& s, Vec3 key_direction, Vec2 soft_offset) {
    // Matrices and applied boxes of an earlier frame stay in the state when the key casts no
    // shadow.
    if (!s.key_shadow_active) return;
    const Vec3 l = cascade_key_direction(key_direction, soft_offset);
    s.fitted_direction = l;
    const int64_t count = std::min<int64_t>(s.count, 4);
    for (int64_t k = 0; k < count; ++k) {
        const size_t i = size_t(k);
        Cascade_Box b;
        // The kept box is used as stored, since snapping it again could move it; a whole-scene box
        // is applied unsnapped.
        if (s.kept[i])
            b = s.keep[i].box;
        else if (s.refit[i])
            b = shadow_snap_to_texels(grown(s.boxes[i]), l, s.resolution);
        else if (s.whole_scene)
            b = s.boxes[i];
        else
            b = shadow_snap_to_texels(s.boxes[i], l, s.resolution);
        s.applied[i] = b;
        const Vec3 eye = sub(b.centre, mul(l, (b.near + b.far) * 0.5f));
        const Mat4 view = look_at_view(eye, b.centre, b.up_hint);
        // Uses the same lower limit as the depth test in keep_cascades, so that test judges the
        // range really drawn.
        const float n = std::max(b.near, 0.0001f), f = b.far;
        Mat4 p;
        for (float& v : p.m) v = 0.0f;
        // A degenerate box (zero extent or depth) gets the identity scale
        // rather than an infinite one, so that no NaN reaches the shaders.
        const float hw = b.half_width > 0.0f ? b.half_width : 1.0f;
        const float hh = b.half_height > 0.0f ? b.half_height : 1.0f;
        const float depth = f - n > 0.0f ? f - n : 1.0f;
        // Column-major orthographic projection with depth 0 at near and 1 at far: for n = 10 and f
        // = 30, view z = -20 gives 20/20 - 10/20 = 0.5.
        p.m[0] = 1.0f / hw;
        p.m[5] = 1.0f / hh;
        p.m[10] = -1.0f / depth;
        p.m[14] = -n / depth;
        p.m[15] = 1.0f;
        Mat4 m = mat4_multiply(p, view);
        for (float v : m.m)
            if (!std::isfinite(v)) {
                // One bad element discards the whole matrix, as a partly replaced one would still
                // distort the layer.
                m = Mat4{};
                break;
            }
        s.matrices[i] = m;
    }
}

}  // namespace tarnwick::render
