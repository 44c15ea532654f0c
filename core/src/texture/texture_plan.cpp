/*
 * Chooses an edge length for each texture so that it holds enough detail for the views and fits a
 * byte budget. estimate_view_need turns triangles and a camera into a texel need per texture,
 * where 0 means no estimate. plan_still_textures takes the largest need over its views and halves
 * the planned maps together until they fit. plan_stream_steps works from current sizes, trading
 * shrinks for growth and then holding groups to their own limit. Both price new sizes with
 * texture_bytes, which counts four bytes per texel of one level.
 */
#include "tarnwick/texture/texture_plan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>

#include "base/saturating.h"
#include "tarnwick/base/log.h"
#include "tarnwick/scene/texture_coverage.h"

namespace tarnwick {

// Rounds up to a power of two from 1 to 32768: 600 gives 1024 and 40000 gives 32768. Zero,
// negative and NaN inputs fail the loop test at once and give 1.
uint32_t pow2_at_least(double x) {
    uint32_t p = 1;
    while (p < x && p < 32768) p *= 2;
    return p;
}

uint32_t pow2_of_larger(uint32_t a, uint32_t b) { return a == 0 && b == 0 ? 0 : pow2_at_least(std::max(a, b)); }

// Each axis is limited to size on its own, and 0 is charged as the full size. A 4096x1024 source
// at size 2048 costs 2048 * 1024 * 4 bytes, or 8 MiB.
uint64_t texture_bytes(uint32_t width, uint32_t height, uint32_t size) {
    const uint64_t w = width != 0 && width <= size ? width : size;
    const uint64_t h = height != 0 ? std::min(size, height) : size;
    return w * h * 4;
}

// A need of 300 is doubled to 600 and rounded to 1024, then lowered to cap or the source's rounded
// edge if either is smaller. Without a need, cap is the start. The floor of 256 comes last and
// wins over a smaller cap or source.
uint32_t still_texture_size(double need, uint32_t width, uint32_t height, uint32_t cap) {
    const uint32_t d = need > 0 ? pow2_at_least(2 * need) : cap;
    const uint32_t m = std::min(cap, d);
    const uint32_t e = pow2_of_larger(width, height);
    return std::max<uint32_t>(256, e != 0 && e < m ? e : m);
}

// Here need is not doubled, and the limits run in another order: 256 and the entry's floor raise
// the size first, then a nonzero cap or the source's rounded edge may lower it below both. Need
// 300 with cap 128 and a larger source gives 128.
uint32_t stream_texture_size(double need, const StreamEntry& entry) {
    const uint32_t a = need > 0 ? pow2_at_least(need) : entry.floor;
    uint32_t c = std::max({a, entry.floor, 256u});
    if (entry.cap != 0 && entry.cap < c) c = entry.cap;
    const uint32_t e = pow2_of_larger(entry.width, entry.height);
    return e != 0 && e < c ? e : c;
}

// Inverts each triangle's UV mapping to find how far the surface runs per unit of u and v, then
// scales that length to pixels, and so to texels. Each triangle votes in its textures' histograms
// with its scaled area as weight. The result has one entry per texture even on the early return,
// so callers can index it by texture.
std::vector<double> estimate_view_need(const Scene& scene, const Camera& camera, int width, int height) {
    const size_t textures = scene.textures.size();
    std::vector<double> need(textures, 0.0);
    const size_t vertices = scene.positions.size();
    if (textures == 0 || width <= 0 || height <= 0 || scene.uvs.size() != vertices) return need;

    double dx = double(camera.target.x) - camera.eye.x, dy = double(camera.target.y) - camera.eye.y,
           dz = double(camera.target.z) - camera.eye.z;
    const double dl = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!std::isfinite(dl) || dl <= 1e-12) dx = 0, dy = 0, dz = 1;
    else dx /= dl, dy /= dl, dz /= dl;
    const double half = double(height) / 2;
    const double focal = half / std::tan(double(camera.fov_y_radians) / 2);
    const double ortho = camera.view_half_height > 0 ? half / camera.view_half_height : 0;
    // A near_z of 0 or less becomes the smallest normal float, which keeps the divisor of the
    // perspective scale positive.
    const double near_z = std::max(double(camera.near_z), double(std::numeric_limits<float>::min()));

