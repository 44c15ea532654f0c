/*
 * Builds the camera, object and volume matrices of a frame and a few scalar measures taken from
 * them. The request's camera record yields a projection and a view, their product is the
 * view-projection, and its inverse goes back from clip space to the world. Placement records
 * compose with object transforms, and the volume's matrix and box rest on that same composition.
 * Nothing is kept between calls, so results depend on the arguments alone. Degenerate input mostly
 * ends in a usable fallback: the identity, an empty box or 0.
 */
#include "frame_data/frame_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tarnwick::render {
namespace {

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }
Vec3 scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// Element access in column-major order: the column comes first, so at(m, 3, 1) is m.m[13], the y
// translation.
float& at(Mat4& m, int column, int row) { return m.m[column * 4 + row]; }

// A default Mat4 is the identity, so builders that set only some elements start here; otherwise a
// perspective matrix would keep a stray 1 in its last element.
Mat4 zero_matrix() {
    Mat4 m;
    for (float& v : m.m) v = 0.0f;
    return m;
}

}  // namespace

Mat4 look_at_view(Vec3 eye, Vec3 target, Vec3 up) {
    Vec3 f = sub(target, eye);
    const float fl = length(f);
    // A coincident (or non-finite) eye and target have no direction: look
    // along +z rather than dividing by zero.
    f = (fl > 1e-12f && std::isfinite(fl)) ? scale(f, 1.0f / fl) : Vec3{0, 0, 1};
    // The basis is right s, up u and forward f. The length of f x up falls to 0 when up is
    // parallel to f or is itself zero.
    Vec3 s = cross(f, up);
    float sl = length(s);
    // Written as a negated comparison so that a NaN length also takes the fallback.
    if (!(sl >= 1e-6f)) {
        // The y axis serves while f is not close to it, otherwise z does. With |f.y| below 0.9 the
        // cross product is at least about 0.43 long, so the division below is well conditioned.
        const Vec3 axis = std::fabs(f.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
        s = cross(f, axis);
        sl = length(s);
    }
    s = scale(s, 1.0f / sl);
    // s and f are perpendicular unit vectors, so u needs no normalising.
    const Vec3 u = cross(s, f);
    Mat4 m = zero_matrix();
    at(m, 0, 0) = s.x, at(m, 0, 1) = u.x, at(m, 0, 2) = -f.x;
    at(m, 1, 0) = s.y, at(m, 1, 1) = u.y, at(m, 1, 2) = -f.y;
    at(m, 2, 0) = s.z, at(m, 2, 1) = u.z, at(m, 2, 2) = -f.z;
    // The translation takes the eye to the origin. The rows hold s, u and -f, so a target 5 units
    // ahead lands at z = -5.
    at(m, 3, 0) = -dot(s, eye), at(m, 3, 1) = -dot(u, eye), at(m, 3, 2) = dot(f, eye), at(m, 3, 3) = 1.0f;
    return m;
}

Mat4 projection_of_camera(const wire::CameraRecord& camera, uint32_t width, uint32_t height) {
    const float n = camera.near_z, f = camera.far_z;
    const float a = camera.aspect > 0.0f ? camera.aspect
                                         : float(width > 1 ? width : 1) / float(height > 1 ? height : 1);
    const bool ortho = camera.projection == 1;
    // Half extents of the whole frame: at the near plane for perspective.
    const float t = ortho ? camera.view_half_height : std::tan(camera.fov_y_radians * 0.5f);
    // For perspective, t is the half height at distance 1; the tile branch below multiplies it by
    // the near distance.
    Mat4 m = zero_matrix();
    if (ortho) {
        at(m, 0, 0) = 1.0f / (a * t);
        at(m, 1, 1) = 1.0f / t;
        at(m, 2, 2) = 1.0f / (n - f);
        at(m, 3, 2) = n / (n - f);
        at(m, 3, 3) = 1.0f;
    } else {
        at(m, 0, 0) = 1.0f / (a * t);
        at(m, 1, 1) = 1.0f / t;
        // With near 1 and far 3 both depth terms are -1.5 and w is -z: view z = -1 gives 0 / 1 =
        // 0, and z = -3 gives 3 / 3 = 1.
        at(m, 2, 2) = f / (n - f);
        at(m, 2, 3) = -1.0f;
        at(m, 3, 2) = -n * f / (f - n);
    }
    const uint64_t fw = camera.frame_width, fh = camera.frame_height;
    // A tile counts only when it lies wholly inside a nonzero frame and is not the whole frame;
    // otherwise the full projection stands. The sums are 64-bit so that a large offset plus the
    // size cannot wrap and pass the test.
    const bool tile = fw != 0 && fh != 0 && uint64_t(camera.tile_x) + width <= fw &&
                      uint64_t(camera.tile_y) + height <= fh &&
                      !(camera.tile_x == 0 && camera.tile_y == 0 && width == fw && height == fh);
    if (!tile) return m;
    // The tile's edges in the whole frame's -1..1 range. A 100-pixel tile at tile_x 100 of a
    // 200-pixel frame spans 0 to 1, the right half. Rows count downwards, so y starts at +1 and
    // falls.
    const double x0 = 2.0 * camera.tile_x / double(fw) - 1.0;
    const double x1 = 2.0 * (double(camera.tile_x) + width) / double(fw) - 1.0;
    const double y0 = 1.0 - 2.0 * camera.tile_y / double(fh);
    const double y1 = 1.0 - 2.0 * (double(camera.tile_y) + height) / double(fh);
    const double half_x = double(a) * t, half_y = t;
    const double scale_near = ortho ? 1.0 : double(n);
    const double left = x0 * half_x * scale_near, right = x1 * half_x * scale_near;
    const double top = y0 * half_y * scale_near, bottom = y1 * half_y * scale_near;
    const double k = ortho ? 2.0 : 2.0 * n;
    at(m, 0, 0) = float(k / (right - left));
    at(m, 1, 1) = float(k / (top - bottom));
    if (ortho) {
        // The orthographic shift is a translation, since w stays 1. Perspective puts it in the z
        // column with the opposite sign, because the later division by w = -z turns it back.
        at(m, 3, 0) = float(-(right + left) / (right - left));
        at(m, 3, 1) = float(-(top + bottom) / (top - bottom));
    } else {
        at(m, 2, 0) = float((right + left) / (right - left));
        at(m, 2, 1) = float((top + bottom) / (top - bottom));
    }
    return m;
}

Mat4 projection_of(const Request_View& request) {
    return projection_of_camera(request.header.camera, request.width, request.height);
}

Mat4 view_projection_of(const Request_View& request) {
    const wire::CameraRecord& c = request.header.camera;
    // The view stands on the right, so it is applied to a point first.
    return mat4_multiply(projection_of(request), look_at_view({c.eye_x, c.eye_y, c.eye_z},
                                                              {c.target_x, c.target_y, c.target_z},
                                                              {c.up_x, c.up_y, c.up_z}));
}

Mat4 matrix_inverse(const Mat4& matrix) {
    const float* m = matrix.m;
    float inv[16];
    // inv collects the adjugate, the transposed cofactors, still to be divided by the determinant.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The first row of the adjugate times the first column of m gives the determinant, so no
    // further minors are needed.
    const double det = double(m[0]) * inv[0] + double(m[1]) * inv[4] + double(m[2]) * inv[8] + double(m[3]) * inv[12];
    // A singular matrix would give infinities or NaN in every element.
    if (!std::isfinite(det) || std::fabs(det) < 1e-20) return Mat4{};
    Mat4 r;
    const double k = 1.0 / det;
    for (int i = 0; i < 16; ++i) r.m[i] = float(inv[i] * k);
    // A finite determinant does not prove the rest finite: it uses four cofactors, and the
    // narrowing to float can still overflow.
    for (float v : r.m)
        if (!std::isfinite(v)) return Mat4{};
    return r;
}

Mat4 inverse_view_projection_of(const Request_View& request) { return matrix_inverse(view_projection_of(request)); }

Mat4 placement_matrix(const Mat4& object_transform, uint32_t placement_index, const Request_View& request) {
    if (placement_index >= request.placements.size()) return object_transform;
    const float* p = request.placements[placement_index].m;
    // The record holds three floats per column, so p[10] is the y translation; the missing bottom
    // row is 0, 0, 0, 1.
    Mat4 placement = zero_matrix();
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 3; ++row) at(placement, c, row) = p[c * 3 + row];
    at(placement, 3, 3) = 1.0f;
    return mat4_multiply(placement, object_transform);
}

