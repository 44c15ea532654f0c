// The vertex passes of the guide fit, each in a plain and an eight-wide
// (AVX2) form doing the same arithmetic in the same order, so the two give
// the same bits: the side search merges lanes by value then by the lowest
// vertex, the ground band keeps eight single-precision lane sums that both
// forms flush into the double totals at the same points.
#include <algorithm>
#include <cmath>

#include "scene/scene_math.h"
#include "tarnwick/base/cpu.h"
#include "tarnwick/rig/fit/guide_fit.h"
#include "tarnwick/rig/fit/parallel_ranges.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Where this is not defined the #if below reads it as 0, and the eight-wide names become plain
// forwards.
#define TW_FIT_X86 1
#endif

namespace tarnwick {

namespace {

// A multiple of eight. The band sums round the end of a range up to a whole group, so a border
// between two ranges that is off a multiple of eight would have vertices counted in both.
constexpr uint64_t kVertexGrain = 65536;
constexpr uint64_t kFlushGroups = 1024;  // lane sums run over at most 8192 vertices
// Height given to the padding slots after the last vertex. It lies below any real height limit and
// outside the ground band, and its squared distance overflows to infinity, so the filler never
// wins a search or enters a sum.
constexpr float kFillerU = -1e30f;

// Asking for any form but plain is a request, not a demand: without AVX2 the plain form runs.
bool use_eight_wide(VectorForm form) {
    if (form == VectorForm::plain) return false;
    return eight_wide_available();
}

// Rounds up to a multiple of eight: 13 gives 16, 16 stays 16 and 0 stays 0.
uint64_t padded(uint64_t n) { return (n + 7) / 8 * 8; }

// A part with a negative vertex found nothing and is skipped. On equal values the lower vertex
// wins, which makes the result independent of the order in which parts are merged: 0.8 at vertices
// 12 and 5 gives 5 either way.
void merge_extremes(SideExtremes& into, const SideExtremes& part) {
    if (part.left_vertex >= 0 &&
        (part.left_value > into.left_value ||
         (part.left_value == into.left_value && (into.left_vertex < 0 || part.left_vertex < into.left_vertex)))) {
        into.left_value = part.left_value;
        into.left_vertex = part.left_vertex;
    }
    if (part.right_vertex >= 0 &&
        (part.right_value > into.right_value ||
         (part.right_value == into.right_value && (into.right_vertex < 0 || part.right_vertex < into.right_vertex)))) {
        into.right_value = part.right_value;
        into.right_vertex = part.right_vertex;
    }
}

// The right side is searched as the maximum of -s, so s = -0.7 is stored as 0.7 and both sides
// follow one rule. The strict comparison keeps the first, lowest vertex among equals, which is the
// choice the merge also makes.
SideExtremes extremes_plain(const BodyCoords& c, uint64_t first, uint64_t end, float min_height) {
    SideExtremes r;
    for (uint64_t i = first; i < end; ++i) {
        if (!(c.u[i] > min_height)) continue;
        const float s = c.s[i];
        if (s > r.left_value) {
            r.left_value = s;
            r.left_vertex = int64_t(i);
        }
        if (-s > r.right_value) {
            r.right_value = -s;
            r.right_vertex = int64_t(i);
        }
    }
    return r;
}

// Eight partial sums and counts per side, one per position in a group of eight. The plain form
// uses them to mimic the vector registers.
struct LaneSums {
    float left[8] = {}, right[8] = {};
    uint32_t left_n[8] = {}, right_n[8] = {};
};

// Widens each lane to double before adding it and then clears the lanes. Flushing often keeps the
// single-precision sums small, so little is lost to rounding.
void flush(GroundBand& g, LaneSums& l) {
    for (int k = 0; k < 8; ++k) {
        g.left_sum += double(l.left[k]);
        g.right_sum += double(l.right[k]);
        g.left_count += l.left_n[k];
        g.right_count += l.right_n[k];
    }
    l = LaneSums{};
}

// Sums by lane instead of in one running total because float addition depends on its order, and
// the vector form can only add by lane. It also walks the padded slots, so the arrays must reach
// the rounded-up end.
GroundBand band_plain(const BodyCoords& c, uint64_t first, uint64_t end, float band) {
    GroundBand g;
    LaneSums l;
    const uint64_t stop = padded(end);
    uint64_t groups = 0;
    for (uint64_t i = first; i < stop; i += 8) {
        for (int k = 0; k < 8; ++k) {
            const float u = c.u[i + uint64_t(k)], s = c.s[i + uint64_t(k)];
            // The band is half open: u = -band is in, u = band is out. A vertex exactly on the
            // middle plane, s = 0, goes to the right.
            if (!(u >= -band && u < band)) continue;
            if (s > 0) {
                l.left[k] += s;
                ++l.left_n[k];
            } else {
                l.right[k] += s;
                ++l.right_n[k];
            }
        }
        // The flush must fall after the same number of groups as in the vector form; a different
        // point would round differently.
        if (++groups == kFlushGroups) {
            flush(g, l);
            groups = 0;
        }
    }
    // Takes in the groups since the last flush; right after one it only adds zeros.
    flush(g, l);
    return g;
}

// Keeps squared distances and only ever lowers best, so the caller must seed it with large values.
// A NaN distance fails the comparison and leaves the old value.
void nearest_plain(const BodyCoords& c, uint64_t first, uint64_t end, const std::array<Vec3, kGuideCount>& j,
                   std::array<float, kGuideCount>& best) {
    for (uint64_t i = first; i < end; ++i) {
        for (size_t k = 0; k < kGuideCount; ++k) {
            const float du = c.u[i] - j[k].x, ds = c.s[i] - j[k].y, df = c.f[i] - j[k].z;
            const float d = du * du + ds * ds + df * df;
            best[k] = d < best[k] ? d : best[k];
        }
    }
}

#if TW_FIT_X86
// Each lane keeps its own best value and the offset where it was found, starting at -1 for nothing
// found; the eight answers are reduced to one at the end.
__attribute__((target("avx2"))) SideExtremes extremes_avx2(const BodyCoords& c, uint64_t first, uint64_t end,
                                                           float min_height) {
    const __m256 h = _mm256_set1_ps(min_height);
    __m256 lv = _mm256_set1_ps(-1e30f), rv = _mm256_set1_ps(-1e30f);
    __m256i li = _mm256_set1_epi32(-1), ri = _mm256_set1_epi32(-1);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const uint64_t stop = padded(end);
    // Lane indices are offsets from `first` (chunks stay far below 2^31).
    for (uint64_t i = first; i < stop; i += 8) {
        const __m256 u = _mm256_loadu_ps(&c.u[i]);
        const __m256 s = _mm256_loadu_ps(&c.s[i]);
        // Flipping the sign bit gives exactly the -s of the plain form.
        const __m256 ns = _mm256_xor_ps(s, sign);
        const __m256 above = _mm256_cmp_ps(u, h, _CMP_GT_OQ);
        const __m256i idx = _mm256_add_epi32(lane, _mm256_set1_epi32(int32_t(i - first)));
        // Ordered, strict comparisons behave like the scalar one: NaN is false, and a tie keeps
        // the earlier vertex of that lane.
        const __m256 gl = _mm256_and_ps(above, _mm256_cmp_ps(s, lv, _CMP_GT_OQ));
        const __m256 gr = _mm256_and_ps(above, _mm256_cmp_ps(ns, rv, _CMP_GT_OQ));
        lv = _mm256_blendv_ps(lv, s, gl);
        rv = _mm256_blendv_ps(rv, ns, gr);
        // The index is blended with the same mask as its value, so the two stay paired. The casts
        // only relabel the bits to fit the float blend.
        li = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(li), _mm256_castsi256_ps(idx), gl));
        ri = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(ri), _mm256_castsi256_ps(idx), gr));
    }
    alignas(32) float lvs[8], rvs[8];
    alignas(32) int32_t lis[8], ris[8];
    _mm256_store_ps(lvs, lv);
    _mm256_store_ps(rvs, rv);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lis), li);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ris), ri);
    SideExtremes r;
    // Lane order is not vertex order, so ties need the merge rule: with 0.8 at offset 9 in lane 1
    // and at offset 3 in lane 3, offset 3 must win. Offsets become vertex numbers by adding the
    // range's start, so 10 in a range from 65536 is vertex 65546.
    for (int k = 0; k < 8; ++k) {
        SideExtremes part;
        if (lis[k] >= 0) {
            part.left_value = lvs[k];
            part.left_vertex = int64_t(first) + lis[k];
        }
        if (ris[k] >= 0) {
            part.right_value = rvs[k];
            part.right_vertex = int64_t(first) + ris[k];
        }
        merge_extremes(r, part);
    }
    return r;
}

