/*
 * Finds what a ray meets in a scene, triangle or volume, and how near the closest visible geometry
 * lies to a camera. Picks run a triangle loop that keeps one running best distance, either over
 * the whole scene or node by node with the ray moved into each node's space. Distances are counted
 * in lengths of the ray direction, which is not normalised, so results from different nodes and
 * from the volume compare directly. The depth query needs an index built beforehand, which sorts
 * each node's triangles into compact clusters; callers can test whether it still matches the
 * scene. Node transforms are applied at query time, not stored in the index.
 */
#include "tarnwick/scene/ray_pick.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "scene/parallel_chunks.h"
#include "scene/scene_math.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/ray_box.h"
#include "tarnwick/scene/scene_ops.h"

namespace tarnwick {

namespace {

// Stands for "nothing found yet" in the searches below, so any finite distance beats it.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kFloatMax = 3.4028235e38f;

// Integer division drops an incomplete triple at the end of the indices.
uint64_t triangle_total(const Scene& scene) { return scene.indices.size() / 3; }

// The three corners of triangle t; false when an index names no vertex.
bool corners(const Scene& scene, uint64_t t, Vec3& a, Vec3& b, Vec3& c) {
    const uint32_t* idx = scene.indices.data() + t * 3;
    const uint64_t n = scene.positions.size();
    if (idx[0] >= n || idx[1] >= n || idx[2] >= n) return false;
    const Vec3* p = scene.positions.data();
    a = p[idx[0]];
    b = p[idx[1]];
    c = p[idx[2]];
    return true;
}

// w is 1 for points, which takes the translation, and 0 for directions, which leaves it out.
Vec4 mul4(const Mat4& m, const Vec3& v, float w) { return mat4_mul_vec4(m, Vec4{v.x, v.y, v.z, w}); }

// The first node whose triangle range holds t, 0 when none does.
uint32_t node_of_triangle(const Scene& scene, uint64_t t) {
    for (size_t i = 0; i < scene.nodes.size(); ++i) {
        const SceneNode& n = scene.nodes[i];
        // The sum is made in 64 bits so that a range near the 32-bit limit cannot wrap.
        if (n.first_triangle <= t && t < uint64_t(n.first_triangle) + n.triangle_count) return uint32_t(i);
    }
    return 0;
}

}  // namespace

// Solves for the barycentric u and v and the distance by determinants (Möller-Trumbore). best_t is
// both input and output: only a closer hit changes it, normal and triangle, so calls can be
// chained over several ranges. The normal is left unnormalised.
void ray_hit_triangles(const Scene& scene, const Ray& ray, uint64_t first, uint64_t count, float& best_t,
                       Vec3& normal, uint64_t& triangle) {
    const uint64_t total = triangle_total(scene);
    // Clamps without forming first + count, which could overflow. With total 10, first 8 and count
    // 5 the end is 8 + min(5, 2) = 10; a first past the total gives an empty loop.
    const uint64_t end = first >= total ? first : std::min(total, first + std::min(count, total - first));
    const Vec3 o = ray.origin, d = ray.direction;
    for (uint64_t t = first; t < end; ++t) {
        Vec3 p0, p1, p2;
        if (!corners(scene, t, p0, p1, p2)) continue;
        const Vec3 e1 = sm::sub(p1, p0), e2 = sm::sub(p2, p0);
        const Vec3 pvec = sm::cross(d, e2);
        const float det = sm::dot(e1, pvec);
        // A near-zero determinant means the ray is parallel to the triangle or the triangle is
        // degenerate. The negated test also drops NaN, and fabs lets both faces be hit.
        if (!(std::fabs(det) >= 1e-8f)) continue;
        const Vec3 s = sm::sub(o, p0);
        const float u = sm::dot(s, pvec) / det;
        if (u < 0 || u > 1) continue;
        const Vec3 qvec = sm::cross(s, e1);
        const float v = sm::dot(d, qvec) / det;
        if (v < 0 || u + v > 1) continue;
        const float dist = sm::dot(e2, qvec) / det;
        // The lower limit drops hits at or behind the origin. The strict comparison with best_t
        // keeps the earlier triangle on a tie, and a NaN distance fails it.
        if (dist > 1e-6f && dist < best_t) {
            best_t = dist;
            normal = sm::cross(e1, e2);
            triangle = t;
        }
    }
}

bool ray_hit_scene(const Scene& scene, const Ray& ray, Vec3& point, Vec3& normal, uint64_t& triangle) {
    return ray_hit_scene(scene, ray, {}, point, normal, triangle);
}

bool ray_hit_scene(const Scene& scene, const Ray& ray, std::span<const uint8_t> skipped, Vec3& point, Vec3& normal,
                   uint64_t& triangle) {
    const float dlen = sm::length(ray.direction);
    // A zero or non-finite direction has no usable length to divide by further down, so the ray
    // counts as a miss.
    if (!std::isfinite(dlen) || !(dlen > 0) || !sm::finite3(ray.origin)) return false;
    if (scene.positions.empty() || triangle_total(scene) == 0) return false;
    float best = kInf;
    Vec3 n{};
    uint64_t tri = 0;
    // Without a skip list or node transforms the stored positions can be tested in one pass,
    // whatever node they belong to. The other path reaches triangles only through node ranges.
    if (skipped.empty() && !scene_has_node_transforms(scene)) {
        if (scene.bounds.valid() && !ray_hits_box(scene.bounds, ray, kInf)) return false;
        ray_hit_triangles(scene, ray, 0, triangle_total(scene), best, n, tri);
    } else {
        for (size_t k = 0; k < scene.nodes.size(); ++k) {
            // Nodes past the end of a short skip list are still tested.
            if (k < skipped.size() && skipped[k]) continue;
            const SceneNode& node = scene.nodes[k];
            const Mat4 inv = mat4_inverse(node.pending_transform);
            const Vec4 o = mul4(inv, ray.origin, 1), d = mul4(inv, ray.direction, 0);
            // The local direction is not renormalised, so t means the same in both spaces. In a
            // node scaled by 2, direction (1,0,0) becomes (0.5,0,0), and a plane at local x = 3,
            // world x = 6, is met at t = 6 either way.
            const Ray local{{o.x, o.y, o.z}, {d.x, d.y, d.z}};
            const float before = best;
            Vec3 local_normal{};
            ray_hit_triangles(scene, local, node.first_triangle, node.triangle_count, best, local_normal, tri);
            // Only a node that lowered best may replace the normal. The inverse transpose keeps it
            // perpendicular to the surface under uneven scaling.
            if (best < before) n = sm::transform_dir(mat4_transpose(inv), local_normal);
        }
    }
    if (!(best < kInf)) return false;
    const float nlen = sm::length(n);
    // A normal of zero or non-finite length cannot be scaled to 1, so the reversed ray direction
    // takes its place.
    Vec3 unit = nlen > 0 && std::isfinite(nlen) ? sm::mul(n, 1.0f / nlen) : sm::mul(ray.direction, -1.0f / dlen);
    // Turns the normal against the ray, so the result does not depend on the triangle's winding.
    if (sm::dot(unit, ray.direction) > 0) unit = sm::mul(unit, -1.0f);
    normal = unit;
    point = sm::add(ray.origin, sm::mul(ray.direction, best));
    triangle = tri;
    return true;
}

bool ray_hit_point(const Scene& scene, const Ray& ray, Vec3& point, Vec3& normal) {
    uint64_t triangle = 0;
    return ray_hit_scene(scene, ray, point, normal, triangle);
}

bool ray_hit_point(const Scene& scene, const Ray& ray, Vec3& point) {
    Vec3 normal;
    return ray_hit_point(scene, ray, point, normal);
}

// Fills hit only on success. The node is looked up from the triangle number afterwards, so where
// ranges overlap the first node is reported.
bool pick_scene(const Scene& scene, const Ray& ray, PickHit& hit) {
    Vec3 point, normal;
    uint64_t triangle = 0;
    if (!ray_hit_scene(scene, ray, point, normal, triangle)) return false;
    hit.node = node_of_triangle(scene, triangle);
    hit.point = point;
    hit.normal = normal;
    hit.triangle = triangle;
    return true;
}

// Treats the volume as a unit cube in its own space, cuts the ray to that cube and adds up density
// over 256 equal steps until the sum reaches 0.5. t_out is written only on success.
bool ray_march_volume(const Scene& scene, const Ray& ray, float& t_out) {
    const SceneVolume& v = scene.volume;
    const uint64_t nx = v.width, ny = v.height, nz = v.depth;
    if (v.density.empty() || nx == 0 || ny == 0 || nz == 0) return false;
    if (uint64_t(v.density.size()) < nx * ny * nz) return false;  // never read past the densities
    Mat4 m = v.placement;
    // When extra is a valid node index the volume moves with that node; otherwise its placement is
    // used alone.
    if (v.extra < scene.nodes.size()) m = mat4_mul(scene.nodes[v.extra].pending_transform, m);
    const Mat4 inv = mat4_inverse(m);
    const Vec4 o4 = mul4(inv, ray.origin, 1), d4 = mul4(inv, ray.direction, 0);
    const float o[3] = {o4.x, o4.y, o4.z}, d[3] = {d4.x, d4.y, d4.z};
    // Starting at 0 cuts away the part of the cube behind the origin.
    float t_near = 0, t_far = kFloatMax;
    for (int a = 0; a < 3; ++a) {
        const float r = 1.0f / d[a];
        float t0 = (0 - o[a]) * r, t1 = (1 - o[a]) * r;
        if (t0 > t1) std::swap(t0, t1);
        // fmax and fmin return the other operand when one is NaN, so an axis that yields 0 x
        // infinity does not spoil the interval.
        t_near = std::fmax(t_near, t0);
        t_far = std::fmin(t_far, t1);
    }
    if (!(t_far > t_near)) return false;
    const float step = (t_far - t_near) / 256;
    // Taking the step back through m gives its length in scene units, so the sum depends neither
    // on the length of the ray direction nor on the cube's own scale.
    const Vec3 world_step = sm::transform_dir(m, Vec3{d[0] * step, d[1] * step, d[2] * step});
    const float len = sm::length(world_step);
    if (!std::isfinite(len)) return false;
    const float alpha = v.albedo[3];
    const float* data = v.density.data();
    float depth = 0;
    for (int i = 0; i < 256; ++i) {
        const float t = t_near + (float(i) + 0.5f) * step;
        float c[3];
        for (int a = 0; a < 3; ++a) c[a] = std::clamp(o[a] + t * d[a], 0.0f, 1.0f);
        // clamp lets NaN through, and converting NaN to an integer is undefined, so such a sample
        // is skipped.
        if (!(c[0] == c[0]) || !(c[1] == c[1]) || !(c[2] == c[2])) continue;
        // A coordinate of exactly 1 would index one past the end: with nx = 4, 0.5 gives cell 2,
        // while 1 gives 4 and is brought back to 3.
        const uint64_t ix = std::min(nx - 1, uint64_t(float(nx) * c[0]));
        const uint64_t iy = std::min(ny - 1, uint64_t(float(ny) * c[1]));
        const uint64_t iz = std::min(nz - 1, uint64_t(float(nz) * c[2]));
        // x runs fastest, then y, then z: with nx = 4 and ny = 3, cell (1, 2, 1) is at 4 * (3 * 1
        // + 2) + 1 = 21.
        depth += alpha * data[nx * (ny * iz + iy) + ix] * len;
        if (depth >= 0.5f) {
            t_out = t;
            return true;
        }
    }
    return false;
}

bool pick_scene_with_volume(const Scene& scene, const Ray& ray, uint32_t& node, Vec3& point) {
    Vec3 hit_point, normal;
    uint64_t triangle = 0;
    const bool hit = ray_hit_scene(scene, ray, hit_point, normal, triangle);
    float vt = 0;
    if (ray_march_volume(scene, ray, vt)) {
        const Vec3& d = ray.direction;
        // Recovers the triangle's t from its point, in the same units as vt: an offset of 6 along
        // d = (2,0,0) gives 12 / 4 = 3. A miss gets the largest float, so the volume wins; on a
        // tie the triangle does.
        const float tri_t = hit ? sm::dot(sm::sub(hit_point, ray.origin), d) / sm::dot(d, d) : kFloatMax;
        if (tri_t > vt) {
            point = sm::add(ray.origin, sm::mul(d, vt));
            node = scene.volume.extra < scene.nodes.size() ? scene.volume.extra : 0;
            return true;
        }
    }
    if (!hit) return false;
    point = hit_point;
    node = node_of_triangle(scene, triangle);
    return true;
}

// ---------------------------------------------------------------------------
// Near-depth index

uint32_t morton_code_30(const Vec3& point, const Bounds& box) {
    // Maps a coordinate to 10 bits: the low side gives 0, the middle 511 and the high side 1023.
    // An axis without extent gives 0, which avoids dividing by zero.
    auto quantise = [](float c, float lo, float hi) -> uint32_t {
        const float extent = hi - lo;
        if (!(extent > 0)) return 0;
        float f = (c - lo) / extent;
        f = !(f >= 0) ? 0.0f : (f > 1 ? 1.0f : f);  // NaN counts as 0
        return uint32_t(f * 1023);
    };
    // Moves the bits three places apart to leave room for the other two axes: 5 (binary 101)
    // becomes 65 (binary 1000001).
    auto spread = [](uint32_t x) {
        x = (x | x << 16) & 0x030000FF;
        x = (x | x << 8) & 0x0300F00F;
        x = (x | x << 4) & 0x030C30C3;
        x = (x | x << 2) & 0x09249249;
        return x;
    };
    return spread(quantise(point.x, box.min_x, box.max_x)) | spread(quantise(point.y, box.min_y, box.max_y)) << 1 |
           spread(quantise(point.z, box.min_z, box.max_z)) << 2;
}

namespace {

// The output of one range. Cluster starts count from the beginning of this order until the ranges
// are merged.
struct RangeResult {
    std::vector<uint32_t> order;
    std::vector<TriangleCluster> clusters;
};

void grow_triangle(Bounds& b, const Scene& scene, uint64_t t) {
    Vec3 p0, p1, p2;
    if (!corners(scene, t, p0, p1, p2)) return;
    sm::grow(b, p0);
    sm::grow(b, p1);
    sm::grow(b, p2);
}

// Sorts the range's triangles along a Morton curve by centroid, so that neighbours in the order
// tend to be near each other, then cuts the order into runs and boxes each run.
void build_range(const Scene& scene, uint32_t range, uint64_t first, uint64_t count, RangeResult& out) {
    if (count == 0) return;
    // The code grid is fitted to this range alone, so a small node still uses all 10 bits per
    // axis.
    Bounds box;
    for (uint64_t i = 0; i < count; ++i) grow_triangle(box, scene, first + i);
    std::vector<std::pair<uint32_t, uint32_t>> keyed(count), scratch(count);
    for (uint64_t i = 0; i < count; ++i) {
        Vec3 p0, p1, p2;
        // A triangle with a bad index keeps a zero centroid and its place in the order; the query
        // skips it.
        Vec3 centroid{};
        if (corners(scene, first + i, p0, p1, p2))
            centroid = sm::mul(sm::add(sm::add(p0, p1), p2), 0.33333334f);
        keyed[i] = {morton_code_30(centroid, box), uint32_t(first + i)};
    }
    // Stable least-significant-digit radix sort, four passes of 8 bits.
    for (int pass = 0; pass < 4; ++pass) {
        const int shift = pass * 8;
        // Counts go one slot up so that the running sum turns start[b] into the first position of
        // digit b. Digits 2, 0, 2 give digit 0 position 0 and digit 2 positions 1 and 2.
        std::array<size_t, 257> start{};
        for (const auto& k : keyed) ++start[((k.first >> shift) & 0xFF) + 1];
        for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
        for (const auto& k : keyed) scratch[start[(k.first >> shift) & 0xFF]++] = k;
        keyed.swap(scratch);
    }
    out.order.resize(count);
    for (uint64_t i = 0; i < count; ++i) out.order[i] = keyed[i].second;
    for (uint64_t c = 0; c < count; c += near_depth_cluster_size) {
        const uint64_t n = std::min<uint64_t>(near_depth_cluster_size, count - c);
        Bounds b;
        for (uint64_t i = 0; i < n; ++i) grow_triangle(b, scene, out.order[c + i]);
        TriangleCluster cl{{b.min_x, b.min_y, b.min_z}, {b.max_x, b.max_y, b.max_z}, range, uint32_t(c), uint32_t(n)};
        out.clusters.push_back(cl);
    }
}

}  // namespace

// Records the scene state that near_depth_index_is_current compares, then rebuilds the order and
// clusters. An empty scene still counts as built, with no clusters.
void build_near_depth_index(const Scene& scene, NearDepthIndex& index) {
    index.positions_identity = scene.positions.identity();
    index.indices_identity = scene.indices.identity();
    index.revision = scene.revision;
    index.vertex_count = scene.positions.size();
    index.index_count = scene.indices.size();
    index.node_count = scene.nodes.size();
    index.built = true;
    index.order.clear();
    index.clusters.clear();
    if (scene.positions.empty()) return;
    // The index stores triangle numbers as 32-bit values.
    const uint64_t total = std::min<uint64_t>(triangle_total(scene), UINT32_MAX);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    if (scene.nodes.empty()) {
        ranges.emplace_back(0, total);
    } else {
        for (const SceneNode& n : scene.nodes) {
            // Ranges are clamped to the triangles present, and empty ones are kept, so that a
            // range number equals its node number.
            const uint64_t f = std::min<uint64_t>(n.first_triangle, total);
            ranges.emplace_back(f, std::min<uint64_t>(n.triangle_count, total - f));
        }
    }
    // Workers only where there is enough to sort for a thread's start to
    // pay (under wine a start costs about what sorting a few thousand
    // triangles does), and no more than the ranges that hold triangles.
    const size_t busy = size_t(std::count_if(ranges.begin(), ranges.end(), [](const auto& r) { return r.second > 0; }));
    const size_t workers = total < near_depth_serial_triangles ? 1 : std::min<size_t>(8, busy);
    std::vector<RangeResult> results(ranges.size());
    parallel_chunks(ranges.size(), workers, ranges.size(), [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r)
            build_range(scene, uint32_t(r), ranges[r].first, ranges[r].second, results[r]);
    });
    index.order.reserve(total);
    for (RangeResult& r : results) {
        // Shifts cluster starts to the merged order: if the first range holds 100 triangles, the
        // second range's cluster at 0 moves to 100. Merging in range order makes the result
        // independent of which worker ends first.
        const uint32_t base = uint32_t(index.order.size());
        index.order.insert(index.order.end(), r.order.begin(), r.order.end());
        for (TriangleCluster c : r.clusters) {
            c.first += base;
            index.clusters.push_back(c);
        }
    }
}