Mat4 volume_world_matrix(const Request_View& request) {
    Mat4 object;
    // Copied by memcpy, which asks no alignment of the head. The two reads need at least 100 bytes
    // there.
    std::memcpy(object.m, request.volume.head + 16, 64);
    uint32_t placement = 0;
    std::memcpy(&placement, request.volume.head + 96, 4);
    return placement_matrix(object, placement, request);
}

std::array<float, 6> volume_world_box(const Request_View& request) {
    constexpr std::array<float, 6> none = {1, 1, 1, -1, -1, -1};
    if (request.volume.density.empty()) return none;
    const Mat4 world = volume_world_matrix(request);
    std::array<float, 6> box = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the corner: i = 5 is (1, 0, 1). The w of the result is ignored,
        // which suits affine transforms.
        const Vec4 p = mat4_apply(world, {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1), 1.0f});
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            // One non-finite corner discards the whole box, because min and max could silently
            // pass over a NaN.
            if (!std::isfinite(c[a])) return none;
            box[size_t(a)] = std::min(box[size_t(a)], c[a]);
            box[size_t(a) + 3] = std::max(box[size_t(a) + 3], c[a]);
        }
    }
    return box;
}

float view_depth_of(const Mat4& inverse_projection, float z) {
    const float* m = inverse_projection.m;
    // Rows z and w of the inverse applied to (0, 0, z, 1), divided and negated because view space
    // looks down -z. For near 1 and far 3, z = 0 gives 1 and z = 1 gives 3.
    return -(m[2 * 4 + 2] * z + m[3 * 4 + 2]) / (m[2 * 4 + 3] * z + m[3 * 4 + 3]);
}

float camera_half_height_at_target(const wire::CameraRecord& c) {
    if (c.projection == 1) return finite_or_zero(std::max(c.view_half_height, 0.0f));
    const float dx = c.target_x - c.eye_x, dy = c.target_y - c.eye_y, dz = c.target_z - c.eye_z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float half_fov = c.fov_y_radians * 0.5f;
    // The negated tests also catch NaN. An eye 10 units from its target with a 90 degree field of
    // view gives 10 tan 45 = 10.
    if (!(distance > 0.0f) || !(half_fov > 0.0f && half_fov < std::numbers::pi_v<float> / 2)) return 0.0f;
    return finite_or_zero(distance * std::tan(half_fov));
}

float ao_world_radius(const Request_View& request) {
    const float r = request.header.settings.ao_radius;
    // A NaN or negative ao_radius counts as 0. A half-height of 10 with ao_radius 0.2 gives 2
    // world units.
    return finite_or_zero(camera_half_height_at_target(request.header.camera) * (r > 0.0f ? r : 0.0f));
}

}  // namespace tarnwick::render