// Spills the registers into the plain form's structure and uses its flush, so the double totals
// are added in the same order; the registers then restart from zero.
__attribute__((target("avx2"))) void flush_lanes(GroundBand& g, __m256& ls, __m256& rs, __m256i& ln, __m256i& rn) {
    LaneSums l;
    _mm256_storeu_ps(l.left, ls);
    _mm256_storeu_ps(l.right, rs);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.left_n), ln);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.right_n), rn);
    flush(g, l);
    ls = rs = _mm256_setzero_ps();
    ln = rn = _mm256_setzero_si256();
}

__attribute__((target("avx2"))) GroundBand band_avx2(const BodyCoords& c, uint64_t first, uint64_t end, float band) {
    GroundBand g;
    const __m256 lo = _mm256_set1_ps(-band), hi = _mm256_set1_ps(band), zero = _mm256_setzero_ps();
    const __m256i one = _mm256_set1_epi32(1);
    __m256 ls = zero, rs = zero;
    __m256i ln = _mm256_setzero_si256(), rn = _mm256_setzero_si256();
    const uint64_t stop = padded(end);
    uint64_t groups = 0;
    for (uint64_t i = first; i < stop; i += 8) {
        const __m256 u = _mm256_loadu_ps(&c.u[i]);
        const __m256 s = _mm256_loadu_ps(&c.s[i]);
        const __m256 in = _mm256_and_ps(_mm256_cmp_ps(u, lo, _CMP_GE_OQ), _mm256_cmp_ps(u, hi, _CMP_LT_OQ));
        const __m256 left = _mm256_and_ps(in, _mm256_cmp_ps(s, zero, _CMP_GT_OQ));
        // In the band but not left, which sends s = 0 to the right just as the plain form's else
        // does.
        const __m256 right = _mm256_andnot_ps(left, in);
        // Masked-out lanes add zero and so leave their sum unchanged.
        ls = _mm256_add_ps(ls, _mm256_and_ps(s, left));
        rs = _mm256_add_ps(rs, _mm256_and_ps(s, right));
        // A full mask ANDed with one counts 1, an empty one 0.
        ln = _mm256_add_epi32(ln, _mm256_and_si256(one, _mm256_castps_si256(left)));
        rn = _mm256_add_epi32(rn, _mm256_and_si256(one, _mm256_castps_si256(right)));
        if (++groups == kFlushGroups) {
            flush_lanes(g, ls, rs, ln, rn);
            groups = 0;
        }
    }
    flush_lanes(g, ls, rs, ln, rn);
    return g;
}

