/*
 * Finds a point inside a mesh by casting a ray through its triangles and taking the middle of the
 * longest stretch of material it crosses. Triangles are first copied into padded per-component
 * arrays, then scanned by a plain or an eight-wide loop, on one thread or in chunks with a hit
 * list each. The lists are joined in chunk order, sorted by ray parameter and cut to those near
 * the first surface. The facing of each hit then tells where material starts and ends, with plain
 * pairing of hits as the fallback.
 */
#include "tarnwick/rig/fit/inside_ray.h"

#include <algorithm>
#include <cmath>

#include "scene/scene_math.h"
#include "tarnwick/rig/fit/parallel_ranges.h"
#include "tarnwick/scene/matrix.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TW_FIT_X86 1
#endif

namespace tarnwick {

namespace {

// Has to stay a multiple of eight: the wide loop rounds its end up to eight, so a chunk border
// elsewhere would test some triangles twice.
constexpr uint64_t kTriangleGrain = 65536;

// Keeps the nearest kRayHitCap hits, in their order along the list when the
// cap is not reached.
void cap_hits(std::vector<RayHit>& hits, size_t from) {
    // Entries before from belong to earlier casts and are neither counted nor moved. Past the cap,
    // the kept tail is left sorted by t.
    if (hits.size() - from <= kRayHitCap) return;
    std::stable_sort(hits.begin() + std::ptrdiff_t(from), hits.end(),
                     [](const RayHit& a, const RayHit& b) { return a.t < b.t; });
    hits.resize(from + kRayHitCap);
}

void push_hit(std::vector<RayHit>& hits, float t, bool entering) {
    hits.push_back({t, entering});
    // Trimming at twice the cap keeps the list bounded at little sorting cost.
    if (hits.size() >= 2 * kRayHitCap) cap_hits(hits, 0);
}

// Solves origin + t * d = p0 + u * e1 + v * e2 by determinants. det is the negated dot product of
// d with e1 x e2, so a positive det means the ray runs against that normal: with e1 = x, e2 = y
// and d = -z, det is 1 and the hit counts as entering.
void cast_plain(const TriangleArrays& a, uint64_t first, uint64_t end, const Ray& r, std::vector<RayHit>& hits) {
    const Vec3 o = r.origin, d = r.direction;
    for (uint64_t i = first; i < end; ++i) {
        const float e1x = a.e1x[i], e1y = a.e1y[i], e1z = a.e1z[i];
        const float e2x = a.e2x[i], e2y = a.e2y[i], e2z = a.e2z[i];
        const float px = d.y * e2z - d.z * e2y, py = d.z * e2x - d.x * e2z, pz = d.x * e2y - d.y * e2x;
        const float det = e1x * px + e1y * py + e1z * pz;
        // Drops rays parallel to the triangle and also the all-zero records that triangle_arrays
        // leaves, whose det is 0.
        if (std::fabs(det) < 1e-8f) continue;
        const float tx = o.x - a.p0x[i], ty = o.y - a.p0y[i], tz = o.z - a.p0z[i];
        const float u = (tx * px + ty * py + tz * pz) / det;
        // The negated form also rejects NaN, which fails both comparisons.
        if (!(u >= 0 && u <= 1)) continue;
        const float qx = ty * e1z - tz * e1y, qy = tz * e1x - tx * e1z, qz = tx * e1y - ty * e1x;
        const float v = (d.x * qx + d.y * qy + d.z * qz) / det;
        if (!(v >= 0 && u + v <= 1)) continue;
        const float t = (e2x * qx + e2y * qy + e2z * qz) / det;
        // t counts in lengths of the direction vector, which need not be one. Hits behind or
        // practically at the origin are dropped.
        if (t > 1e-6f) push_hit(hits, t, det > 0);
    }
}

#if TW_FIT_X86
__attribute__((target("avx2"))) inline __m256 mul(__m256 x, __m256 y) { return _mm256_mul_ps(x, y); }
__attribute__((target("avx2"))) inline __m256 sub(__m256 x, __m256 y) { return _mm256_sub_ps(x, y); }
__attribute__((target("avx2"))) inline __m256 add(__m256 x, __m256 y) { return _mm256_add_ps(x, y); }

// Runs the tests of cast_plain on eight triangles at once, clearing a lane's bit in ok when it
// fails. first must be a multiple of eight, and the arrays must be padded to one, or the last load
// would read past their end.
__attribute__((target("avx2"))) void cast_avx2(const TriangleArrays& a, uint64_t first, uint64_t end, const Ray& r,
                                               std::vector<RayHit>& hits) {
    const __m256 ox = _mm256_set1_ps(r.origin.x), oy = _mm256_set1_ps(r.origin.y), oz = _mm256_set1_ps(r.origin.z);
    const __m256 dx = _mm256_set1_ps(r.direction.x), dy = _mm256_set1_ps(r.direction.y),
                 dz = _mm256_set1_ps(r.direction.z);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), eps = _mm256_set1_ps(1e-8f),
                 tmin = _mm256_set1_ps(1e-6f), abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const uint64_t stop = (end + 7) / 8 * 8;
    for (uint64_t i = first; i < stop; i += 8) {
        const __m256 e1x = _mm256_loadu_ps(&a.e1x[i]), e1y = _mm256_loadu_ps(&a.e1y[i]), e1z = _mm256_loadu_ps(&a.e1z[i]);
        const __m256 e2x = _mm256_loadu_ps(&a.e2x[i]), e2y = _mm256_loadu_ps(&a.e2y[i]), e2z = _mm256_loadu_ps(&a.e2z[i]);
        const __m256 px = sub(mul(dy, e2z), mul(dz, e2y)), py = sub(mul(dz, e2x), mul(dx, e2z)),
                     pz = sub(mul(dx, e2y), mul(dy, e2x));
        const __m256 det = add(add(mul(e1x, px), mul(e1y, py)), mul(e1z, pz));
        // Not-less-than is true for NaN as well, as in the plain loop; the ordered comparisons on
        // u then reject it.
        __m256 ok = _mm256_cmp_ps(_mm256_and_ps(det, abs_mask), eps, _CMP_NLT_UQ);
        if (_mm256_movemask_ps(ok) == 0) continue;
        const __m256 tx = sub(ox, _mm256_loadu_ps(&a.p0x[i])), ty = sub(oy, _mm256_loadu_ps(&a.p0y[i])),
                     tz = sub(oz, _mm256_loadu_ps(&a.p0z[i]));
        // Lanes that already failed may divide by zero here. Their bits stay cleared, since ok is
        // from now on just narrowed by and.
        const __m256 u = _mm256_div_ps(add(add(mul(tx, px), mul(ty, py)), mul(tz, pz)), det);
        ok = _mm256_and_ps(ok, _mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_GE_OQ), _mm256_cmp_ps(u, one, _CMP_LE_OQ)));
        if (_mm256_movemask_ps(ok) == 0) continue;
        const __m256 qx = sub(mul(ty, e1z), mul(tz, e1y)), qy = sub(mul(tz, e1x), mul(tx, e1z)),
                     qz = sub(mul(tx, e1y), mul(ty, e1x));
        const __m256 v = _mm256_div_ps(add(add(mul(dx, qx), mul(dy, qy)), mul(dz, qz)), det);
        ok = _mm256_and_ps(ok, _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GE_OQ),
                                             _mm256_cmp_ps(add(u, v), one, _CMP_LE_OQ)));
        const __m256 t = _mm256_div_ps(add(add(mul(e2x, qx), mul(e2y, qy)), mul(e2z, qz)), det);
        ok = _mm256_and_ps(ok, _mm256_cmp_ps(t, tmin, _CMP_GT_OQ));
        int mask = _mm256_movemask_ps(ok);
        if (mask == 0) continue;
        alignas(32) float ts[8], dets[8];
        _mm256_store_ps(ts, t);
        _mm256_store_ps(dets, det);
        // Lanes are pushed in index order, so hits come out in the same order as from the plain
        // loop.
        for (int k = 0; k < 8; ++k)
            if ((mask >> k) & 1) push_hit(hits, ts[k], dets[k] > 0);
    }
}
#else
void cast_avx2(const TriangleArrays& a, uint64_t first, uint64_t end, const Ray& r, std::vector<RayHit>& hits) {
    cast_plain(a, first, end, r, hits);
}
#endif

