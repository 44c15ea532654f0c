// The level-of-detail simplifier: half-edge collapses in the order of a
// quadric error, over welded rings of equal positions, keeping material
// seams, open borders and thin gaps between materials.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "tarnwick/scene/lod.h"
#include "tarnwick/scene/scene_ops.h"

namespace tarnwick::lod {
namespace {

// prepare_simplifier turns a scene into a SimplifierState, simplify_to shrinks that state in
// place, and extract_level writes its current triangles out as a new scene, so they must be called
// in that order and with the same scene. Vertices never move or get removed from the arrays: a
// collapse only redirects triangle corners to an existing vertex, and the old one is left without
// triangles. Vertices at one position form a linked ring through representative and next, and a
// ring collapses as a whole or not at all. Lengths inside the state are fractions of the scene's
// diagonal.
constexpr uint64_t hash_start = 0x14650fb0739d0383ull;
constexpr uint64_t hash_prime = 0x100000001b3ull;
constexpr uint32_t no_part = std::numeric_limits<uint32_t>::max();

struct D3 {
    double x = 0, y = 0, z = 0;
};
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(D3 a) { return std::sqrt(dot(a, a)); }

D3 position(const SimplifierState& s, uint32_t v) { return {s.positions[3 * v], s.positions[3 * v + 1], s.positions[3 * v + 2]}; }

// A power of two lets callers wrap a slot with size - 1, and at least twice n keeps half the slots
// empty, so a probe for an absent key ends. Three entries give 6, rounded up to 8.
size_t table_size_for(size_t n) { return std::bit_ceil(std::max<size_t>(2 * n, 2)); }

// Expands w * (n.p + d)^2 into p'Ap + 2b.p + c, with a holding xx, xy, xz, yy, yz, zz of the
// symmetric matrix. n must have unit length, so that the trace of A equals w and the value is a
// weighted squared distance.
Quadric plane_quadric(D3 n, double d, double w) {
    Quadric q;
    q.a[0] = w * n.x * n.x, q.a[1] = w * n.x * n.y, q.a[2] = w * n.x * n.z;
    q.a[3] = w * n.y * n.y, q.a[4] = w * n.y * n.z, q.a[5] = w * n.z * n.z;
    q.b[0] = w * d * n.x, q.b[1] = w * d * n.y, q.b[2] = w * d * n.z;
    q.c = w * d * d;
    q.weight = w;
    return q;
}

// Adds the values; the weight is the smaller positive one.
void add(Quadric& into, const Quadric& q) {
    for (int i = 0; i < 6; ++i) into.a[i] += q.a[i];
    for (int i = 0; i < 3; ++i) into.b[i] += q.b[i];
    into.c += q.c;
    if (!(into.weight > 0)) into.weight = q.weight;
    else if (q.weight > 0) into.weight = std::min(into.weight, q.weight);
}

// The error of q at p: sqrt(max(E, 0) x trace / weight) with E the quadric's
// value over its trace; 0 without a positive weight or trace.
double quadric_cost(const Quadric& q, D3 p) {
    // For unit normals the trace is the sum of all plane weights. It cancels out in the return,
    // leaving sqrt(E / weight): two planes of weights 1 and 4, each 0.1 away, give E = 0.05,
    // weight 1 and a cost of about 0.224.
    const double trace = q.a[0] + q.a[3] + q.a[5];
    if (!(q.weight > 0) || !(trace > 0)) return 0;
    const double pap = q.a[0] * p.x * p.x + q.a[3] * p.y * p.y + q.a[5] * p.z * p.z +
                       2 * (q.a[1] * p.x * p.y + q.a[2] * p.x * p.z + q.a[4] * p.y * p.z);
    const double e = (pap + 2 * (q.b[0] * p.x + q.b[1] * p.y + q.b[2] * p.z) + q.c) / trace;
    // Rounding can leave a tiny negative value where p lies on all the planes; the clamp keeps the
    // root from giving NaN.
    return std::sqrt(std::max(e, 0.0) * trace / q.weight);
}

// Counting sort of triangle numbers by corner: v's triangles lie in adjacency from offsets[v] up
// to offsets[v + 1]. Corners 0 1 2, 0 2 3 give offsets 0 2 3 5 6. It has to run again whenever
// corners change, because the other methods here walk these lists.
void build_adjacency(SimplifierState& s) {
    const size_t vertices = s.representative.size();
    s.adjacency_offsets.assign(vertices + 1, 0);
    for (uint32_t c : s.corners) ++s.adjacency_offsets[c + 1];
    for (size_t v = 0; v < vertices; ++v) s.adjacency_offsets[v + 1] += s.adjacency_offsets[v];
    s.adjacency.resize(s.corners.size());
    // A separate write cursor for each vertex, so that the offsets themselves stay intact while
    // the lists are filled.
    std::vector<uint32_t> fill(s.adjacency_offsets.begin(), s.adjacency_offsets.end() - 1);
    for (size_t i = 0; i < s.corners.size(); ++i) s.adjacency[fill[s.corners[i]]++] = uint32_t(i / 3);
}

uint32_t triangles_of(const SimplifierState& s, uint32_t v) {
    return s.adjacency_offsets[v + 1] - s.adjacency_offsets[v];
}

// The other corners of v's triangles with how often each occurs, up to 128
// distinct corners (a vertex on more than 64 triangles is locked before).
struct CornerCounts {
    uint32_t corner[128];
    // At most 64 triangles give one corner two entries each, 128 in total, which fits in 8 bits.
    uint8_t count[128];
    int n = 0;
    void add(uint32_t c) {
        for (int i = 0; i < n; ++i)
            if (corner[i] == c) {
                ++count[i];
                return;
            }
        corner[n] = c, count[n] = 1, ++n;
    }
};

// On a clean surface a neighbour counted twice is the far end of an inner edge, one counted once
// the far end of a border edge. Callers must first check that v has no more than 64 triangles,
// since add does not test for a full array.
void count_corners(const SimplifierState& s, uint32_t v, CornerCounts& cc) {
    cc.n = 0;
    for (uint32_t k = s.adjacency_offsets[v]; k < s.adjacency_offsets[v + 1]; ++k) {
        const uint32_t* t = &s.corners[3 * size_t(s.adjacency[k])];
        for (int i = 0; i < 3; ++i)
            if (t[i] != v) cc.add(t[i]);
    }
}

// Decides whether v may take part in collapses. It starts from the locked state, so each early
// return leaves v locked, without group or partners. A vertex without triangles, such as one
// already collapsed, also ends up locked here.
void classify(SimplifierState& s, uint32_t v) {
    s.locked[v] = 1, s.group[v] = -1, s.partner0[v] = s.partner1[v] = -1;
    const uint32_t count = triangles_of(s, v);
    if (count == 0 || count > 64) return;
    const uint32_t first = s.adjacency_offsets[v];
    const uint32_t material = s.materials[s.adjacency[first]];
    for (uint32_t k = first; k < s.adjacency_offsets[v + 1]; ++k)
        if (s.materials[s.adjacency[k]] != material) return;
    CornerCounts cc;
    count_corners(s, v, cc);
    int borders = 0;
    int32_t partners[2] = {-1, -1};
    for (int i = 0; i < cc.n; ++i) {
        if (cc.count[i] > 2) return;  // a non-manifold edge
        if (cc.count[i] == 1) {
            // Borders past the second are counted but not stored; the test after the loop then
            // locks the vertex.
            if (borders < 2) partners[borders] = int32_t(cc.corner[i]);
            ++borders;
        }
    }
    // None means v is surrounded by triangles, two means it lies on one border line. Two fans that
    // touch only at v have four border edges, and there is no single line to slide along.
    if (borders != 0 && borders != 2) return;
    s.locked[v] = 0;
    s.group[v] = int32_t(material);
    s.partner0[v] = partners[0], s.partner1[v] = partners[1];
}

// classify sets both partners together or neither, so looking at the first is enough.
bool has_partners(const SimplifierState& s, uint32_t v) { return s.partner0[v] >= 0; }

// Links vertices with identical position bytes into rings. If 4, 7 and 9 coincide, all three get
// representative 4, and next runs 4, 7, 9, -1. The representative is the lowest index, and next
// must be all -1 on entry. Comparing bytes means 0.0 and -0.0 count as different places.
void weld(SimplifierState& s, const Vec3* source) {
    const size_t vertices = s.representative.size();
    const size_t size = table_size_for(vertices);
    std::vector<int32_t> table(size, -1), tail(vertices, -1);
    for (size_t v = 0; v < vertices; ++v) {
        uint32_t words[3];
        std::memcpy(words, &source[v], sizeof words);
        uint64_t h = hash_start;
        for (uint32_t w : words) h = (h ^ w) * hash_prime;
        for (size_t slot = h & (size - 1);; slot = (slot + 1) & (size - 1)) {
            const int32_t there = table[slot];
            if (there < 0) {
                table[slot] = int32_t(v);
                s.representative[v] = int32_t(v);
                tail[v] = int32_t(v);
                break;
            }
            if (std::memcmp(&source[size_t(there)], &source[v], sizeof(Vec3)) == 0) {
                s.representative[v] = there;
                // tail holds the ring's last member, so appending needs no walk and the ring stays
                // in ascending order.
                s.next[size_t(tail[size_t(there)])] = int32_t(v);
                tail[size_t(there)] = int32_t(v);
                break;
            }
        }
    }
}

// For every unlocked vertex with triangles, the distance to the nearest
// vertex of another material group closer than 1/512 that lies within 45
// degrees of its normal's line.
void find_gaps(SimplifierState& s) {
    const size_t vertices = s.representative.size();
    // The cell is as wide as the search radius, so the 27 cells around a vertex contain every
    // vertex within reach.
    constexpr double cell = 1.0 / 512;
    auto cell_of = [&](uint32_t v, int64_t out[3]) {
        // floor, not truncation: -0.001 / cell is about -0.5 and belongs in cell -1, while a cast
        // alone would put it in cell 0 and make that cell twice as wide.
        for (int a = 0; a < 3; ++a) out[a] = int64_t(std::floor(s.positions[3 * v + a] / cell));
    };
    auto hash_cell = [](const int64_t c[3]) {
        uint64_t h = hash_start;
        for (int a = 0; a < 3; ++a) h = (h ^ uint64_t(c[a])) * hash_prime;
        return h;
    };
    const size_t size = table_size_for(vertices);
    struct Slot {
        int64_t c[3];
        // A head of -1 marks the slot as empty, so a caller that inserts must set head straight
        // away, or the slot is handed out again.
        int32_t head = -1;
    };
    std::vector<Slot> table(size);
    std::vector<int32_t> next_in_cell(vertices, -1);
    auto find = [&](const int64_t c[3], bool insert) -> Slot* {
        for (size_t slot = hash_cell(c) & (size - 1);; slot = (slot + 1) & (size - 1)) {
            Slot& t = table[slot];
            if (t.head < 0) {
                if (!insert) return nullptr;
                std::memcpy(t.c, c, sizeof t.c);
                return &t;
            }
            if (t.c[0] == c[0] && t.c[1] == c[1] && t.c[2] == c[2]) return &t;
        }
    };
    for (uint32_t v = 0; v < vertices; ++v) {
        if (s.group[v] < 0) continue;  // only vertices of a material group are looked for
        int64_t c[3];
        cell_of(v, c);
        Slot* t = find(c, true);
        next_in_cell[v] = t->head;
        t->head = int32_t(v);
    }
    for (uint32_t v = 0; v < vertices; ++v) {
        if (s.locked[v] || triangles_of(s, v) == 0) continue;
        D3 normal;
        for (uint32_t k = s.adjacency_offsets[v]; k < s.adjacency_offsets[v + 1]; ++k) {
            const uint32_t* tri = &s.corners[3 * size_t(s.adjacency[k])];
            const D3 p0 = position(s, tri[0]);
            const D3 n = cross(position(s, tri[1]) - p0, position(s, tri[2]) - p0);
            // The cross products are added without normalising, so larger triangles weigh more in
            // the vertex normal.
            normal.x += n.x, normal.y += n.y, normal.z += n.z;
        }
        const double len = length(normal);
        // A zero sum, from degenerate triangles or ones that cancel out, gives no direction to
        // test against; the gap stays at its initial maximum.
        if (!(len > 0)) continue;
        normal = {normal.x / len, normal.y / len, normal.z / len};
        const D3 p = position(s, v);
        int64_t c[3];
        cell_of(v, c);
        double best = s.gap[v];
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int64_t n[3] = {c[0] + dx, c[1] + dy, c[2] + dz};
                    const Slot* t = find(n, false);
                    for (int32_t u = t ? t->head : -1; u >= 0; u = next_in_cell[size_t(u)]) {
                        // Vertices of v's own material are skipped, which also rules out v itself.
                        if (s.group[size_t(u)] == s.group[v]) continue;
                        const D3 offset = position(s, uint32_t(u)) - p;
                        const double d2 = dot(offset, offset);
                        // 1 / 262144 is (1 / 512)^2. An offset of zero is a vertex at the same
                        // place, a seam rather than a gap.
                        if (!(d2 > 0) || d2 > 1.0 / 262144) continue;
                        // 0.7071 is the cosine of 45 degrees, and abs accepts both sides of the
                        // surface. A neighbour straight above passes; one beside v in the surface
                        // plane gives a dot product of 0 and is skipped.
                        if (std::abs(dot(offset, normal)) < 0.7071 * std::sqrt(d2)) continue;
                        best = std::min(best, std::sqrt(d2));
                    }
                }
        s.gap[v] = float(best);
    }
}

// Each border edge once (found from its lower end): a plane through the
// edge, upright on its triangle, weighing 8 |e|^2, on both ends.
void add_border_quadrics(SimplifierState& s) {
    const size_t vertices = s.representative.size();
    CornerCounts cc;
    for (uint32_t v = 0; v < vertices; ++v) {
        const uint32_t count = triangles_of(s, v);
        if (count == 0 || count > 64) continue;
        count_corners(s, v, cc);
        for (int i = 0; i < cc.n; ++i) {
            const uint32_t u = cc.corner[i];
            // A count of 1 picks border edges, and the index test keeps the edge from being added
            // again from its higher end.
            if (cc.count[i] != 1 || u < v) continue;
            // The edge is on exactly one triangle, so the search can match only one holder.
            uint32_t holder = 0;
            for (uint32_t k = s.adjacency_offsets[v]; k < s.adjacency_offsets[v + 1]; ++k) {
                const uint32_t* t = &s.corners[3 * size_t(s.adjacency[k])];
                if (t[0] == u || t[1] == u || t[2] == u) holder = s.adjacency[k];
            }
            const uint32_t* t = &s.corners[3 * size_t(holder)];
            const D3 p0 = position(s, t[0]);
            const D3 m = cross(position(s, t[1]) - p0, position(s, t[2]) - p0);
            const D3 a = position(s, v), e = position(s, u) - a;
            // Perpendicular to both the edge and the triangle's normal, so sliding along a
            // straight border costs nothing while leaving it sideways does.
            const D3 n = cross(e, m);
            const double nl = length(n);
            if (!(nl > 0)) continue;
            const D3 unit{n.x / nl, n.y / nl, n.z / nl};
            // Face quadrics weigh only their area: a right triangle with legs of 0.1 has 0.005,
            // its border edge of 0.1 has 0.08. As add keeps the smaller weight as divisor, a step
            // of 0.01 off that border costs sqrt(0.08 * 0.0001 / 0.005) = 0.04, four times the
            // distance.
            const Quadric q = plane_quadric(unit, -dot(unit, a), 8 * dot(e, e));
            add(s.quadrics[v], q);
            add(s.quadrics[u], q);
        }
    }
}

// Tests a whole ring, given its representative, as one blocked member blocks all: moving only some
// would tear the seam open. Members without triangles are ignored. The limit of 8 matches the Pair
// arrays in collapse_pass.
bool collapsible(const SimplifierState& s, uint32_t rep) {
    int with_triangles = 0;
    for (int32_t r = int32_t(rep); r >= 0; r = s.next[size_t(r)]) {
        const size_t v = size_t(r);
        if (triangles_of(s, uint32_t(v)) == 0) continue;
        if (s.locked[v] || s.touched[v] || s.frozen[v]) return false;
        if (++with_triangles > 8) return false;
    }
    return with_triangles > 0;
}

// One vertex of the collapsing ring and the vertex of the target ring that takes over its
// triangles.
struct Pair {
    uint32_t from, to;
};

bool shares_triangle(const SimplifierState& s, uint32_t b, uint32_t p) {
    for (uint32_t k = s.adjacency_offsets[b]; k < s.adjacency_offsets[b + 1]; ++k) {
        const uint32_t* t = &s.corners[3 * size_t(s.adjacency[k])];
        if (t[0] == p || t[1] == p || t[2] == p) return true;
    }
    return false;
}

// The pairs and cost of collapsing the ring of `from` onto the ring of
// `onto`; a negative cost refuses it.
double evaluate(const SimplifierState& s, uint32_t from, uint32_t onto, Pair* pairs, int& count) {
    count = 0;
    double cost = 0;
    for (int32_t rb = int32_t(from); rb >= 0; rb = s.next[size_t(rb)]) {
        const uint32_t b = uint32_t(rb);
        if (triangles_of(s, b) == 0) continue;
        int32_t found = -1;
        for (int32_t rp = int32_t(onto); rp >= 0; rp = s.next[size_t(rp)]) {
            if (!shares_triangle(s, b, uint32_t(rp))) continue;
            // With two possible targets, b's side of the seam has no unique place to go.
            if (found >= 0) return -1;  // two vertices of the target ring
            found = rp;
        }
        // b has no edge to the target ring, so the collapse would pull this side of the seam
        // across a triangle or leave it behind.
        if (found < 0) return -1;
        const uint32_t p = uint32_t(found);
        if (s.locked[p] || s.group[b] != s.group[p]) return -1;
        // A border vertex may move only to a neighbour along its own border, otherwise the outline
        // would be cut. An inner vertex may still collapse onto a border vertex.
        if (has_partners(s, b) &&
            (!has_partners(s, p) || (s.partner0[b] != int32_t(p) && s.partner1[b] != int32_t(p))))
            return -1;
        if (count == 8) return -1;
        // Two members going to one vertex would merge the two sides of a seam.
        for (int i = 0; i < count; ++i)
            if (pairs[i].to == p) return -1;
        pairs[count++] = {b, p};
        Quadric q = s.quadrics[b];
        add(q, s.quadrics[p]);
        // The ring costs as much as its worst member, so no side may exceed the threshold behind a
        // better one.
        cost = std::max(cost, quadric_cost(q, position(s, p)));
    }
    return count > 0 ? cost : -1;
}

// No surviving triangle around a moved vertex may fold: its normal before
// and after must both be non-zero with a cosine of at least 0.2.
bool keeps_orientation(const SimplifierState& s, const Pair* pairs, int count) {
    for (int i = 0; i < count; ++i) {
        const uint32_t b = pairs[i].from, p = pairs[i].to;
        const D3 to = position(s, p);
        for (uint32_t k = s.adjacency_offsets[b]; k < s.adjacency_offsets[b + 1]; ++k) {
            const uint32_t* t = &s.corners[3 * size_t(s.adjacency[k])];
            // A triangle that holds both ends becomes degenerate and is dropped by collapse_pass,
            // so its normal does not matter.
            if (t[0] == p || t[1] == p || t[2] == p) continue;
            D3 before[3], after[3];
            for (int c = 0; c < 3; ++c) {
                before[c] = position(s, t[c]);
                after[c] = t[c] == b ? to : before[c];
            }
            const D3 n0 = cross(before[1] - before[0], before[2] - before[0]);
            const D3 n1 = cross(after[1] - after[0], after[2] - after[0]);
            const double l0 = length(n0), l1 = length(n1);
            if (!(l0 > 0) || !(l1 > 0)) return false;
            // 0.2 allows a turn of about 78 degrees. Multiplying by both lengths avoids
            // normalising the two normals.
            if (dot(n0, n1) < 0.2 * l0 * l1) return false;
        }
    }
    return true;
}

// Marks v and all its neighbours. collapsible then refuses them for the rest of the pass, because
// their triangles are about to change while adjacency still shows the old ones. The marks also
// tell collapse_pass what to classify again.
void touch_around(SimplifierState& s, uint32_t v) {
    for (uint32_t k = s.adjacency_offsets[v]; k < s.adjacency_offsets[v + 1]; ++k) {
        const uint32_t* t = &s.corners[3 * size_t(s.adjacency[k])];
        for (int c = 0; c < 3; ++c) s.touched[t[c]] = 1;
    }
}

// One pass: the collapses it makes.
size_t collapse_pass(SimplifierState& s, double threshold) {
    const size_t vertices = s.representative.size();
    std::fill(s.target.begin(), s.target.end(), -1);
    std::fill(s.touched.begin(), s.touched.end(), 0);
    size_t collapsed = 0;
    uint32_t candidates[32];
    Pair pairs[8], best_pairs[8];
    for (uint32_t j = 0; j < vertices; ++j) {
        // Each ring is visited once, through its representative.
        if (s.representative[j] != int32_t(j)) continue;
        if (triangles_of(s, j) == 0 && s.next[j] < 0) continue;
        if (!collapsible(s, j)) continue;
        int n = 0;
        for (int32_t r = int32_t(j); r >= 0 && n < 32; r = s.next[size_t(r)])
            for (uint32_t k = s.adjacency_offsets[size_t(r)]; k < s.adjacency_offsets[size_t(r) + 1] && n < 32; ++k) {
                const uint32_t* t = &s.corners[3 * size_t(s.adjacency[k])];
                for (int c = 0; c < 3 && n < 32; ++c) {
                    // Candidates are rings, not vertices, so several neighbours at one place are
                    // evaluated once. Neighbours beyond the first 32 are not tried in this pass.
                    const uint32_t rep = uint32_t(s.representative[t[c]]);
                    if (rep == j || std::find(candidates, candidates + n, rep) != candidates + n) continue;
                    candidates[n++] = rep;
                }
            }
        // Starting from the threshold makes one comparison both the limit and the search for the
        // cheapest target. A cost equal to the threshold is refused, and of equal costs the first
        // wins.
        double best = threshold;
        int best_count = 0;
        for (int i = 0; i < n; ++i) {
            if (!collapsible(s, candidates[i])) continue;
            int count = 0;
            const double cost = evaluate(s, j, candidates[i], pairs, count);
            if (cost < 0 || !(cost < best) || !keeps_orientation(s, pairs, count)) continue;
            best = cost;
            best_count = count;
            std::copy(pairs, pairs + count, best_pairs);
        }
        if (best_count == 0) continue;
        // Kept over all passes and calls, as a fraction of the diagonal like the threshold.
        s.max_error = std::max(s.max_error, best);
        for (int i = 0; i < best_count; ++i) {
            // Only recorded here; corners are rewritten after the loop. Both ends get touched, so
            // a target cannot itself collapse in this pass, and a single lookup per corner is
            // enough later.
            s.target[best_pairs[i].from] = int32_t(best_pairs[i].to);
            touch_around(s, best_pairs[i].from);
            touch_around(s, best_pairs[i].to);
        }
        ++collapsed;
    }
    if (collapsed == 0) return 0;
    // The surviving vertex inherits the planes of the removed one, so later passes measure error
    // against the original surfaces and not the already simplified ones.
    for (uint32_t v = 0; v < vertices; ++v)
        if (s.target[v] >= 0) add(s.quadrics[size_t(s.target[v])], s.quadrics[v]);
    // Rewrite the triangles through the targets; those with two equal
    // corners go, the others keep their order, material and part.
    size_t kept = 0;
    for (size_t t = 0; t < s.triangle_count(); ++t) {
        uint32_t c[3];
        for (int i = 0; i < 3; ++i) {
            const uint32_t v = s.corners[3 * t + size_t(i)];
            c[i] = s.target[v] >= 0 ? uint32_t(s.target[v]) : v;
        }
        // With target[5] = 7, triangle 5 7 9 becomes 7 7 9 and disappears. As kept never passes t,
        // the arrays can be compacted in place.
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
        std::copy(c, c + 3, &s.corners[3 * kept]);
        s.materials[kept] = s.materials[t];
        s.parts[kept] = s.parts[t];
        ++kept;
    }
    s.corners.resize(3 * kept);
    s.materials.resize(kept);
    s.parts.resize(kept);
    // classify reads the adjacency, so it must be rebuilt first. Only touched vertices had
    // triangles changed, the others keep their classification.
    build_adjacency(s);
    for (uint32_t v = 0; v < vertices; ++v)
        if (s.touched[v]) classify(s, v);
    return collapsed;
}

// Every vertex on exactly one corner, with no data of its own beyond its
// position and a normal that was made for it, in at most one object.
bool unconnected_facets(const Scene& scene) {
    const size_t vertices = scene.positions.size();
    // Together with the check for repeats below, equal counts mean that the indices use each
    // vertex exactly once.
    if (scene.indices.size() != vertices || scene.nodes.size() > 1) return false;
    if (scene.normals.size() == vertices && scene.has_normals) return false;
    if (scene.uvs.size() == vertices || scene.tangents.size() == vertices || scene.colors.size() == vertices ||
        scene.skin.size() == vertices)
        return false;
    std::vector<uint8_t> used(vertices, 0);
    for (const uint32_t i : scene.indices) {
        if (i >= vertices || used[i]) return false;
        used[i] = 1;
    }
    return true;
}

}  // namespace