__attribute__((target("avx2"))) void nearest_avx2(const BodyCoords& c, uint64_t first, uint64_t end,
                                                  const std::array<Vec3, kGuideCount>& j,
                                                  std::array<float, kGuideCount>& best) {
    __m256 b[kGuideCount];
    for (size_t k = 0; k < kGuideCount; ++k) b[k] = _mm256_set1_ps(best[k]);
    const uint64_t stop = padded(end);
    for (uint64_t i = first; i < stop; i += 8) {
        const __m256 u = _mm256_loadu_ps(&c.u[i]);
        const __m256 s = _mm256_loadu_ps(&c.s[i]);
        const __m256 f = _mm256_loadu_ps(&c.f[i]);
        for (size_t k = 0; k < kGuideCount; ++k) {
            const __m256 du = _mm256_sub_ps(u, _mm256_set1_ps(j[k].x));
            const __m256 ds = _mm256_sub_ps(s, _mm256_set1_ps(j[k].y));
            const __m256 df = _mm256_sub_ps(f, _mm256_set1_ps(j[k].z));
            // Multiplies and adds stay separate; a fused multiply-add would round once instead of
            // twice and break the match with the plain form.
            const __m256 d =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(du, du), _mm256_mul_ps(ds, ds)), _mm256_mul_ps(df, df));
            // The operand order matters: when either value is NaN this instruction returns the
            // second, so b[k] is kept as in the plain form.
            b[k] = _mm256_min_ps(d, b[k]);
        }
    }
    // Folds the eight lane minima into one per joint.
    for (size_t k = 0; k < kGuideCount; ++k) {
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, b[k]);
        for (float v : lanes) best[k] = v < best[k] ? v : best[k];
    }
}
#else
// Forwards to the plain form on other processors, so the callers below compile unchanged.
SideExtremes extremes_avx2(const BodyCoords& c, uint64_t first, uint64_t end, float min_height) {
    return extremes_plain(c, first, end, min_height);
}
GroundBand band_avx2(const BodyCoords& c, uint64_t first, uint64_t end, float band) {
    return band_plain(c, first, end, band);
}
void nearest_avx2(const BodyCoords& c, uint64_t first, uint64_t end, const std::array<Vec3, kGuideCount>& j,
                  std::array<float, kGuideCount>& best) {
    nearest_plain(c, first, end, j, best);
}
#endif

}  // namespace

bool eight_wide_available() { return cpu_features().avx2; }

