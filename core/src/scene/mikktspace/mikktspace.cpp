// Tangent frames by grouping per-triangle texture-space gradients at shared
// vertices. Steps:
//  1. copy every triangle corner's position, normal and texture coordinate;
//  2. weld corners with bit-identical attributes into vertices;
//  3. per triangle, the direction of increasing u (from the gradient of the
//     texture mapping) and the mapping's orientation (sign of its area in
//     texture space);
//  4. join the corners of two triangles at a vertex into one group when the
//     triangles share an edge through that vertex and have the same
//     orientation (union-find over corners);
//  5. per group, sum each corner's u direction projected onto the tangent
//     plane of its normal, weighted by the corner's angle;
//  6. per corner, the group's sum orthogonalised against the normal and
//     normalised; a group without a usable direction (all its triangles
//     flat in texture space) borrows the result of another group at the same
//     vertex, or an arbitrary unit vector orthogonal to the normal.
#include "scene/mikktspace/mikktspace.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace tarnwick::mikktspace {

namespace {

struct V3 {
    float x = 0, y = 0, z = 0;
};

V3 sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 add(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 scale(const V3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(const V3& a, const V3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bool finite(const V3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// a / |a|, or false when a has no usable length.
bool normalise(V3& a) {
    const float len = std::sqrt(dot(a, a));
    if (!std::isfinite(len) || len <= 1e-20f) return false;
    a = scale(a, 1.0f / len);
    return true;
}

// a minus its component along the unit normal n.
V3 project(const V3& a, const V3& n) { return sub(a, scale(n, dot(n, a))); }

// Some unit vector orthogonal to n (n need not be unit; falls back to +x).
V3 any_orthogonal(const V3& n) {
    V3 axis = std::fabs(n.x) < 0.9f ? V3{1, 0, 0} : V3{0, 1, 0};
    V3 t = cross(n, axis);
    if (!normalise(t)) return {1, 0, 0};
    return t;
}

// -0 becomes +0 so that welding by bytes treats them as equal.
float canonical(float f) { return f == 0.0f ? 0.0f : f; }

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// The attributes of one corner; its 32 bytes are also its welding key.
struct Corner {
    V3 p, n;
    float u = 0, v = 0;
};
static_assert(sizeof(Corner) == 32);

uint64_t hash_corner(const Corner& c) {
    uint32_t w[8];
    std::memcpy(w, &c, sizeof w);
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 8; i += 2) h = mix(h ^ (uint64_t(w[i]) << 32 | w[i + 1]));
    return h;
}

// Open-addressing capacity: a power of two with a load of at most 3/4.
size_t table_size(size_t items) {
    size_t cap = 16;
    while (cap < items + items / 3 + 1) cap <<= 1;
    return cap;
}

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

uint32_t find(std::vector<uint32_t>& parent, uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

void unite(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
    a = find(parent, a);
    b = find(parent, b);
    if (a == b) return;
    if (a < b) parent[b] = a;
    else parent[a] = b;
}

bool run(const Interface& cb, void* user) {
    const int faces = cb.num_faces(user);
    if (faces < 0) return false;
    // Triangles and the face each came from.
    std::vector<int> tri_face;
    tri_face.reserve(size_t(faces));
    for (int f = 0; f < faces; ++f)
        if (cb.num_vertices_of_face(user, f) == 3) tri_face.push_back(f);
    const size_t tris = tri_face.size();
    if (tris == 0) return true;
    if (tris > (size_t(std::numeric_limits<uint32_t>::max()) - 1) / 3) return false;
    const size_t corners = tris * 3;

    // 1. Attributes of every corner.
    std::vector<Corner> c(corners);
    for (size_t t = 0; t < tris; ++t)
        for (int k = 0; k < 3; ++k) {
            Corner& cc = c[t * 3 + size_t(k)];
            float p[3], n[3], uv[2];
            cb.position(user, p, tri_face[t], k);
            cb.normal(user, n, tri_face[t], k);
            cb.texcoord(user, uv, tri_face[t], k);
            cc.p = {canonical(p[0]), canonical(p[1]), canonical(p[2])};
            cc.n = {canonical(n[0]), canonical(n[1]), canonical(n[2])};
            cc.u = canonical(uv[0]);
            cc.v = canonical(uv[1]);
        }

    // 2. Weld: vertex id of each corner = the first corner with equal bits.
    std::vector<uint32_t> vid(corners);
    {
        const size_t cap = table_size(corners);
        std::vector<uint32_t> slots(cap, kNone);
        for (size_t i = 0; i < corners; ++i) {
            size_t s = hash_corner(c[i]) & (cap - 1);
            for (;;) {
                const uint32_t at = slots[s];
                if (at == kNone) {
                    slots[s] = uint32_t(i);
                    vid[i] = uint32_t(i);
                    break;
                }
                if (std::memcmp(&c[at], &c[i], sizeof(Corner)) == 0) {
                    vid[i] = at;
                    break;
                }
                s = (s + 1) & (cap - 1);
            }
        }
    }

    for (Corner& cc : c) normalise(cc.n);

    // 3. Direction of increasing u per triangle, and its orientation.
    std::vector<V3> tri_u(tris);
    std::vector<uint8_t> tri_ok(tris), tri_pos(tris);
    for (size_t t = 0; t < tris; ++t) {
        const Corner& a = c[t * 3];
        const Corner& b = c[t * 3 + 1];
        const Corner& d = c[t * 3 + 2];
        const V3 e1 = sub(b.p, a.p), e2 = sub(d.p, a.p);
        const float s1 = b.u - a.u, t1 = b.v - a.v, s2 = d.u - a.u, t2 = d.v - a.v;
        const float area = s1 * t2 - s2 * t1;  // twice the signed area in texture space
        // dP/du = (t2 e1 - t1 e2) / area; its direction flips with the sign.
        V3 du = sub(scale(e1, t2), scale(e2, t1));
        if (area < 0) du = scale(du, -1);
        tri_pos[t] = area > 0 ? 1 : 0;
        tri_ok[t] = (area != 0 && std::isfinite(area) && finite(du) && dot(du, du) > 0) ? 1 : 0;
        tri_u[t] = du;
    }

    // 4. Groups: corners at one vertex of two triangles that share an edge
    // through it and are mapped with the same orientation.
    std::vector<uint32_t> parent(corners);
    for (size_t i = 0; i < corners; ++i) parent[i] = uint32_t(i);
    {
        // Keys are (smaller vertex id << 32 | larger); ids are below 2^32 - 1,
        // so all ones marks an empty slot.
        constexpr uint64_t kEmpty = ~0ull;
        struct EdgeSlot {
            uint64_t key = kEmpty;
            uint32_t first[2] = {kNone, kNone};  // first triangle edge of each orientation
        };
        static_assert(sizeof(EdgeSlot) == 16);
        const size_t cap = table_size(corners);
        std::vector<EdgeSlot> edges(cap);
        for (size_t t = 0; t < tris; ++t) {
            const uint8_t o = tri_pos[t];
            for (int k = 0; k < 3; ++k) {
                const uint32_t c0 = uint32_t(t * 3 + size_t(k)), c1 = uint32_t(t * 3 + size_t((k + 1) % 3));
                const uint32_t a = vid[c0], b = vid[c1];
                if (a == b) continue;
                const uint64_t key = a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a);
                size_t s = mix(key) & (cap - 1);
                while (edges[s].key != kEmpty && edges[s].key != key) s = (s + 1) & (cap - 1);
                EdgeSlot& e = edges[s];
                e.key = key;
                if (e.first[o] == kNone) {
                    e.first[o] = c0;
                    continue;
                }
                // The other triangle's corners on this edge, matched by vertex.
                const uint32_t other = e.first[o];
                const uint32_t ut = other / 3, uk = other % 3;
                const uint32_t u0 = ut * 3 + uk, u1 = ut * 3 + (uk + 1) % 3;
                const uint32_t ua = vid[u0] == a ? u0 : u1;
                const uint32_t ub = ua == u0 ? u1 : u0;
                unite(parent, c0, ua);
                unite(parent, c1, ub);
            }
        }
    }

    // 5. Angle-weighted sums per group (stored at the group's root corner).
    std::vector<V3> sum(corners);
    std::vector<uint8_t> has(corners, 0);
    for (size_t t = 0; t < tris; ++t) {
        if (!tri_ok[t]) continue;
        for (int k = 0; k < 3; ++k) {
            const size_t i = t * 3 + size_t(k);
            const V3& n = c[i].n;
            V3 dir = project(tri_u[t], n);
            if (!normalise(dir)) continue;
            V3 d1 = project(sub(c[t * 3 + size_t((k + 1) % 3)].p, c[i].p), n);
            V3 d2 = project(sub(c[t * 3 + size_t((k + 2) % 3)].p, c[i].p), n);
            float angle = 0;
            if (normalise(d1) && normalise(d2))
                angle = std::acos(std::fmin(std::fmax(dot(d1, d2), -1.0f), 1.0f));
            // A sliver corner still votes a little, so a group of slivers keeps
            // its own direction.
            const float w = std::fmax(angle, 1e-6f);
            const uint32_t g = find(parent, uint32_t(i));
            sum[g] = add(sum[g], scale(dir, w));
            has[g] = 1;
        }
    }

    // A group with a usable direction at each vertex, to lend to the others.
    std::vector<uint32_t> donor(corners, kNone);
    for (size_t i = 0; i < corners; ++i) {
        const uint32_t g = find(parent, uint32_t(i));
        if (has[g] && donor[vid[i]] == kNone) donor[vid[i]] = g;
    }

    // 6. Per-corner results.
    for (size_t t = 0; t < tris; ++t)
        for (int k = 0; k < 3; ++k) {
            const size_t i = t * 3 + size_t(k);
            const V3& n = c[i].n;
            uint32_t g = find(parent, uint32_t(i));
            float sign = tri_pos[t] ? 1.0f : -1.0f;
            if (!has[g] && donor[vid[i]] != kNone) {
                g = donor[vid[i]];
                sign = tri_pos[g / 3] ? 1.0f : -1.0f;
            }
            V3 tangent = has[g] ? project(sum[g], n) : V3{};
            if (!normalise(tangent)) tangent = any_orthogonal(n);
            const float out[3] = {tangent.x, tangent.y, tangent.z};
            cb.set_tspace_basic(user, out, sign, tri_face[t], k);
        }
    return true;
}

}  // namespace

bool generate_tangent_space(const Interface& cb, void* user) {
    if (!cb.num_faces || !cb.num_vertices_of_face || !cb.position || !cb.normal || !cb.texcoord ||
        !cb.set_tspace_basic)
        return false;
    try {
        return run(cb, user);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

}  // namespace tarnwick::mikktspace
