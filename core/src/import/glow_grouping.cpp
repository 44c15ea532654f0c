/*
 * Gathers glowing triangles into connected parts and then joins parts that lie close together.
 * Triangles connect when they have the same node and material and share a vertex, by index or by
 * exact position. Each part carries area-weighted sums, so joining two parts is plain addition and
 * the caller divides by the area at the end. Both steps use disjoint sets whose root is the
 * smallest member, which gives the parts a fixed order.
 */
#include "tarnwick/import/glow_grouping.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace tarnwick {
namespace {

// Disjoint sets over list positions; the root of a set is its smallest
// member.
class Forest {
public:
    explicit Forest(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), uint32_t(0)); }

    // Points each visited entry at its grandparent on the way, which shortens later walks. A
    // parent is never larger than its child, so the walk ends.
    uint32_t find(uint32_t x) {
        while (parent_[x] != x) {
            parent_[x] = parent_[parent_[x]];
            x = parent_[x];
        }
        return x;
    }

    // True only when two separate sets were joined, which tells merge_nearby_parts whether a pass
    // changed anything. unite(5, 2) on fresh sets makes 2 the root.
    bool unite(uint32_t a, uint32_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return false;
        if (a < b) parent_[b] = a;
        else parent_[a] = b;
        return true;
    }

private:
    std::vector<uint32_t> parent_;
};

// Node in the upper half, material in the lower. The + 1 turns node -1 into 0, so no node and node
// 0 get different keys.
uint64_t part_key(const GlowTriangle& t) {
    return (uint64_t(static_cast<uint32_t>(t.node + 1)) << 32) | t.material;
}

// Adding +0 turns -0 into +0, so both give one bit pattern.
uint32_t position_bits(float v) { return std::bit_cast<uint32_t>(v + 0.0f); }

struct PositionRecord {
    uint64_t key;
    uint32_t x, y, z;
    uint32_t triangle;  // position in the glowing-triangle list

    // Key and place come first so that records for which same_place holds end up side by side. The
    // bit patterns need no numeric order for that.
    bool operator<(const PositionRecord& o) const {
        if (key != o.key) return key < o.key;
        if (x != o.x) return x < o.x;
        if (y != o.y) return y < o.y;
        if (z != o.z) return z < o.z;
        return triangle < o.triangle;
    }
    bool same_place(const PositionRecord& o) const { return key == o.key && x == o.x && y == o.y && z == o.z; }
};

constexpr double one_third = 0.3333333432674408;  // 1/3 in single precision

}  // namespace

void GlowPart::absorb(const GlowPart& b) {
    area += b.area;
    for (int c = 0; c < 3; ++c) {
        radiance_sum[c] += b.radiance_sum[c];
        centroid_sum[c] += b.centroid_sum[c];
        box_min[c] = std::min(box_min[c], b.box_min[c]);
        box_max[c] = std::max(box_max[c], b.box_max[c]);
    }
    // dominant_area is the area of the largest single part absorbed so far, not a sum: parts of 3,
    // 2 and 2 keep the node of the 3. On a tie the present node stays.
    if (b.dominant_area > dominant_area) {
        node = b.node;
        dominant_area = b.dominant_area;
    }
    first_triangle = std::min(first_triangle, b.first_triangle);
}

float GlowPart::radius() const { return static_cast<float>(std::sqrt(area / 12.566370964050293)); }

float box_gap(const GlowPart& a, const GlowPart& b) {
    float sum = 0;
    for (int c = 0; c < 3; ++c) {
        // At most one difference per axis is positive, and overlap counts as 0. Gaps of 3 in x and
        // 4 in y give a distance of 5.
        const float gap = std::max({0.0f, a.box_min[c] - b.box_max[c], b.box_min[c] - a.box_max[c]});
        sum += gap * gap;
    }
    return std::sqrt(sum);
}