bool any_node_moved(const Scene& scene) {
    for (const SceneNode& n : scene.nodes)
        if (!sm::is_identity(n.pending_transform)) return true;
    return false;
}

}  // namespace

// Record i always stands for triangle first + i. A triangle with an index out of range keeps its
// zeros instead of being removed, so positions don't shift. A range starting past the last
// triangle gives count 0.
TriangleArrays triangle_arrays(const Scene& scene, uint64_t first, uint64_t count) {
    TriangleArrays a;
    const uint64_t total = scene.indices.size() / 3;
    if (first >= total) return a;
    a.count = std::min(count, total - first);
    // Rounded up to whole groups of eight: 13 triangles get 16 records, the last three all zero.
    const uint64_t n = (a.count + 7) / 8 * 8;
    for (std::vector<float>* v : {&a.p0x, &a.p0y, &a.p0z, &a.e1x, &a.e1y, &a.e1z, &a.e2x, &a.e2y, &a.e2z})
        v->assign(n, 0.0f);
    const uint32_t* idx = scene.indices.data();
    const Vec3* p = scene.positions.data();
    const size_t vertex_count = scene.positions.size();
    for (uint64_t i = 0; i < a.count; ++i) {
        const uint64_t t = first + i;
        const uint32_t i0 = idx[3 * t], i1 = idx[3 * t + 1], i2 = idx[3 * t + 2];
        if (i0 >= vertex_count || i1 >= vertex_count || i2 >= vertex_count) continue;  // left degenerate
        const Vec3 e1 = sm::sub(p[i1], p[i0]), e2 = sm::sub(p[i2], p[i0]);
        a.p0x[i] = p[i0].x;
        a.p0y[i] = p[i0].y;
        a.p0z[i] = p[i0].z;
        a.e1x[i] = e1.x;
        a.e1y[i] = e1.y;
        a.e1z[i] = e1.z;
        a.e2x[i] = e2.x;
        a.e2y[i] = e2.y;
        a.e2z[i] = e2.z;
    }
    return a;
}