bool near_depth_index_is_current(const NearDepthIndex& index, const Scene& scene) {
    return index.built && index.positions_identity == scene.positions.identity() &&
           index.indices_identity == scene.indices.identity() && index.revision == scene.revision &&
           index.vertex_count == scene.positions.size() && index.index_count == scene.indices.size() &&
           index.node_count == scene.nodes.size();
}

namespace {

// A linear function of position; its sign tells the side of the plane.
struct Plane {
    float a = 0, b = 0, c = 0, d = 0;
    float at(const Vec3& p) const { return a * p.x + b * p.y + c * p.z + d; }
    // The largest and smallest value over a box.
    float box_max(const float* lo, const float* hi) const {
        // Each axis reaches its extreme at one end of the box, so no corners need visiting: for x
        // from 1 to 3, a = 2 contributes 6 and a = -2 contributes -2.
        return d + std::fmax(a * lo[0], a * hi[0]) + std::fmax(b * lo[1], b * hi[1]) + std::fmax(c * lo[2], c * hi[2]);
    }
    float box_min(const float* lo, const float* hi) const {
        return d + std::fmin(a * lo[0], a * hi[0]) + std::fmin(b * lo[1], b * hi[1]) + std::fmin(c * lo[2], c * hi[2]);
    }
};

// 0 depth, 1 right, 2 up, 3-6 the side planes.
using ViewPlanes = std::array<Plane, 7>;

// Moves the planes into node space instead of moving every vertex out: n.(Mp + t - eye) equals
// (M^T n).p + n.(t - eye).
ViewPlanes planes_in_node(const std::array<Vec3, 7>& normals, const Mat4& m, const Vec3& eye) {
    ViewPlanes out;
    const Vec3 t{m.m[12], m.m[13], m.m[14]};
    const Vec3 rel = sm::sub(t, eye);
    for (int i = 0; i < 7; ++i) {
        const Vec3& n = normals[i];
        // M^T n: the dot products of n with M's columns.
        out[i] = {m.m[0] * n.x + m.m[1] * n.y + m.m[2] * n.z, m.m[4] * n.x + m.m[5] * n.y + m.m[6] * n.z,
                  m.m[8] * n.x + m.m[9] * n.y + m.m[10] * n.z, sm::dot(n, rel)};
    }
    return out;
}

struct ViewPoint {
    float x, y, depth;
};

ViewPoint lerp_point(const ViewPoint& a, const ViewPoint& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.depth + (b.depth - a.depth) * t};
}

