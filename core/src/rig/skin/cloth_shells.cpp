/*
 * Finds skirt-like shells in a mesh, tells which bones belong to cloth, and gives cloth vertices
 * skin weights taken from the nearby body surface. find_cloth_sets works on connected shells and
 * returns one mask entry per triangle, whereas cloth_bones and transfer_skin_to_cloth expect one
 * entry per vertex, so a caller has to convert between the two. The transfer copies weights from
 * the closest body triangle where the normals agree, then fills the remaining cloth by averaging
 * over welded neighbours, where duplicate vertices at a seam count as one. It edits scene.skin in
 * place and raises skin_revision when it succeeds.
 */
#include "tarnwick/rig/skin/cloth_shells.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

#include "scene/scene_math.h"
#include "tarnwick/rig/bone_names.h"
#include "tarnwick/rig/fit/parallel_ranges.h"
#include "tarnwick/rig/skin/welded_topology.h"

namespace tarnwick {

using namespace sm;

namespace {

// Halves the path on the way up by pointing visited entries at their grandparents, so parent
// changes although the sets stay the same. A root is its own parent.
uint32_t find_root(std::vector<uint32_t>& parent, uint32_t v) {
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

float up_of(const Scene& s, const Vec3& p) { return s.z_up ? p.z : p.y; }

struct Shells {
    WeldedTopology topo;
    std::vector<int32_t> shell_of_tri;
    std::vector<uint64_t> tri_count;
    std::vector<float> top;
};

// Splits [0, m) over the threads as the cloth steps do: one range per 1024
// items from 2048 on.
template <typename Body>
void cloth_ranges(uint64_t m, Body&& body) {
    const uint64_t grain = m >= 2048 ? 1024 : (m == 0 ? 1 : m);
    parallel_ranges(m, grain, std::forward<Body>(body));
}

}  // namespace

// Masks of single shells come first, larger triangle counts before smaller. The union of the kept
// shells follows if there are at least two and the rest of the mesh still shows two legs without
// them. The result is empty when there are no triangles, no valid bounds or no height, or when no
// shell qualifies.
std::vector<std::vector<uint8_t>> find_cloth_sets(const Scene& scene) {
    const size_t tris = scene.indices.size() / 3;
    const Bounds& b = scene.bounds;
    if (tris == 0 || b.max_x < b.min_x || b.max_y < b.min_y || b.max_z < b.min_z) return {};
    Shells sh;
    sh.topo = build_welded_topology(scene);
    const size_t W = sh.topo.welded_count();
    std::vector<int32_t> shell(W, -1);
    int32_t shells = 0;
    std::vector<uint32_t> stack;
    // Flood fill with an explicit stack. Walking welded rather than raw vertices keeps a surface
    // whole where its vertices are duplicated.
    for (size_t w = 0; w < W; ++w) {
        if (shell[w] >= 0) continue;
        shell[w] = shells;
        stack.assign(1, uint32_t(w));
        while (!stack.empty()) {
            const uint32_t x = stack.back();
            stack.pop_back();
            for (uint32_t i = sh.topo.neighbour_offsets[x]; i < sh.topo.neighbour_offsets[x + 1]; ++i) {
                const uint32_t y = sh.topo.neighbours[i];
                if (shell[y] < 0) {
                    shell[y] = shells;
                    stack.push_back(y);
                }
            }
        }
        ++shells;
    }
    const size_t n = scene.positions.size();
    std::vector<int32_t> tri_shell(tris, -1);
    std::vector<uint64_t> count(size_t(shells), 0);
    std::vector<float> top(size_t(shells), -1e30f);
    // A triangle belongs to the shell of its first corner; if that index is out of range, it keeps
    // -1 and takes no part.
    for (size_t t = 0; t < tris; ++t) {
        const uint32_t a = scene.indices[3 * t];
        if (a >= n) continue;
        tri_shell[t] = shell[sh.topo.weld_of[a]];
        ++count[size_t(tri_shell[t])];
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = scene.indices[3 * t + k];
            if (v < n) top[size_t(tri_shell[t])] = std::max(top[size_t(tri_shell[t])], up_of(scene, scene.positions[v]));
        }
    }
    // The shell with the most triangles is taken as the body and cannot become cloth; on a tie the
    // lower index wins.
    int32_t body = 0;
    for (int32_t s = 1; s < shells; ++s)
        if (count[size_t(s)] > count[size_t(body)]) body = s;
    const float B = scene.z_up ? b.min_z : b.min_y;
    const float H = (scene.z_up ? b.max_z : b.max_y) - B;
    if (!(H > 0)) return {};
    const float cx = (b.min_x + b.max_x) / 2;
    auto corner = [&](size_t t, int k) { return scene.positions[scene.indices[3 * t + k]]; };
    auto valid_tri = [&](size_t t) {
        return tri_shell[t] >= 0 && scene.indices[3 * t + 1] < n && scene.indices[3 * t + 2] < n;
    };