// Appends to hits and caps just the part it added, so the caller's earlier hits survive.
void cast_ray(const Scene& scene, uint64_t first, uint64_t count, const Ray& ray, std::vector<RayHit>& hits,
              VectorForm form) {
    const TriangleArrays a = triangle_arrays(scene, first, count);
    if (a.count == 0) return;
    const bool wide = form != VectorForm::plain && eight_wide_available();
    // Below two grains' worth the ray runs on the calling thread.
    const uint64_t grain_count = a.count >= 2 * kTriangleGrain ? a.count : 0;
    // Each chunk writes to its own list, so the threads need no lock. From 131072 triangles on,
    // the work may be split.
    const uint64_t chunks = grain_count ? parallel_range_threads(a.count, kTriangleGrain) : 1;
    std::vector<std::vector<RayHit>> parts(chunks);
    auto body = [&](uint64_t b, uint64_t e, uint64_t chunk) {
        if (wide)
            cast_avx2(a, b, e, ray, parts[chunk]);
        else
            cast_plain(a, b, e, ray, parts[chunk]);
        cap_hits(parts[chunk], 0);
    };
    if (chunks <= 1)
        body(0, a.count, 0);
    else
        parallel_ranges(a.count, kTriangleGrain, body);
    const size_t from = hits.size();
    // Joining in chunk order gives the order of a single-threaded run as long as no cap was
    // reached.
    for (const std::vector<RayHit>& p : parts) hits.insert(hits.end(), p.begin(), p.end());
    cap_hits(hits, from);
}