// The smallest non-negative depth of the triangle's part inside the view
// pyramid, +infinity when none of it is inside.
float clipped_min_depth(const ViewPoint* tri, float th, float t) {
    // Clips the triangle against the four side planes in turn. Each plane adds at most one corner
    // to a convex polygon, so 3 + 4 = 7 fit in 8.
    ViewPoint buf_a[8], buf_b[8];
    int n = 3;
    std::copy(tri, tri + 3, buf_a);
    ViewPoint* in = buf_a;
    ViewPoint* out = buf_b;
    // Each side plane as a signed distance: inside when >= 0.
    auto side = [&](int k, const ViewPoint& p) {
        switch (k) {
            case 0: return p.depth * th - p.x;
            case 1: return p.depth * th + p.x;
            case 2: return p.depth * t - p.y;
            default: return p.depth * t + p.y;
        }
    };
    for (int k = 0; k < 4 && n > 0; ++k) {
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const ViewPoint& a = in[i];
            const ViewPoint& b = in[(i + 1) % n];
            const float da = side(k, a), db = side(k, b);
            const bool a_in = da >= 0, b_in = db >= 0;
            if (a_in && m < 8) out[m++] = a;
            // The edge crosses the plane where the distance is zero: da = 1 and db = -3 give t =
            // 0.25. The signs differ here, so the divisor is not zero.
            if (a_in != b_in && m < 8) out[m++] = lerp_point(a, b, da / (da - db));
        }
        std::swap(in, out);
        n = m;
    }
    float best = kInf;
    // Depth is linear over the polygon, so its minimum lies at a corner. Small negative values
    // count as 0.
    for (int i = 0; i < n; ++i) best = std::fmin(best, std::fmax(in[i].depth, 0.0f));
    return best;
}

}  // namespace