    std::vector<uint8_t> marked(size_t(shells), 0);
    for (float fraction : {0.32f, 0.36f, 0.40f}) {
        const float G = B + H * fraction;
        std::vector<uint32_t> crossing;
        for (size_t t = 0; t < tris; ++t) {
            if (!valid_tri(t) || tri_shell[t] == body || marked[size_t(tri_shell[t])]) continue;
            float lo = 1e30f, hi = -1e30f;
            for (int k = 0; k < 3; ++k) {
                lo = std::min(lo, up_of(scene, corner(t, k)));
                hi = std::max(hi, up_of(scene, corner(t, k)));
            }
            if (lo <= G && hi >= G) crossing.push_back(uint32_t(t));
        }
        // Rings: crossing triangles joined over shared welded corners.
        std::vector<uint32_t> parent(crossing.size());
        std::iota(parent.begin(), parent.end(), 0u);
        // owner holds the first crossing triangle seen at each welded corner. Later triangles at
        // that corner are united with it, so connected triangles end up under one root without
        // comparing pairs.
        std::vector<int64_t> owner(W, -1);
        for (size_t i = 0; i < crossing.size(); ++i)
            for (int k = 0; k < 3; ++k) {
                const uint32_t w = sh.topo.weld_of[scene.indices[3 * crossing[i] + k]];
                if (owner[w] < 0) {
                    owner[w] = int64_t(i);
                } else {
                    const uint32_t ra = find_root(parent, uint32_t(i)), rb = find_root(parent, uint32_t(owner[w]));
                    if (ra != rb) parent[ra] = rb;
                }
            }
        std::vector<float> lo(crossing.size(), 1e30f), hi(crossing.size(), -1e30f);
        for (size_t i = 0; i < crossing.size(); ++i) {
            const uint32_t r = find_root(parent, uint32_t(i));
            for (int k = 0; k < 3; ++k) {
                const float x = corner(crossing[i], k).x - cx;
                lo[r] = std::min(lo[r], x);
                hi[r] = std::max(hi[r], x);
            }
        }
        // Only roots hold the full x range of a ring. A ring has to reach past 3% of the height on
        // both sides of the centre: with H = 1.8 the limit is 0.054, so one spanning -0.20 to 0.20
        // passes, while a single trouser leg spanning 0.02 to 0.20 does not.
        for (size_t i = 0; i < crossing.size(); ++i)
            if (find_root(parent, uint32_t(i)) == i && lo[i] < -0.03f * H && hi[i] > 0.03f * H)
                marked[size_t(tri_shell[crossing[i]])] = 1;
    }
    std::vector<int32_t> candidates;
    for (int32_t s = 0; s < shells; ++s)
        if (marked[size_t(s)] && s != body && 2 * count[size_t(s)] < tris) candidates.push_back(s);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int32_t a, int32_t c) { return count[size_t(a)] > count[size_t(c)]; });

    // Asks whether the mesh without the given shells still has surface on both sides of the centre
    // at 20% of the height. Shells whose top lies below 32% are ignored, so that a pair of shoes
    // does not count as legs. The sign of the summed x offsets decides a triangle's side.
    auto stands_on_two_legs = [&](const std::vector<int32_t>& set) {
        const float level = B + 0.2f * H;
        bool left = false, right = false;
        for (size_t t = 0; t < tris; ++t) {
            if (!valid_tri(t)) continue;
            const int32_t s = tri_shell[t];
            if (std::find(set.begin(), set.end(), s) != set.end()) continue;
            if (top[size_t(s)] < B + 0.32f * H) continue;
            float lo = 1e30f, hi = -1e30f, sum = 0;
            for (int k = 0; k < 3; ++k) {
                const Vec3 p = corner(t, k);
                lo = std::min(lo, up_of(scene, p));
                hi = std::max(hi, up_of(scene, p));
                sum += p.x - cx;
            }
            if (!(lo <= level && level <= hi)) continue;
            if (sum < 0) left = true;
            if (sum > 0) right = true;
            if (left && right) return true;
        }
        return false;
    };
    std::vector<int32_t> kept;
    for (int32_t c : candidates)
        if (stands_on_two_legs({c})) kept.push_back(c);
    std::vector<std::vector<uint8_t>> out;
    auto mask_of = [&](const std::vector<int32_t>& set) {
        std::vector<uint8_t> m(tris, 0);
        for (size_t t = 0; t < tris; ++t)
            if (tri_shell[t] >= 0 && std::find(set.begin(), set.end(), tri_shell[t]) != set.end()) m[t] = 1;
        return m;
    };
    for (int32_t c : kept) out.push_back(mask_of({c}));
    if (kept.size() >= 2 && stands_on_two_legs(kept)) out.push_back(mask_of(kept));
    return out;
}