// On false, out is left untouched. With a single hit the result is the hit point itself.
bool inside_point_along_ray(const Scene& scene, const Ray& ray, Vec3& out, VectorForm form) {
    const float d = sm::length(ray.direction);
    if (!std::isfinite(d) || !(d > 0)) return false;
    const uint64_t triangles = scene.indices.size() / 3;
    if (triangles == 0 || scene.positions.empty()) return false;
    std::vector<RayHit> hits;
    if (any_node_moved(scene)) {
        // Each node's triangles are met by the ray moved into the node's own space. The hits of
        // all nodes are later sorted together by t, so normalising the local direction here would
        // make them incomparable.
        for (const SceneNode& node : scene.nodes) {
            const Mat4 inv = mat4_inverse(node.pending_transform);
            const Ray local{sm::transform_point(inv, ray.origin), sm::transform_dir(inv, ray.direction)};
            // Clamping first keeps the subtraction below from wrapping around.
            const uint64_t first = std::min<uint64_t>(node.first_triangle, triangles);
            const uint64_t count = std::min<uint64_t>(node.triangle_count, triangles - first);
            cast_ray(scene, first, count, local, hits, form);
            cap_hits(hits, 0);
        }
    } else {
        cast_ray(scene, 0, triangles, ray, hits, form);
    }
    if (hits.empty()) return false;
    std::stable_sort(hits.begin(), hits.end(), [](const RayHit& a, const RayHit& b) { return a.t < b.t; });

    const Bounds& b = scene.bounds;
    const float L = b.valid() ? std::max({b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z}) : 0.0f;
    // Dividing by d turns a length into ray parameter. With L = 2, d = 1 and the first hit at 3,
    // hits beyond 3.4 are dropped, which keeps the point near the first surface met.
    const float limit = hits.front().t + (L > 0 ? 0.2f * L / d : 1e30f);
    while (hits.size() > 1 && hits.back().t > limit) hits.pop_back();

    bool chosen = false;
    float depth = hits.front().t;
    const bool mixed = std::any_of(hits.begin(), hits.end(), [&](const RayHit& h) { return h.entering != hits[0].entering; });
    // If all hits face the same way, winding says nothing about inside and outside, and the
    // pairing below decides.
    if (hits.size() >= 2 && mixed) {
        int n = 0;
        float start = 0, best = -1;
        // n counts the surfaces the ray is inside of. Enter at 1, enter at 2, exit at 3, exit at 5
        // gives one span from 1 to 5 and depth 3. An exit while n is 0 is ignored, and on equal
        // spans the nearer wins.
        for (const RayHit& h : hits) {
            if (h.entering) {
                if (n == 0) start = h.t;
                ++n;
            } else if (n > 0) {
                if (--n == 0 && h.t - start > best) {
                    best = h.t - start;
                    depth = (h.t + start) / 2;
                }
            }
        }
        chosen = best >= 0;
    }
    if (!chosen && hits.size() >= 2) {
        float best = -1;
        // Takes hits two by two as in and out: 1, 2, 4, 7 gives spans 1 and 3, so depth 5.5. An
        // odd last hit is left out.
        for (size_t i = 0; i + 1 < hits.size(); i += 2) {
            const float span = hits[i + 1].t - hits[i].t;
            if (span > best) {
                best = span;
                depth = (hits[i].t + hits[i + 1].t) / 2;
            }
        }
    }
    out = sm::add(ray.origin, sm::mul(ray.direction, depth));
    return true;
}

bool Scene::inside_point_along_ray(const Ray& ray, Vec3& out) const {
    return tarnwick::inside_point_along_ray(*this, ray, out, VectorForm::automatic);
}

}  // namespace tarnwick