// The vertex range has to cover the indices of all listed triangles, since it sizes the slot table
// they address.
std::vector<GlowPart> group_glow_triangles(const Scene& scene, std::span<const GlowTriangle> triangles,
                                           uint32_t lowest_vertex, uint32_t highest_vertex) {
    std::vector<GlowPart> parts;
    if (triangles.empty() || highest_vertex < lowest_vertex) return parts;
    const Vec3* positions = scene.positions.data();
    const uint32_t* indices = scene.indices.data();

    // Slot of each used vertex index: 1 + the first glowing triangle that
    // used it, 0 while unused. A corner whose vertex already joined a
    // triangle of the same key needs no position record.
    std::vector<uint32_t> slots(size_t(highest_vertex) - lowest_vertex + 1, 0);
    Forest forest(triangles.size());
    std::vector<PositionRecord> records;
    for (uint32_t k = 0; k < triangles.size(); ++k) {
        const uint64_t key = part_key(triangles[k]);
        for (int corner = 0; corner < 3; ++corner) {
            const uint32_t v = indices[size_t(triangles[k].triangle) * 3 + corner];
            uint32_t& slot = slots[v - lowest_vertex];
            if (slot != 0 && part_key(triangles[slot - 1]) == key) {
                forest.unite(k, slot - 1);
                continue;
            }
            // The first triangle keeps the slot. Triangles of another key at this vertex leave
            // records instead, and the sort below brings them together.
            if (slot == 0) slot = k + 1;
            const Vec3& p = positions[v];
            records.push_back({key, position_bits(p.x), position_bits(p.y), position_bits(p.z), k});
        }
    }
    std::sort(records.begin(), records.end());
    for (size_t i = 1; i < records.size(); ++i)
        if (records[i].same_place(records[i - 1])) forest.unite(records[i].triangle, records[i - 1].triangle);

    std::vector<int32_t> part_of(triangles.size(), -1);
    for (uint32_t m = 0; m < triangles.size(); ++m) {
        const GlowTriangle& t = triangles[m];
        const uint32_t r = forest.find(m);
        // The root is the smallest position in its set, so it is met first and parts come out in
        // list order.
        if (part_of[r] < 0) {
            part_of[r] = static_cast<int32_t>(parts.size());
            GlowPart& fresh = parts.emplace_back();
            fresh.node = t.node;
            fresh.first_triangle = t.triangle;
        }
        GlowPart& part = parts[static_cast<size_t>(part_of[r])];
        part.area += t.area;
        part.dominant_area += t.area;
        for (int corner = 0; corner < 3; ++corner) {
            const Vec3& p = positions[indices[size_t(t.triangle) * 3 + corner]];
            const float xyz[3] = {p.x, p.y, p.z};
            for (int c = 0; c < 3; ++c) {
                part.box_min[c] = std::min(part.box_min[c], xyz[c]);
                part.box_max[c] = std::max(part.box_max[c], xyz[c]);
                // Each corner counts for a third of the area. Area 6 with corners at x = 0, 3 and
                // 6 adds 18, and 18 / 6 gives the centroid 3.
                part.centroid_sum[c] += double(t.area) * xyz[c] * one_third;
            }
        }
        part.radiance_sum[0] += double(t.area) * t.radiance.x;
        part.radiance_sum[1] += double(t.area) * t.radiance.y;
        part.radiance_sum[2] += double(t.area) * t.radiance.z;
    }
    return parts;
}

// Repeats whole passes, because a merged part has more area and so a larger radius that may reach
// new neighbours. A pass that changes something shortens the list, so the loop ends.
std::vector<GlowPart> merge_nearby_parts(std::vector<GlowPart> parts) {
    while (parts.size() > 1) {
        const size_t n = parts.size();
        std::vector<float> radius(n);
        float largest = 0;
        for (size_t i = 0; i < n; ++i) {
            radius[i] = parts[i].radius();
            largest = std::max(largest, radius[i]);
        }
        // Sweep along x: a part meets only the parts whose x extent, widened
        // by the largest radius, reaches its own start. Equal starts keep
        // list order, so the sweep is the same on every run.
        std::vector<uint32_t> order(n);
        std::iota(order.begin(), order.end(), uint32_t(0));
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return parts[a].box_min[0] < parts[b].box_min[0]; });
        Forest forest(n);
        bool changed = false;
        std::vector<uint32_t> active;
        for (uint32_t i : order) {
            const GlowPart& pi = parts[i];
            // Such a part is farther away in x than any radius, and later parts start no earlier,
            // so it can be dropped for good.
            std::erase_if(active, [&](uint32_t j) { return pi.box_min[0] > parts[j].box_max[0] + largest; });
            // The smaller radius has to bridge the gap: radii 1 and 5 join at a gap of 0.8 but not
            // at 2. The |= makes unite run even when changed is already true.
            for (uint32_t j : active)
                if (std::min(radius[i], radius[j]) >= box_gap(pi, parts[j])) changed |= forest.unite(i, j);
            active.push_back(i);
        }
        if (!changed) break;
        // The root of a set is its smallest list position, so the first part
        // met of each set is its root.
        std::vector<GlowPart> merged;
        std::vector<int32_t> slot(n, -1);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t r = forest.find(i);
            if (slot[r] < 0) {
                slot[r] = static_cast<int32_t>(merged.size());
                merged.push_back(parts[i]);
            } else {
                merged[static_cast<size_t>(slot[r])].absorb(parts[i]);
            }
        }
        parts = std::move(merged);
    }
    return parts;
}

}  // namespace tarnwick