// Gives the union if find_cloth_sets added one, otherwise the kept shell with the fewest
// triangles. Without a set, the mask is all zero but still has its full length.
std::vector<uint8_t> last_cloth_set(const Scene& scene) {
    std::vector<std::vector<uint8_t>> sets = find_cloth_sets(scene);
    if (!sets.empty()) return std::move(sets.back());
    return std::vector<uint8_t>(scene.indices.size() / 3, 0);
}

// Flags bones that lie nearer to a masked vertex than to an unmasked one, plus the bones below
// them. If the mask does not have one entry per vertex, no bone is flagged. Bones marked in named
// are never flagged: the mark spreads to their ancestors too, so no flag can reach them from
// above.
std::vector<uint8_t> cloth_bones(const Scene& scene, std::span<const uint8_t> mask) {
    const size_t nb = scene.bones.size();
    std::vector<uint8_t> flags(nb, 0);
    if (nb == 0 || scene.positions.size() != mask.size()) return flags;
    const std::vector<Vec3> joints = joint_world_positions(scene.bones);
    std::vector<uint8_t> named(nb, 0);
    // Runs from the last bone to the first, so that a child's mark is settled before it passes to
    // the parent.
    for (size_t i = nb; i-- > 0;) {
        if (!standard_bone_name(scene.bones[i].name).empty()) named[i] = 1;
        const int32_t p = scene.bones[i].parent;
        if (named[i] && p >= 0 && size_t(p) < i) named[size_t(p)] = 1;
    }
    parallel_ranges(nb, 1, [&](uint64_t first, uint64_t end, uint64_t) {
        for (uint64_t b = first; b < end; ++b) {
            if (named[b]) continue;
            float cloth = std::numeric_limits<float>::max(), other = std::numeric_limits<float>::max();
            for (size_t v = 0; v < mask.size(); ++v) {
                const Vec3 d = sub(scene.positions[v], joints[b]);
                const float dd = dot(d, d);
                float& slot = mask[v] ? cloth : other;
                slot = std::min(slot, dd);
            }
            flags[b] = cloth < other ? 1 : 0;
        }
    });
    for (size_t b = 0; b < nb; ++b) {
        const int32_t p = scene.bones[b].parent;
        if (p >= 0 && size_t(p) < b && flags[size_t(p)]) flags[b] = 1;
    }
    return flags;
}