// Fills the state from scratch and returns false when there is nothing to simplify or the input
// cannot be used. The order of steps matters: joining comes before quadrics and adjacency, and
// classify before find_gaps, which needs groups and locks.
bool prepare_simplifier(SimplifierState& s, const Scene& scene) {
    s = SimplifierState{};
    const size_t vertices = scene.positions.size();
    // Leftover indices that do not make a whole triangle are ignored: 7 indices give 2 triangles.
    const size_t triangles = scene.indices.size() / 3;
    if (vertices == 0 || triangles == 0) return false;
    // Limits the input by size: 10 million vertices with 20 million triangles come to 1.52 billion
    // and pass, four times as many come to 6.08 billion and are refused.
    if (uint64_t(vertices) * 96 + uint64_t(triangles) * 28 >= 4'294'967'236ull) return false;
    const Vec3* p = scene.positions.data();
    const uint32_t* idx = scene.indices.data();
    // Later steps index by corner without checking, so a single index out of range refuses the
    // whole scene.
    for (size_t i = 0; i < 3 * triangles; ++i)
        if (idx[i] >= vertices) return false;

    Bounds box = scene.bounds;
    if (!box.valid()) {
        box = Bounds{};
        for (size_t v = 0; v < vertices; ++v) {
            box.min_x = std::min(box.min_x, p[v].x), box.max_x = std::max(box.max_x, p[v].x);
            box.min_y = std::min(box.min_y, p[v].y), box.max_y = std::max(box.max_y, p[v].y);
            box.min_z = std::min(box.min_z, p[v].z), box.max_z = std::max(box.max_z, p[v].z);
        }
    }
    const double ex = double(box.max_x) - box.min_x, ey = double(box.max_y) - box.min_y,
                 ez = double(box.max_z) - box.min_z;
    const double diagonal = std::sqrt(ex * ex + ey * ey + ez * ez);
    // Written as a negation so that NaN fails too; a scene whose points all coincide has no scale
    // to divide by.
    if (!(diagonal > 0) || !std::isfinite(diagonal)) return false;
    s.diagonal = diagonal;
    s.scale = 1 / diagonal;
    const double cx = (double(box.min_x) + box.max_x) / 2, cy = (double(box.min_y) + box.max_y) / 2,
                 cz = (double(box.min_z) + box.max_z) / 2;
    s.positions.resize(3 * vertices);
    for (size_t v = 0; v < vertices; ++v) {
        // Centres the scene and scales its diagonal to 1. In a box of 4 x 3 x 0 from the origin
        // the diagonal is 5, and corner (4, 3, 0) becomes (0.4, 0.3, 0).
        s.positions[3 * v] = (p[v].x - cx) * s.scale;
        s.positions[3 * v + 1] = (p[v].y - cy) * s.scale;
        s.positions[3 * v + 2] = (p[v].z - cz) * s.scale;
    }

    s.corners.assign(idx, idx + 3 * triangles);
    s.materials.assign(triangles, 0);
    if (scene.triangle_materials.size() >= triangles)
        std::copy(scene.triangle_materials.begin(), scene.triangle_materials.begin() + std::ptrdiff_t(triangles),
                  s.materials.begin());
    s.parts.assign(triangles, no_part);
    for (size_t n = 0; n < scene.nodes.size(); ++n) {
        const SceneNode& node = scene.nodes[n];
        // Adding in size_t keeps large node values from wrapping at 32 bits, and the minimum cuts
        // a range that runs past the end. Where nodes overlap, the first one keeps the triangle.
        const size_t end = std::min<size_t>(triangles, size_t(node.first_triangle) + node.triangle_count);
        for (size_t t = node.first_triangle; t < end; ++t)
            if (s.parts[t] == no_part) s.parts[t] = uint32_t(n);
    }

    s.representative.assign(vertices, -1);
    s.next.assign(vertices, -1);
    weld(s, p);
    // Unconnected facets (an STL's: every corner its own vertex, nothing but
    // a position and the normal made for it) have nothing that tells two
    // corners at one place apart, so they are joined onto one vertex per
    // place: otherwise every facet is an island whose edges are all borders,
    // and nothing collapses. Their levels are unconnected facets again. A
    // scene of several objects keeps its vertices, each object's its own.
    s.joined = unconnected_facets(scene);
    if (s.joined)
        for (uint32_t& c : s.corners) c = uint32_t(s.representative[c]);
    s.quadrics.assign(vertices, Quadric{});
    for (size_t t = 0; t < triangles; ++t) {
        const uint32_t* c = &s.corners[3 * t];
        const D3 p0 = position(s, c[0]);
        const D3 n = cross(position(s, c[1]) - p0, position(s, c[2]) - p0);
        const double len = length(n);
        if (!(len > 0)) continue;
        const D3 unit{n.x / len, n.y / len, n.z / len};
        // Half the cross product's length is the triangle's area, so large faces resist more than
        // small ones. Degenerate triangles were skipped as they have no plane.
        const Quadric q = plane_quadric(unit, -dot(unit, p0), len / 2);
        for (int i = 0; i < 3; ++i) add(s.quadrics[c[i]], q);
    }
    build_adjacency(s);
    s.locked.assign(vertices, 1);
    s.frozen.assign(vertices, 0);
    s.touched.assign(vertices, 0);
    s.group.assign(vertices, -1);
    s.partner0.assign(vertices, -1);
    s.partner1.assign(vertices, -1);
    s.target.assign(vertices, -1);
    // Vertices for which find_gaps finds no neighbour keep this maximum, which simplify_to does
    // not freeze for any ordinary threshold.
    s.gap.assign(vertices, std::numeric_limits<float>::max());
    for (uint32_t v = 0; v < vertices; ++v) classify(s, v);
    add_border_quadrics(s);
    find_gaps(s);
    return true;
}

// Continues from whatever the state already holds, so rising thresholds can reuse one state for
// successive levels. Cancelling returns false between passes, which leaves the state consistent
// but not finished for this threshold.
bool simplify_to(SimplifierState& s, double threshold, CancelCheck cancel, void* user) {
    // Surfaces on both sides of a gap may each drift by the threshold, hence the factor 2: at
    // 0.002 a vertex with a gap of 0.003 is frozen, one with 0.005 is not.
    for (size_t v = 0; v < s.frozen.size(); ++v) s.frozen[v] = 2 * threshold > double(s.gap[v]);
    for (int pass = 0; pass < 24; ++pass) {
        if (cancel && cancel(user)) return false;
        const size_t collapsed = collapse_pass(s, threshold);
        // Stops once a pass brings too little: with 1000 triangles left, fewer than 4 collapses
        // end the loop.
        if (collapsed == 0 || double(collapsed) < 0.004 * double(s.triangle_count())) break;
    }
    return true;
}

// Builds a scene holding only the vertices that the remaining triangles use, numbered in order of
// first use. source must be the scene the state was prepared from, since corners index its arrays.
// The state is not changed, so further simplifying can follow.
Scene extract_level(const SimplifierState& s, const Scene& source) {
    Scene out;
    out.materials = source.materials;
    out.alpha_from_base_texture = source.alpha_from_base_texture;
    out.variant_names = source.variant_names;
    out.variant_mappings = source.variant_mappings;
    out.active_variant = source.active_variant;
    out.bones = source.bones;
    out.clips = source.clips;
    out.nodes = source.nodes;
    out.z_up = source.z_up;
    out.has_normals = source.has_normals;

    const size_t vertices = source.positions.size();
    const bool normals = source.normals.size() == vertices, uvs = source.uvs.size() == vertices,
               tangents = source.tangents.size() == vertices, colors = source.colors.size() == vertices,
               skin = source.skin.size() == vertices;
    std::vector<uint32_t> renumbered(vertices, no_part);
    std::vector<Vec3> positions, normal_list;
    std::vector<Vec2> uv_list;
    std::vector<Vec4> tangent_list, color_list;
    std::vector<SkinInfluence> skin_list;
    std::vector<uint32_t> indices;
    indices.reserve(s.corners.size());
    // Cleared first, so a node whose triangles have all collapsed ends up with empty ranges.
    for (SceneNode& node : out.nodes) node.first_triangle = node.triangle_count = node.first_vertex = node.vertex_count = 0;
    uint32_t part = no_part;
    // Runs when the part changes and once after the loop, turning the starts noted in the node
    // into counts.
    auto close_part = [&] {
        if (part == no_part || part >= out.nodes.size()) return;
        SceneNode& node = out.nodes[part];
        node.triangle_count = uint32_t(indices.size() / 3) - node.first_triangle;
        node.vertex_count = uint32_t(positions.size()) - node.first_vertex;
    };
    for (size_t t = 0; t < s.triangle_count(); ++t) {
        if (s.parts[t] != part) {
            close_part();
            part = s.parts[t];
            if (part != no_part && part < out.nodes.size()) {
                out.nodes[part].first_triangle = uint32_t(indices.size() / 3);
                out.nodes[part].first_vertex = uint32_t(positions.size());
            }
        }
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = s.corners[3 * t + size_t(c)];
            // A joined state shares one vertex per place, so each corner gets a new vertex here to
            // make separate facets again. Otherwise a vertex is copied on first use and its new
            // number reused.
            if (s.joined || renumbered[v] == no_part) {
                renumbered[v] = uint32_t(positions.size());
                positions.push_back(source.positions[v]);
                // A joined vertex carries the normal of just one of its former facets, so normals
                // are left out and made anew at the end.
                if (normals && !s.joined) normal_list.push_back(source.normals[v]);
                if (uvs) uv_list.push_back(source.uvs[v]);
                if (tangents) tangent_list.push_back(source.tangents[v]);
                if (colors) color_list.push_back(source.colors[v]);
                if (skin) skin_list.push_back(source.skin[v]);
            }
            indices.push_back(renumbered[v]);
        }
    }
    close_part();
    Bounds box;
    for (const Vec3& q : positions) {
        box.min_x = std::min(box.min_x, q.x), box.max_x = std::max(box.max_x, q.x);
        box.min_y = std::min(box.min_y, q.y), box.max_y = std::max(box.max_y, q.y);
        box.min_z = std::min(box.min_z, q.z), box.max_z = std::max(box.max_z, q.z);
    }
    out.bounds = box;
    out.positions = std::move(positions);
    if (normals) out.normals = std::move(normal_list);
    if (uvs) out.uvs = std::move(uv_list);
    if (tangents) out.tangents = std::move(tangent_list);
    if (colors) out.colors = std::move(color_list);
    if (skin) out.skin = std::move(skin_list);
    out.indices = std::move(indices);
    out.triangle_materials = std::vector<uint32_t>(s.materials.begin(), s.materials.end());
    // Unconnected facets again: each takes its face's normal, as the import
    // made them.
    if (s.joined && normals) {
        generate_normals(out, nullptr, nullptr);
        // Marks the normals as made rather than supplied, the distinction unconnected_facets
        // relies on if this level is itself simplified.
        out.has_normals = 0;
    }
    return out;
}

}  // namespace tarnwick::lod