// Projects each vertex onto the frame's axes, giving its height above the base and its side and
// forward offsets. The arrays are padded to whole groups of eight because the passes read past
// count up to that border.
BodyCoords body_coords(const Scene& scene, const BodyFrame& frame) {
    BodyCoords c;
    c.count = scene.positions.size();
    const uint64_t n = padded(c.count);
    c.u.assign(n, kFillerU);
    c.s.assign(n, 0.0f);
    c.f.assign(n, 0.0f);
    if (c.count == 0) return c;
    // Node of each vertex whose transform applies, -1 for none.
    std::vector<int32_t> owner;
    // The owner table is built only if some node has a transform that does something; otherwise it
    // stays empty and the vertex loop skips the lookup.
    for (size_t k = 0; k < scene.nodes.size(); ++k) {
        if (!sm::is_identity(scene.nodes[k].pending_transform)) {
            owner.assign(c.count, -1);
            break;
        }
    }
    if (!owner.empty()) {
        // Ranges are clipped to the vertex count, and the end is summed in 64 bits so it cannot
        // wrap. Where nodes overlap, the later one owns the vertex.
        for (size_t k = 0; k < scene.nodes.size(); ++k) {
            const SceneNode& node = scene.nodes[k];
            const uint64_t first = std::min<uint64_t>(node.first_vertex, c.count);
            const uint64_t end = std::min<uint64_t>(uint64_t(node.first_vertex) + node.vertex_count, c.count);
            for (uint64_t i = first; i < end; ++i) owner[i] = int32_t(k);
        }
    }
    const Vec3* p = scene.positions.data();
    parallel_ranges(c.count, kVertexGrain, [&](uint64_t first, uint64_t end, uint64_t) {
        for (uint64_t i = first; i < end; ++i) {
            Vec3 q = p[i];
            // The pending transform is applied before measuring, so coordinates describe the model
            // as it will stand; the scene's positions are not changed.
            if (!owner.empty() && owner[i] >= 0) q = sm::transform_point(scene.nodes[size_t(owner[i])].pending_transform, q);
            const Vec3 d = sm::sub(q, frame.base);
            c.u[i] = sm::dot(d, frame.up);
            c.s[i] = sm::dot(d, frame.side);
            c.f[i] = sm::dot(d, frame.forward);
        }
    });
    return c;
}

// Each chunk writes only its own slot, so the workers need no lock. The tie rule of the merge then
// gives the same vertices however the range was split.
SideExtremes side_extremes(const BodyCoords& coords, float min_height, VectorForm form) {
    const bool wide = use_eight_wide(form);
    const uint64_t chunks = parallel_range_threads(coords.count, kVertexGrain);
    std::vector<SideExtremes> parts(chunks);
    parallel_ranges(coords.count, kVertexGrain, [&](uint64_t first, uint64_t end, uint64_t chunk) {
        parts[chunk] = wide ? extremes_avx2(coords, first, end, min_height) : extremes_plain(coords, first, end, min_height);
    });
    SideExtremes r;
    for (const SideExtremes& p : parts) merge_extremes(r, p);
    return r;
}

GroundBand ground_band_sums(const BodyCoords& coords, float band, VectorForm form) {
    const bool wide = use_eight_wide(form);
    const uint64_t chunks = parallel_range_threads(coords.count, kVertexGrain);
    std::vector<GroundBand> parts(chunks);
    parallel_ranges(coords.count, kVertexGrain, [&](uint64_t first, uint64_t end, uint64_t chunk) {
        // An empty range must stop here: one at 13 would still run a group, because the end rounds
        // up to 16.
        if (first >= end) return;
        parts[chunk] = wide ? band_avx2(coords, first, end, band) : band_plain(coords, first, end, band);
    });
    GroundBand r;
    for (const GroundBand& p : parts) {
        r.left_sum += p.left_sum;
        r.right_sum += p.right_sum;
        r.left_count += p.left_count;
        r.right_count += p.right_count;
    }
    return r;
}

// Returns squared distances, one per joint, with joints given as up, side and forward offsets.
// With no vertices each stays at 1e30, which a caller's limit should read as far away.
std::array<float, kGuideCount> nearest_vertex_distances(const BodyCoords& coords,
                                                        const std::array<Vec3, kGuideCount>& joints, VectorForm form) {
    std::array<float, kGuideCount> best;
    best.fill(1e30f);
    const bool wide = use_eight_wide(form);
    const uint64_t chunks = parallel_range_threads(coords.count, kVertexGrain);
    // Every chunk starts from its own copy of the large seed, since the passes only lower what
    // they are given.
    std::vector<std::array<float, kGuideCount>> parts(chunks, best);
    parallel_ranges(coords.count, kVertexGrain, [&](uint64_t first, uint64_t end, uint64_t chunk) {
        if (first >= end) return;
        if (wide)
            nearest_avx2(coords, first, end, joints, parts[chunk]);
        else
            nearest_plain(coords, first, end, joints, parts[chunk]);
    });
    for (const auto& p : parts)
        for (size_t k = 0; k < kGuideCount; ++k) best[k] = p[k] < best[k] ? p[k] : best[k];
    return best;
}

}  // namespace tarnwick