// Returns the closest point and its weights for a, b and c. Corners are tested before the edges
// next to them, and the face comes last, because the later formulas count on the earlier regions
// being ruled out. For a = (0,0,0), b = (2,0,0), c = (0,2,0) and p = (1,-1,0), d1 = 2, d3 = -2 and
// vc = -8, so edge ab is chosen with v = 2 / 4, giving the point (1,0,0) and weights 0.5, 0.5, 0.
TrianglePoint closest_point_on_triangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return {a, 1, 0, 0};
    const Vec3 bp = sub(p, b);
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return {b, 0, 1, 0};
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const float v = d1 / (d1 - d3);
        return {add(a, mul(ab, v)), 1 - v, v, 0};
    }
    const Vec3 cp = sub(p, c);
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return {c, 0, 0, 1};
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const float w = d2 / (d2 - d6);
        return {add(a, mul(ac, w)), 1 - w, 0, w};
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return {add(b, mul(sub(c, b), w)), 0, 1 - w, w};
    }
    const float denom = va + vb + vc;
    if (!(denom != 0)) return {a, 1, 0, 0};
    const float v = vb / denom, w = vc / denom;
    return {add(a, add(mul(ab, v), mul(ac, w))), 1 - v - w, v, w};
}

// Keeps the four strongest weights and scales them to a sum of 1: 0.4, 0.2, 0.1, 0.1, 0.05 loses
// the last, and dividing by 0.8 gives 0.5, 0.25, 0.125, 0.125. Negative weights become 0. If
// nothing positive is left, a default SkinInfluence is returned.
SkinInfluence to_skin_influence(std::vector<BoneWeight> list) {
    std::stable_sort(list.begin(), list.end(), [](const BoneWeight& a, const BoneWeight& b) { return a.weight > b.weight; });
    if (list.size() > 4) list.resize(4);
    float sum = 0;
    for (const BoneWeight& w : list)
        if (w.weight > 0) sum += w.weight;
    SkinInfluence out;
    if (!(sum > 0)) return out;
    for (size_t i = 0; i < list.size(); ++i) {
        out.bones[i] = list[i].bone;
        out.weights[i] = std::max(list[i].weight, 0.0f) / sum;
    }
    return out;
}

