// One piece's chain of levels: half-edge collapses ordered by quadric error
// in twelve rounds of a doubling tolerance, keeping every vertex the piece
// shares with another piece, every seam and open or non-manifold edge, and
// refusing collapses that fold a triangle, join differing normals or would
// make the mesh non-manifold.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <queue>
#include <unordered_map>

#include "passes/pieces/piece_build.h"

namespace tarnwick::render {

namespace {

using Quadric = std::array<double, 10>;  // xx xy xz xw yy yz yw zz zw ww
using D3 = std::array<double, 3>;

D3 sub(const D3& a, const D3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
D3 cross(const D3& a, const D3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const D3& a) { return std::sqrt(dot(a, a)); }

// The sum of squared distances from p to the planes gathered in q. Only the upper half of the
// symmetric matrix is stored, so the mixed terms count twice. For the single plane z = 0, a point
// at z = 0.5 gives 0.25.
double evaluate(const Quadric& q, const D3& p) {
    const double x = p[0], y = p[1], z = p[2];
    return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z +
           2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
}

// A proposed move of `from` onto `to`, with both versions as they were when it was queued.
// Outdated entries stay in the heap and are recognised by their versions when popped. operator>
// serves std::greater, which puts the cheapest on top.
struct Candidate {
    double cost;
    uint32_t from, to, from_version, to_version;
    bool operator>(const Candidate& o) const { return cost > o.cost; }
};

// The piece in its own dense vertex numbers; `global` leads back to the mesh's. Collapses rewrite
// `corner` in place and clear `live`, but the lists in `triangles` keep dead entries, so every
// walk over them must test `live`.
struct Piece_Mesh {
    std::vector<uint32_t> global;
    std::vector<D3> position, normal;
    std::vector<Quadric> quadric;
    std::vector<uint8_t> locked, removed;
    std::vector<uint32_t> version;
    std::vector<std::vector<uint32_t>> triangles;  // per vertex
    std::vector<std::array<uint32_t, 3>> corner;   // per triangle, local
    std::vector<uint8_t> live;
    uint32_t live_count = 0;
};

// Queues v's move onto each neighbour. A locked vertex is never moved, though others may collapse
// onto it. An edge with two live triangles is queued twice; once one copy has collapsed, the other
// finds `from` removed.
void push_from(const Piece_Mesh& m, uint32_t v,
               std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>>& heap) {
    if (m.locked[v]) return;
    for (uint32_t t : m.triangles[v]) {
        if (!m.live[t]) continue;
        for (uint32_t w : m.corner[t])
            if (w != v) heap.push({evaluate(m.quadric[v], m.position[w]), v, w, m.version[v], m.version[w]});
    }
}

// The distinct other corners of v's live triangles.
void one_ring(const Piece_Mesh& m, uint32_t v, std::vector<uint32_t>& out) {
    out.clear();
    for (uint32_t t : m.triangles[v]) {
        if (!m.live[t]) continue;
        for (uint32_t w : m.corner[t])
            if (w != v && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
    }
}

bool contains(const std::array<uint32_t, 3>& c, uint32_t v) { return c[0] == v || c[1] == v || c[2] == v; }

// Tests run when a candidate is popped, not when it is queued, because collapses nearby may have
// reshaped the triangles without changing either version.
bool refused(const Piece_Mesh& m, const Candidate& c, std::vector<uint32_t>& ring_f, std::vector<uint32_t>& ring_t) {
    const uint32_t f = c.from, t = c.to;
    if (m.removed[f] || m.removed[t] || m.version[f] != c.from_version || m.version[t] != c.to_version) return true;
    const double nf = norm(m.normal[f]), nt = norm(m.normal[t]);
    // A cosine of 0.95 is about 18 degrees. Vertices without a normal hold zero and skip this
    // test.
    if (nf > 0 && nt > 0 && dot(m.normal[f], m.normal[t]) < 0.95) return true;
    uint32_t shared = 0;
    for (uint32_t tri : m.triangles[f]) {
        if (!m.live[tri]) continue;
        const auto& k = m.corner[tri];
        // Triangles holding both ends vanish in the collapse, so they are counted rather than
        // tested for folding.
        if (contains(k, t)) {
            ++shared;
            continue;
        }
        const D3 old_normal = cross(sub(m.position[k[1]], m.position[k[0]]), sub(m.position[k[2]], m.position[k[0]]));
        std::array<D3, 3> moved = {m.position[k[0]], m.position[k[1]], m.position[k[2]]};
        for (int j = 0; j < 3; ++j)
            if (k[j] == f) moved[j] = m.position[t];
        const D3 new_normal = cross(sub(moved[1], moved[0]), sub(moved[2], moved[0]));
        const double lo = norm(old_normal), ln = norm(new_normal);
        // Refuses a triangle that would shrink to nearly no area, had none before, or would turn
        // by more than about 78 degrees (cosine 0.2). A full flip has cosine -1 and fails.
        if (ln <= std::max(lo, 1e-30) * 1e-12 || lo == 0.0 || dot(old_normal, new_normal) < 0.2 * lo * ln)
            return true;
    }
    // An inner edge of a manifold mesh has exactly two triangles.
    if (shared != 2) return true;
    one_ring(m, f, ring_f);
    one_ring(m, t, ring_t);
    // Bounds the pairwise search below to 64 x 64 comparisons.
    if (ring_f.size() > 64 || ring_t.size() > 64) return true;
    uint32_t common = 0;
    for (uint32_t v : ring_f)
        if (std::find(ring_t.begin(), ring_t.end(), v) != ring_t.end()) ++common;
    // The two ends may share just the opposite corners of their two triangles. With a third common
    // neighbour, the merge would leave an edge used by more than two triangles.
    return common != 2;
}

}  // namespace

void piece_lod_levels(const Piece_Lod_Inputs& in, std::vector<Piece_Level>& levels,
                      std::vector<uint32_t>& level_indices) {
    const uint32_t n = uint32_t(in.indices.size());
    levels.push_back({uint32_t(level_indices.size()), n, 0.0f});
    level_indices.insert(level_indices.end(), in.indices.begin(), in.indices.end());
    // Below 64 triangles a piece keeps its full list as the sole level.
    if (in.no_levels || n < 192) return;

    Piece_Mesh m;
    std::unordered_map<uint32_t, uint32_t> local;
    local.reserve(n);
    std::vector<uint32_t> uses;
    const uint32_t triangle_count = n / 3;
    m.corner.resize(triangle_count);
    for (uint32_t i = 0; i < triangle_count * 3; ++i) {
        // Local numbers follow first appearance: indices 70, 12, 70 become 0, 1, 0.
        auto [it, added] = local.emplace(in.indices[i], uint32_t(m.global.size()));
        if (added) {
            m.global.push_back(in.indices[i]);
            uses.push_back(0);
        }
        ++uses[it->second];
        m.corner[i / 3][i % 3] = it->second;
    }
    const uint32_t vertex_count = uint32_t(m.global.size());
    const uint64_t attribute_count = in.attributes.size() / 36;
    m.position.resize(vertex_count);
    m.normal.assign(vertex_count, D3{0, 0, 0});
    m.quadric.assign(vertex_count, Quadric{});
    m.locked.assign(vertex_count, 0);
    m.removed.assign(vertex_count, 0);
    m.version.assign(vertex_count, 0);
    m.triangles.resize(vertex_count);
    for (uint32_t v = 0; v < vertex_count; ++v) {
        const uint32_t g = m.global[v];
        for (int k = 0; k < 3; ++k) m.position[v][k] = in.positions[3ull * g + k];
        if (g < attribute_count) {
            float nrm[3];
            std::memcpy(nrm, in.attributes.data() + 36ull * g, 12);
            const D3 d{nrm[0], nrm[1], nrm[2]};
            const double l = norm(d);
            if (l > 0 && std::isfinite(l)) m.normal[v] = {d[0] / l, d[1] / l, d[2] / l};
        }
        // Fewer uses here than in the whole mesh, say 4 of 6, means another piece holds the vertex
        // too. Keeping it in place lets neighbouring pieces meet whatever level each one shows.
        m.locked[v] = (uses[v] < in.valence[g] || in.seam[g]) ? 1 : 0;
    }
    std::unordered_map<uint64_t, uint32_t> edges;
    edges.reserve(n);
    // The smaller number goes in the high half, so both directions of an edge, (3, 7) and (7, 3),
    // share a key.
    auto edge_key = [](uint32_t a, uint32_t b) { return a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a); };
    for (const auto& c : m.corner)
        for (int k = 0; k < 3; ++k) ++edges[edge_key(c[k], c[(k + 1) % 3])];
    // One use is an open border, three or more a non-manifold edge; both ends are pinned.
    for (const auto& [key, count] : edges)
        if (count != 2) m.locked[uint32_t(key >> 32)] = m.locked[uint32_t(key)] = 1;
    m.live.assign(triangle_count, 1);
    m.live_count = triangle_count;
    for (uint32_t t = 0; t < triangle_count; ++t) {
        const auto& k = m.corner[t];
        for (uint32_t v : k) m.triangles[v].push_back(t);
        const D3 c = cross(sub(m.position[k[1]], m.position[k[0]]), sub(m.position[k[2]], m.position[k[0]]));
        const double l = norm(c);
        // A triangle without area has no plane to add. Written this way, the test also skips a NaN
        // length.
        if (!(l > 0)) continue;
        const D3 u{c[0] / l, c[1] / l, c[2] / l};
        const double d = -dot(u, m.position[k[0]]);
        // The products of the plane (u, d) with itself, not weighted by area, so that costs stay
        // in squared model units.
        const Quadric q{u[0] * u[0], u[0] * u[1], u[0] * u[2], u[0] * d, u[1] * u[1],
                        u[1] * u[2], u[1] * d,    u[2] * u[2], u[2] * d, d * d};
        for (uint32_t v : k)
            for (int j = 0; j < 10; ++j) m.quadric[v][j] += q[j];
    }
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> heap;
    for (uint32_t v = 0; v < vertex_count; ++v) push_from(m, v, heap);

    double tolerance = in.tolerance, error = 0.0;
    uint32_t reference = triangle_count;
    std::vector<uint32_t> ring_f, ring_t;
    for (int round = 1; round <= 12; ++round) {
        tolerance *= 2.0;
        // Costs are squared distances, so the limit is squared too. A base of 0.001 allows 0.002
        // in round 1 and 4.096 in round 12. Candidates above the limit wait in the heap for a
        // later round.
        const double limit = tolerance * tolerance;
        while (!heap.empty() && heap.top().cost <= limit) {
            const Candidate c = heap.top();
            heap.pop();
            // A refused candidate is dropped for good; the move can return only if a later
            // collapse queues it again.
            if (refused(m, c, ring_f, ring_t)) continue;
            const uint32_t f = c.from, t = c.to;
            // Pushing to t's list while walking f's is sound because the two ends of a candidate
            // always differ.
            for (uint32_t tri : m.triangles[f]) {
                if (!m.live[tri]) continue;
                auto& k = m.corner[tri];
                if (contains(k, t)) {
                    m.live[tri] = 0;
                    --m.live_count;
                } else {
                    for (uint32_t& v : k)
                        if (v == f) v = t;
                    m.triangles[t].push_back(tri);
                }
            }
            // t inherits f's planes, so later costs still measure against the original surface.
            for (int j = 0; j < 10; ++j) m.quadric[t][j] += m.quadric[f][j];
            m.removed[f] = 1;
            // Outdates every queued candidate from or onto t, since its quadric has changed. The
            // pushes that follow queue them afresh, first from t and then from its unlocked
            // neighbours onto it.
            ++m.version[t];
            push_from(m, t, heap);
            for (uint32_t tri : m.triangles[t]) {
                if (!m.live[tri]) continue;
                for (uint32_t x : m.corner[tri])
                    if (x != t && !m.locked[x])
                        heap.push({evaluate(m.quadric[x], m.position[t]), x, t, m.version[x], m.version[t]});
            }
            // The largest cost so far, so the error cannot fall from one level to the next even
            // when a later collapse is cheaper.
            error = std::max(error, c.cost);
        }
        // Stops before writing, so no coarser level has fewer than 32 triangles.
        if (m.live_count < 32) break;
        // Compared with the last level written, not the last round, so small reductions add up.
        // From 1,000 triangles, 750 is passed over and 690 is written; the next level is then
        // measured against 690.
        if (double(m.live_count) <= 0.7 * double(reference)) {
            levels.push_back({uint32_t(level_indices.size()), m.live_count * 3, float(std::sqrt(error))});
            // Survivors keep their original order and refer to existing mesh vertices, so a level
            // needs no vertex data of its own.
            for (uint32_t tri = 0; tri < triangle_count; ++tri)
                if (m.live[tri])
                    for (uint32_t v : m.corner[tri]) level_indices.push_back(m.global[v]);
            reference = m.live_count;
        }
    }
}

}  // namespace tarnwick::render
