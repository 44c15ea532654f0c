/*
 * Splits a mesh into its connected shells and measures each one. Vertices are first welded by
 * rounded position, then the triangles join the welded ids in a union-find, and a second walk over
 * the triangles adds up the figures of each root. Heights and gaps are fractions of the model's
 * height, and the largest shell comes first.
 */
#include "tarnwick/rig/skin/mesh_shells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace tarnwick {
namespace {

using Key = std::array<int64_t, 3>;

struct KeyHash {
    size_t operator()(const Key& k) const {
        uint64_t h = 1469598103934665603ull;
        for (const int64_t v : k) h = (h ^ uint64_t(v)) * 1099511628211ull, h ^= h >> 29;
        return size_t(h);
    }
};

}  // namespace

std::vector<ShellStats> mesh_shells(const Scene& a) {
    // The floor keeps a flat model from dividing by zero. A height of 2 gives a welding cell of
    // 0.00002.
    const float h = std::max(a.bounds.max_y - a.bounds.min_y, 0.000001f);
    const double cell = double(h) * 0.00001;
    const size_t n = a.positions.size();
    // Welded ids in the order of first appearance.
    std::unordered_map<Key, uint32_t, KeyHash> ids;
    ids.reserve(n);
    std::vector<uint32_t> welded(n);
    for (size_t v = 0; v < n; ++v) {
        const Vec3& p = a.positions[v];
        const Key key{int64_t(std::nearbyint(p.x / cell)), int64_t(std::nearbyint(p.y / cell)),
                      int64_t(std::nearbyint(p.z / cell))};
        // The new id is worked out before the insertion, so ids run 0, 1, 2 without holes; a known
        // key returns its old id.
        welded[v] = ids.emplace(key, uint32_t(ids.size())).first->second;
    }
    // Union-find over the welded ids, with path halving.
    std::vector<uint32_t> parent(ids.size());
    for (size_t i = 0; i < parent.size(); ++i) parent[i] = uint32_t(i);
    auto find = [&parent](uint32_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    const size_t tris = a.indices.size() / 3;
    // Both walks must skip the same triangles, those with an index past the positions.
    auto whole = [&a, n](size_t t) {
        return a.indices[3 * t] < n && a.indices[3 * t + 1] < n && a.indices[3 * t + 2] < n;
    };
    for (size_t t = 0; t < tris; ++t) {
        if (!whole(t)) continue;
        const uint32_t root = find(welded[a.indices[3 * t]]);
        parent[find(welded[a.indices[3 * t + 1]])] = root;
        parent[find(welded[a.indices[3 * t + 2]])] = root;
    }
    const float mid = (a.bounds.min_x + a.bounds.max_x) * 0.5f;
    std::unordered_map<uint32_t, ShellStats> shells;
    for (size_t t = 0; t < tris; ++t) {
        if (!whole(t)) continue;
        // Roots are final only once every triangle has been joined, hence the second walk.
        ShellStats& s = shells[find(welded[a.indices[3 * t]])];
        ++s.triangles;
        for (size_t k = 0; k < 3; ++k) {
            const Vec3& p = a.positions[a.indices[3 * t + k]];
            const float r = (p.y - a.bounds.min_y) / h;
            s.lowest = std::min(s.lowest, r);
            s.highest = std::max(s.highest, r);
            // Only corners between 30% and 42% of the height count towards the gap to the middle
            // plane.
            if (r >= 0.3f && r <= 0.42f) s.gap = std::min(s.gap, std::fabs(p.x - mid) / h);
        }
    }
    std::vector<ShellStats> list;
    list.reserve(shells.size());
    for (const auto& [root, s] : shells) list.push_back(s);
    std::sort(list.begin(), list.end(),
              [](const ShellStats& x, const ShellStats& y) { return x.triangles > y.triangles; });
    return list;
}

}  // namespace tarnwick