// Returns false before writing anything if sizes differ, there are no bones, the bounds have no
// usable size, or no triangle is free of masked corners. Even on true, a cloth vertex can keep its
// earlier weights when it lies too far from the body and no palette weight reaches it.
bool transfer_skin_to_cloth(Scene& scene, std::span<const uint8_t> mask) {
    const size_t n = scene.positions.size();
    if (scene.skin.size() != n || mask.size() != n || scene.bones.empty()) return false;
    const Bounds& bx = scene.bounds;
    const Vec3 lo{bx.min_x, bx.min_y, bx.min_z};
    // R is both the search radius and the grid cell size. A box of 2 x 3 x 6 has the diagonal 7,
    // so R = 0.35 and the grid gets 7 x 10 x 19 cells.
    const float R = 0.05f * length(Vec3{bx.max_x - bx.min_x, bx.max_y - bx.min_y, bx.max_z - bx.min_z});
    if (!(R > 0) || !std::isfinite(R)) return false;
    const size_t tris = scene.indices.size() / 3;
    const uint32_t* idx = scene.indices.data();
    std::vector<uint32_t> body;
    for (size_t t = 0; t < tris; ++t) {
        const uint32_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
        if (a >= n || b >= n || c >= n) continue;
        if (!mask[a] && !mask[b] && !mask[c]) body.push_back(uint32_t(t));
    }
    if (body.empty()) return false;
    const Vec3* pos = scene.positions.data();
    int64_t count[3];
    const float ext[3] = {bx.max_x - bx.min_x, bx.max_y - bx.min_y, bx.max_z - bx.min_z};
    for (int a = 0; a < 3; ++a) count[a] = std::max<int64_t>(1, int64_t(std::min(std::ceil(ext[a] / R), 1e4f)) + 1);
    auto cell = [&](float v, float o, int a) {
        const float f = (v - o) / R;
        return std::clamp<int64_t>(std::isfinite(f) ? int64_t(std::clamp(f, -1e9f, 1e9f)) : 0, 0, count[a] - 1);
    };
    const int64_t cells = count[0] * count[1] * count[2];
    std::vector<uint32_t> offsets(size_t(cells) + 1, 0);
    std::vector<uint32_t> ids;
    // The first pass counts triangles per cell into offsets[c + 1]; the second sums the counts
    // into start positions and writes the ids. Counts of 2, 0, 3 become offsets 0, 2, 2, 5. Both
    // passes have to visit the same cells, or ids would land in the wrong slots.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint32_t> fill;
        if (pass == 1) {
            for (int64_t c = 0; c < cells; ++c) offsets[size_t(c) + 1] += offsets[size_t(c)];
            ids.resize(offsets.back());
            fill.assign(offsets.begin(), offsets.end() - 1);
        }
        for (uint32_t t : body) {
            Vec3 mn{1e30f, 1e30f, 1e30f}, mx{-1e30f, -1e30f, -1e30f};
            for (int k = 0; k < 3; ++k) {
                const Vec3 p = pos[idx[3 * t + k]];
                mn = {std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z)};
                mx = {std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z)};
            }
            for (int64_t z = cell(mn.z, lo.z, 2); z <= cell(mx.z, lo.z, 2); ++z)
                for (int64_t y = cell(mn.y, lo.y, 1); y <= cell(mx.y, lo.y, 1); ++y)
                    for (int64_t x = cell(mn.x, lo.x, 0); x <= cell(mx.x, lo.x, 0); ++x) {
                        const size_t c = size_t(x + count[0] * (y + count[1] * z));
                        if (pass == 0)
                            ++offsets[c + 1];
                        else
                            ids[fill[c]++] = t;
                    }
        }
    }
    std::vector<uint32_t> cloth;
    for (size_t v = 0; v < n; ++v)
        if (mask[v]) cloth.push_back(uint32_t(v));
    const bool normals = scene.normals.size() == n;
    const SkinInfluence* skin = scene.skin.data();
    std::vector<SkinInfluence> candidate(cloth.size());
    std::vector<uint8_t> found(cloth.size(), 0), trusted(n, 0);
    cloth_ranges(cloth.size(), [&](uint64_t first, uint64_t end, uint64_t) {
        for (uint64_t i = first; i < end; ++i) {
            const uint32_t v = cloth[i];
            const Vec3 p = pos[v];
            const int64_t cx = cell(p.x, lo.x, 0), cy = cell(p.y, lo.y, 1), cz = cell(p.z, lo.z, 2);
            float best = R * R;
            int64_t best_t = -1;
            TrianglePoint best_p;
            // Cells are R wide and a hit has to be closer than R, so the cell and its direct
            // neighbours cover the search. A triangle listed in several cells is tested again, but
            // the strict comparison then changes nothing.
            for (int64_t z = std::max<int64_t>(0, cz - 1); z <= std::min(count[2] - 1, cz + 1); ++z)
                for (int64_t y = std::max<int64_t>(0, cy - 1); y <= std::min(count[1] - 1, cy + 1); ++y)
                    for (int64_t x = std::max<int64_t>(0, cx - 1); x <= std::min(count[0] - 1, cx + 1); ++x) {
                        const size_t c = size_t(x + count[0] * (y + count[1] * z));
                        for (uint32_t k = offsets[c]; k < offsets[c + 1]; ++k) {
                            const uint32_t t = ids[k];
                            const TrianglePoint q =
                                closest_point_on_triangle(p, pos[idx[3 * t]], pos[idx[3 * t + 1]], pos[idx[3 * t + 2]]);
                            const Vec3 d = sub(q.point, p);
                            if (dot(d, d) < best) {
                                best = dot(d, d);
                                best_t = t;
                                best_p = q;
                            }
                        }
                    }
            if (best_t < 0) continue;
            const uint32_t a = idx[3 * best_t], b = idx[3 * best_t + 1], c = idx[3 * best_t + 2];
            if (normals) {
                const Vec3 nn = add(add(mul(scene.normals[a], best_p.u), mul(scene.normals[b], best_p.v)),
                                    mul(scene.normals[c], best_p.w));
                const Vec3 own = scene.normals[v];
                const float l = length(nn) * length(own);
                // Accepts normals up to 30 degrees apart. A zero-length normal fails, which leaves
                // the vertex to the averaging below.
                trusted[v] = l > 0 && dot(nn, own) / l >= 0.8660254f ? 1 : 0;
            } else {
                trusted[v] = 1;
            }
            std::vector<BoneWeight> list;
            const uint32_t corners[3] = {a, b, c};
            const float bary[3] = {best_p.u, best_p.v, best_p.w};
            for (int k = 0; k < 3; ++k)
                for (int s = 0; s < 4; ++s) {
                    const float w = skin[corners[k]].weights[s];
                    if (!(w > 0)) continue;
                    const uint16_t bone = skin[corners[k]].bones[s];
                    // Corners often share bones, so their shares are merged: bone 5 with weight 1
                    // at two corners weighing 0.5 and 0.3 enters once with 0.8. Separate entries
                    // could use up the four slots.
                    auto it = std::find_if(list.begin(), list.end(), [&](const BoneWeight& e) { return e.bone == bone; });
                    if (it == list.end())
                        list.push_back({bone, w * bary[k]});
                    else
                        it->weight += w * bary[k];
                }
            candidate[i] = to_skin_influence(std::move(list));
            found[i] = 1;
        }
    });
    SkinInfluence* out = scene.skin.mutable_data();
    for (size_t i = 0; i < cloth.size(); ++i)
        if (found[i] && trusted[cloth[i]]) out[cloth[i]] = candidate[i];

    const WeldedTopology topo = build_welded_topology(scene);
    const size_t W = topo.welded_count();
    std::vector<uint8_t> wcloth(W), wtrusted(W);
    // The first member of a weld group speaks for the whole group. Body groups count as trusted,
    // so they serve as fixed values in the averaging.
    for (size_t w = 0; w < W; ++w) {
        const uint32_t first = topo.group_members[topo.group_offsets[w]];
        wcloth[w] = mask[first] ? 1 : 0;
        wtrusted[w] = !mask[first] || trusted[first] ? 1 : 0;
    }
    // Holds at most 24 bones, which bounds the size of the weight table. Bones of trusted vertices
    // enter first, so untrusted ones cannot crowd them out; copy_row drops weights of bones that
    // did not get in.
    std::vector<uint16_t> palette;
    auto enter = [&](uint16_t bone) {
        if (palette.size() >= 24) return;
        if (std::find(palette.begin(), palette.end(), bone) == palette.end()) palette.push_back(bone);
    };
    for (size_t i = 0; i < cloth.size(); ++i)
        if (found[i] && trusted[cloth[i]])
            for (int s = 0; s < 4; ++s)
                if (out[cloth[i]].weights[s] > 0) enter(out[cloth[i]].bones[s]);
    for (size_t i = 0; i < cloth.size(); ++i)
        if (found[i] && !trusted[cloth[i]])
            for (int s = 0; s < 4; ++s)
                if (candidate[i].weights[s] > 0) enter(candidate[i].bones[s]);
    if (palette.empty()) {
        for (size_t i = 0; i < cloth.size(); ++i)
            if (found[i]) out[cloth[i]] = candidate[i];
        ++scene.skin_revision;
        return true;
    }
    const size_t P = palette.size();
    // One row of P weights per welded vertex: with P = 3, the weight of palette bone 1 at vertex 4
    // is entry 4 * 3 + 1 = 13.
    std::vector<float> cur(W * P, 0), nxt(W * P, 0);
    auto copy_row = [&](size_t w, const SkinInfluence& s) {
        for (int k = 0; k < 4; ++k) {
            if (!(s.weights[k] > 0)) continue;
            const auto it = std::find(palette.begin(), palette.end(), s.bones[k]);
            if (it != palette.end()) cur[w * P + size_t(it - palette.begin())] = s.weights[k];
        }
    };
    for (size_t w = 0; w < W; ++w)
        if (wcloth[w] || wtrusted[w]) copy_row(w, out[topo.group_members[topo.group_offsets[w]]]);
    for (size_t i = 0; i < cloth.size(); ++i)
        if (found[i] && !wtrusted[topo.weld_of[cloth[i]]]) copy_row(topo.weld_of[cloth[i]], candidate[i]);
    std::vector<uint32_t> open;
    for (size_t w = 0; w < W; ++w)
        if (wcloth[w] && !wtrusted[w]) open.push_back(uint32_t(w));
    nxt = cur;
    const uint64_t slots = std::max<uint64_t>(1, std::thread::hardware_concurrency());
    // Open vertices take the plain mean of their neighbours, while trusted cloth and body rows
    // stay fixed as the boundary. Reading cur and writing nxt makes the new values independent of
    // how the ranges are split.
    for (int iter = 0; iter < 400 && !open.empty(); ++iter) {
        std::vector<float> largest(slots + 64, 0);
        std::atomic<uint64_t> slot{0};
        cloth_ranges(open.size(), [&](uint64_t first, uint64_t end, uint64_t) {
            float change = 0;
            for (uint64_t i = first; i < end; ++i) {
                const uint32_t w = open[i];
                const uint32_t a = topo.neighbour_offsets[w], e = topo.neighbour_offsets[w + 1];
                if (a == e) continue;
                for (size_t b = 0; b < P; ++b) {
                    float sum = 0;
                    for (uint32_t k = a; k < e; ++k) sum += cur[size_t(topo.neighbours[k]) * P + b];
                    const float value = sum / float(e - a);
                    change = std::max(change, std::fabs(value - cur[w * P + b]));
                    nxt[w * P + b] = value;
                }
            }
            const uint64_t s = slot.fetch_add(1);
            if (s < largest.size()) largest[s] = change;
        });
        cur.swap(nxt);
        nxt = cur;
        if (*std::max_element(largest.begin(), largest.end()) < 0.0001f) break;
    }
    // The smoothing covers the open vertices and their direct cloth neighbours, so that the border
    // between filled and copied weights blends as well. Body rows are read but not changed.
    std::vector<uint8_t> region(W, 0);
    for (uint32_t w : open) {
        region[w] = 1;
        for (uint32_t k = topo.neighbour_offsets[w]; k < topo.neighbour_offsets[w + 1]; ++k)
            if (wcloth[topo.neighbours[k]]) region[topo.neighbours[k]] = 1;
    }
    for (int pass = 0; pass < 10; ++pass) {
        for (size_t w = 0; w < W; ++w) {
            if (!region[w]) continue;
            const uint32_t a = topo.neighbour_offsets[w], e = topo.neighbour_offsets[w + 1];
            if (a == e) continue;
            for (size_t b = 0; b < P; ++b) {
                float sum = 0;
                for (uint32_t k = a; k < e; ++k) sum += cur[size_t(topo.neighbours[k]) * P + b];
                nxt[w * P + b] = 0.8f * cur[w * P + b] + 0.2f * sum / float(e - a);
            }
        }
        cur.swap(nxt);
        nxt = cur;
    }
    // Averaging can spread a vertex over more than four bones, so each row is cut down and
    // normalised only here, after the last pass. The whole weld group gets the same influence,
    // which keeps a seam from opening when the bones move. An empty row leaves the present weights
    // in place.
    for (size_t w = 0; w < W; ++w) {
        if (!wcloth[w] || !(region[w] || !wtrusted[w])) continue;
        std::vector<BoneWeight> list;
        for (size_t b = 0; b < P; ++b)
            if (cur[w * P + b] > 0) list.push_back({palette[b], cur[w * P + b]});
        if (list.empty()) continue;
        const SkinInfluence s = to_skin_influence(std::move(list));
        for (uint32_t k = topo.group_offsets[w]; k < topo.group_offsets[w + 1]; ++k) out[topo.group_members[k]] = s;
    }
    ++scene.skin_revision;
    return true;
}

}  // namespace tarnwick