    const std::vector<std::vector<TextureSlotScale>> slots = material_slot_scales(scene);

    std::vector<std::array<double, 16>> histogram(textures, std::array<double, 16>{});
    const size_t triangles = std::min(scene.triangle_materials.size(), scene.indices.size() / 3);
    for (size_t t = 0; t < triangles; ++t) {
        const uint32_t material = scene.triangle_materials[t];
        if (material >= slots.size() || slots[material].empty()) continue;
        const uint32_t i0 = scene.indices[3 * t], i1 = scene.indices[3 * t + 1], i2 = scene.indices[3 * t + 2];
        if (i0 >= vertices || i1 >= vertices || i2 >= vertices) continue;
        const Vec3 p0 = scene.positions[i0], p1 = scene.positions[i1], p2 = scene.positions[i2];
        const double e1[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
        const double e2[3] = {double(p2.x) - p0.x, double(p2.y) - p0.y, double(p2.z) - p0.z};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
        const Vec2 u0 = scene.uvs[i0], u1 = scene.uvs[i1], u2 = scene.uvs[i2];
        const double du1 = double(u1.x) - u0.x, dv1 = double(u1.y) - u0.y, du2 = double(u2.x) - u0.x,
                     dv2 = double(u2.y) - u0.y;
        const double det = dv2 * du1 - du2 * dv1;
        // A UV triangle with almost no area cannot be inverted; the negated test also drops a NaN
        // area.
        if (std::fabs(det) < 1e-12 || !(area > 0)) continue;
        double pu[3], pv[3], c[3];
        for (int a = 0; a < 3; ++a) {
            pu[a] = (e1[a] * dv2 - e2[a] * dv1) / det;
            pv[a] = (e2[a] * du1 - e1[a] * du2) / det;
        }
        c[0] = p0.x + (e1[0] + e2[0]) / 3, c[1] = p0.y + (e1[1] + e2[1]) / 3, c[2] = p0.z + (e1[2] + e2[2]) / 3;
        double s = ortho;
        if (camera.projection != 1) {
            const double depth = (c[0] - camera.eye.x) * dx + (c[1] - camera.eye.y) * dy + (c[2] - camera.eye.z) * dz;
            s = focal / std::max(near_z, depth);
        }
        const double weight = s * s * area;
        for (const TextureSlotScale& slot : slots[material]) {
            double a[3], b[3];
            for (int k = 0; k < 3; ++k) a[k] = slot.su * pu[k], b[k] = slot.sv * pv[k];
            // A stretch of 2 world units at 200 pixels per unit asks for 400 texels, which rounds
            // to 512 and lands in bucket 9.
            const uint32_t texels = pow2_at_least(largest_stretch(a, b) * s);
            const size_t bucket = std::min<size_t>(15, size_t(std::countr_zero(texels)));
            if (std::isfinite(weight)) histogram[slot.texture][bucket] += weight;
        }
    }
    for (size_t k = 0; k < textures; ++k) need[k] = power_of_two_at_95_percent(histogram[k]);
    return need;
}

std::vector<double> opening_view_need(const Scene& scene, int width, int height) {
    if (width <= 0 || height <= 0) return std::vector<double>(scene.textures.size(), 0.0);
    const Camera camera = frame_bounds_default(scene.bounds, scene.z_up != 0, float(width) / float(height),
                                               0.6981317f, 0);
    return estimate_view_need(scene, camera, width, height);
}

bool probe_texture_size(const ImageDecoderRegistry& decoders, const SceneTexture& texture, uint32_t& width,
                        uint32_t& height) {
    if (texture.source_width != 0 && texture.source_height != 0) {
        width = texture.source_width;
        height = texture.source_height;
        return true;
    }
    if (texture.source.empty()) return false;
    const Result<ImageInfo> header = decoders.probe_header(ByteView(texture.source.data(), texture.source.size()));
    if (!header.ok()) return false;
    width = header->width;
    height = header->height;
    return true;
}

// Returns one edge per texture, with 0 for a map to leave as it is. Maps that keep their decoded
// texels still count against the budget. The plan may exceed the budget, because halving stops
// once no map above 256 can be reduced.
std::vector<uint32_t> plan_still_textures(const Scene& scene, const ImageDecoderRegistry& decoders,
                                          std::span<const Camera> views, int width, int height, int cap_px,
                                          uint64_t budget) {
    const size_t n = scene.textures.size();
    const uint32_t cap = uint32_t(std::max(cap_px, 1));
    const auto start = std::chrono::steady_clock::now();
    std::vector<double> need(n, 0.0);
    for (const Camera& view : views) {
        const std::vector<double> v = estimate_view_need(scene, view, width, height);
        for (size_t i = 0; i < n; ++i) need[i] = std::max(need[i], v[i]);
    }
    const double need_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    struct Entry {
        size_t texture;
        uint32_t width, height, planned, current;
        uint64_t current_bytes;
    };
    std::vector<Entry> entries;
    uint64_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        const SceneTexture& t = scene.textures[i];
        const bool readable = !t.source.empty() || !t.path.empty();
        if (!t.texels.empty()) {
            const uint32_t current = std::max(t.decoded_width, t.decoded_height);
            const bool below_source = t.decoded_width < t.source_width || t.decoded_height < t.source_height;
            // A decoded map is planned again only if it is smaller than its source, can be read
            // again and has a need. Without the need test, still_texture_size would ask for the
            // full cap.
            if (below_source && readable && need[i] > 0) {
                const uint32_t planned = still_texture_size(need[i], t.source_width, t.source_height, cap);
                if (planned > current) {
                    entries.push_back({i, t.source_width, t.source_height, planned, current, t.texels.size()});
                    continue;
                }
            }
            kept += t.texels.size();
        } else if (readable) {
            uint32_t w = 0, h = 0;
            if (!probe_texture_size(decoders, t, w, h)) w = h = 0;
            entries.push_back({i, w, h, still_texture_size(need[i], w, h, cap), 0, 0});
        }
    }
    // Halving whole steps until the planned maps fit beside those kept as
    // they are.
    for (;;) {
        uint64_t total = kept;
        for (const Entry& e : entries) {
            // A decoded map halved to its current size drops out: planned 2048 over current 1024
            // becomes 1024, is charged its existing bytes and gets 0 in the plan.
            const uint64_t b = e.current < e.planned ? texture_bytes(e.width, e.height, e.planned) : e.current_bytes;
            total = saturating_add(total, b);
        }
        if (total <= budget || entries.empty()) break;
        bool halved = false;
        for (Entry& e : entries)
            if (e.current < e.planned && e.planned > 256) {
                e.planned /= 2;
                halved = true;
            }
        if (!halved) break;
    }
    std::vector<uint32_t> plan(n, 0);
    uint32_t raised = 0;
    for (const Entry& e : entries)
        if (e.current < e.planned) {
            plan[e.texture] = e.planned;
            if (e.current != 0) ++raised;
        }
    TW_INFO("wire: still plan for a {}x{} frame over {} view(s): {} maps re-decoded above the load's size; view need "
            "{:.0f} ms",
            width, height, views.size(), raised, need_ms);
    return plan;
}