// Walks the clusters from near to far and stops once no remaining one can improve the result.
// Returns infinity when nothing is visible or the camera values cannot be used.
float nearest_visible_depth(const Scene& scene, const NearDepthIndex& index, const Camera& camera, float aspect) {
    const Vec3 view = sm::sub(camera.target, camera.eye);
    if (camera.projection != 0 || index.clusters.empty() || !(sm::length(view) > 0) || !(aspect > 0)) return kInf;
    const Vec3 f = sm::normalize_or_z(view);
    const Vec3 r = normalize_or_up(sm::cross(f, camera.up));
    const Vec3 u = sm::cross(r, f);
    const float t = std::tan(camera.fov_y_radians * 0.5f);
    const float th = aspect * t;
    if (!std::isfinite(th) || !std::isfinite(t) || !std::isfinite(sm::dot(r, r))) return kInf;
    // Dotted with a point relative to the eye, the last four give depth * th - x, depth * th + x
    // and the same for y, matching the sides in clipped_min_depth.
    const std::array<Vec3, 7> normals = {f,
                                         r,
                                         u,
                                         sm::sub(sm::mul(f, th), r),
                                         sm::add(sm::mul(f, th), r),
                                         sm::sub(sm::mul(f, t), u),
                                         sm::add(sm::mul(f, t), u)};
    std::vector<ViewPlanes> planes;
    if (scene.nodes.empty()) {
        planes.push_back(planes_in_node(normals, Mat4{}, camera.eye));
    } else {
        planes.reserve(scene.nodes.size());
        for (const SceneNode& n : scene.nodes) planes.push_back(planes_in_node(normals, n.pending_transform, camera.eye));
    }
    auto planes_of = [&](uint32_t range) -> const ViewPlanes& {
        return planes[range < planes.size() ? range : 0];
    };

    std::vector<std::pair<float, uint32_t>> keyed;
    keyed.reserve(index.clusters.size());
    for (size_t i = 0; i < index.clusters.size(); ++i) {
        const TriangleCluster& c = index.clusters[i];
        const ViewPlanes& p = planes_of(c.range);
        // A box is dropped only if it lies wholly behind the eye or beyond one side plane. Planes
        // 1 and 2 are coordinates, not limits, so the loop starts at 3.
        bool outside = p[0].box_max(c.min, c.max) < 0;
        for (int k = 3; k < 7 && !outside; ++k) outside = p[k].box_max(c.min, c.max) < 0;
        if (outside) continue;
        // No triangle in the cluster can be nearer than this, which makes it a lower bound to sort
        // by.
        const float key = p[0].box_min(c.min, c.max);
        // Also drops NaN keys, which would break the ordering that sort requires.
        if (key < kInf) keyed.emplace_back(key, uint32_t(i));
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    float best = kInf;
    for (const auto& [key, ci] : keyed) {
        // Keys ascend, so with best at 4 a key of 5 ends the search.
        if (!(key < best)) break;
        const TriangleCluster& c = index.clusters[ci];
        const ViewPlanes& p = planes_of(c.range);
        const uint64_t end = std::min<uint64_t>(uint64_t(c.first) + c.count, index.order.size());
        for (uint64_t k = c.first; k < end; ++k) {
            const uint64_t tri = index.order[k];
            // corners reads the indices at this number without checking it, so the limit must be
            // tested first.
            if (tri >= triangle_total(scene)) continue;
            Vec3 q[3];
            if (!corners(scene, tri, q[0], q[1], q[2])) continue;
            ViewPoint v[3];
            for (int j = 0; j < 3; ++j) v[j] = {p[1].at(q[j]), p[2].at(q[j]), p[0].at(q[j])};
            // Clipping can only raise the smallest depth, so a triangle that fails here needs no
            // clipping.
            if (!(std::fmin(v[0].depth, std::fmin(v[1].depth, v[2].depth)) < best)) continue;
            best = std::fmin(best, clipped_min_depth(v, th, t));
        }
    }
    return best;
}

}  // namespace tarnwick