// Works in phases that share planned and total: cuts forced by a cap, shrinks to reach the budget,
// growth, then group limits. Entries with a current size of 0 get no step.
std::vector<StreamStep> plan_stream_steps(const std::vector<StreamEntry>& entries, const std::vector<double>& needs,
                                          uint64_t budget_bytes, const std::vector<std::vector<uint32_t>>& groups,
                                          uint64_t group_budget) {
    const size_t n = entries.size();
    // Byte sums in signed 64 bits: savings can be subtracted before sizes grow.
    const int64_t budget = int64_t(std::min<uint64_t>(budget_bytes, uint64_t(1) << 62));
    auto bytes = [&](size_t i, uint32_t size) { return int64_t(texture_bytes(entries[i].width, entries[i].height, size)); };
    std::vector<uint32_t> planned(n);
    int64_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        planned[i] = entries[i].current;
        if (entries[i].current != 0) total += bytes(i, entries[i].current);
    }
    std::vector<StreamStep> steps;
    // total must change before planned[i] is overwritten, since the old size is what gets
    // subtracted. A texture touched twice has its step rewritten, not a second one added.
    auto emit = [&](size_t i, uint32_t size) {
        total += bytes(i, size) - bytes(i, planned[i]);
        planned[i] = size;
        for (StreamStep& s : steps)
            if (s.texture == i) {
                s.size = size;
                return;
            }
        steps.push_back({uint64_t(i), size});
    };
    struct Candidate {
        size_t index;
        uint32_t target;
        double ratio;
    };
    std::vector<Candidate> grow, shrink;
    for (size_t i = 0; i < n; ++i) {
        const StreamEntry& e = entries[i];
        if (!e.streamable || e.current == 0) continue;
        const uint32_t t = stream_texture_size(i < needs.size() ? needs[i] : 0, e);
        const double ratio = double(t) / double(e.current);
        // A cut forced by a cap ignores the budget. Other oversized maps shrink only when bytes
        // are wanted, and only from four times the target, so 2048 against a target of 1024 is
        // left alone.
        if (e.current < t) grow.push_back({i, t, ratio});
        else if (e.cap != 0 && e.cap < e.current) emit(i, t);
        else if (e.current >= uint64_t(4) * t) shrink.push_back({i, t, ratio});
    }
    std::stable_sort(grow.begin(), grow.end(), [](const Candidate& a, const Candidate& b) { return a.ratio > b.ratio; });
    std::stable_sort(shrink.begin(), shrink.end(), [](const Candidate& a, const Candidate& b) { return a.ratio < b.ratio; });
    size_t next_shrink = 0;
    while (total > budget && next_shrink < shrink.size()) {
        emit(shrink[next_shrink].index, shrink[next_shrink].target);
        ++next_shrink;
    }
    for (const Candidate& g : grow) {
        const size_t i = g.index;
        const int64_t cur = bytes(i, planned[i]);
        if (total - cur + bytes(i, g.target) > budget) {
            // Shrinks are spent only if they can pay for some growth: s is the largest halving of
            // the target that would fit once the remaining shrinks were made.
            int64_t saving = 0;
            for (size_t k = next_shrink; k < shrink.size(); ++k)
                saving += bytes(shrink[k].index, planned[shrink[k].index]) - bytes(shrink[k].index, shrink[k].target);
            uint32_t s = g.target;
            while (s > planned[i] && total - saving - cur + bytes(i, s) > budget) s /= 2;
            if (s <= planned[i]) continue;
            const int64_t ninety = int64_t(0.9 * double(budget));
            // Shrinking aims to leave the total at 90 percent of the budget after growth. With a
            // 100 MiB budget and growth from 4 to 16 MiB, w is 90 + 4 - 16 = 78 MiB.
            const int64_t w = bytes(i, s) - cur < ninety ? ninety + cur - bytes(i, s) : 0;
            while (total > w && next_shrink < shrink.size()) {
                emit(shrink[next_shrink].index, shrink[next_shrink].target);
                ++next_shrink;
            }
        }
        for (uint32_t size = g.target; size > planned[i]; size /= 2)
            if (total - cur + bytes(i, size) <= budget) {
                emit(i, size);
                break;
            }
    }
    // Runs last so that growth cannot leave a group over its limit while a map can still be
    // halved. Square maps of 2048 and 1024 cost 16 + 4 MiB; under a 10 MiB limit, halving the
    // larger once gives 4 + 4.
    if (group_budget != 0)
        for (const std::vector<uint32_t>& group : groups)
            for (;;) {
                uint64_t group_total = 0;
                int64_t pick = -1;
                for (uint32_t m : group) {
                    if (m >= n || planned[m] == 0) continue;
                    group_total += uint64_t(bytes(m, planned[m]));
                    if (entries[m].streamable && planned[m] > 256 && (pick < 0 || planned[m] > planned[size_t(pick)]))
                        pick = int64_t(m);
                }
                if (group_total <= group_budget || pick < 0) break;
                emit(size_t(pick), planned[size_t(pick)] / 2);
            }
    // A map grown and then halved back by its group ends at its current size and needs no step.
    std::vector<StreamStep> out;
    for (const StreamStep& s : steps)
        if (s.size != entries[s.texture].current) out.push_back(s);
    return out;
}

}  // namespace tarnwick
