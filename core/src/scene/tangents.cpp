/*
 * Builds MikkTSpace tangents for a scene's triangles and folds them into one tangent per vertex,
 * duplicating a vertex where its corners disagree. The driver filters out unusable triangles,
 * splits the rest into groups that share no vertex or position, and lets workers claim those
 * groups from an atomic counter. The workers write to one shared corner array without a lock,
 * which works because a triangle belongs to one group only. Folding then runs on a single thread
 * in corner order, so the vertex numbering does not depend on thread timing. An early exit leaves
 * the scene without tangents.
 */
#include "tarnwick/scene/tangents.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "scene/mikktspace/mikktspace.h"
#include "tarnwick/base/bands.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/sys.h"

namespace tarnwick {

namespace {

// Marks an empty table slot, an unassigned worker and the end of a copy list, so it can't also be
// used as a vertex index.
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// A null callback means the work can't be cancelled.
bool cancelled(CancelCheck cancel, void* user) { return cancel && cancel(user); }

// Borrowed pointers for the callbacks; the arrays must outlive the library call. The library
// numbers faces from 0 to face_count - 1, and faces turns that number into a scene triangle.
struct MikkContext {
    const Vec3* positions;
    const Vec3* normals;
    const Vec2* uvs;
    const uint32_t* indices;
    const uint32_t* faces;
    int face_count;
    Vec4* corners;
};

MikkContext& ctx(void* user) { return *static_cast<MikkContext*>(user); }

// With faces[2] = 7, vertex 1 of library face 2 reads indices[22]. Nothing is range-checked here;
// mikktspace_tangents does that before the library runs.
uint32_t vertex_of(void* user, int face, int vert) {
    const MikkContext& c = ctx(user);
    return c.indices[3 * size_t(c.faces[face]) + size_t(vert)];
}

int cb_num_faces(void* user) { return ctx(user).face_count; }
int cb_vertices(void*, int) { return 3; }
void cb_position(void* user, float out[3], int face, int vert) {
    const Vec3& p = ctx(user).positions[vertex_of(user, face, vert)];
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
}
void cb_normal(void* user, float out[3], int face, int vert) {
    const Vec3& n = ctx(user).normals[vertex_of(user, face, vert)];
    out[0] = n.x, out[1] = n.y, out[2] = n.z;
}
void cb_texcoord(void* user, float out[2], int face, int vert) {
    const Vec2& t = ctx(user).uvs[vertex_of(user, face, vert)];
    out[0] = t.x, out[1] = t.y;
}
// The slot depends on the scene triangle, not on the library's face number, so different chunks
// land in different parts of the same array. The sign goes into w, where 0 is left to mean a
// corner that was never written.
void cb_set_basic(void* user, const float t[3], float sign, int face, int vert) {
    MikkContext& c = ctx(user);
    c.corners[3 * size_t(c.faces[face]) + size_t(vert)] = {t[0], t[1], t[2], -sign};
}

// Open-addressing map from a position's bit pattern (-0 read as +0) to the
// first vertex seen there.
class PositionTable {
public:
    // Capacity is a power of two so that a mask can replace the modulo, and at least twice the
    // item count so that free slots remain; 100 items give 256 slots. Storing more distinct
    // positions than items would break that margin.
    explicit PositionTable(size_t items) {
        size_t cap = 16;
        while (cap < items * 2) cap <<= 1;
        keys_.resize(cap);
        values_.assign(cap, kNone);
    }
    // The stored vertex for the key, storing `vertex` when there is none.
    uint32_t find_or_insert(const Vec3& p, uint32_t vertex) {
        const Key k{{bits(p.x), bits(p.y), bits(p.z)}};
        uint64_t h = (uint64_t(k.w[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(k.w[1]) * 0xC2B2AE3D27D4EB4Full) ^
                     (uint64_t(k.w[2]) * 0x165667B19E3779F9ull);
        // Round floats such as 1.0 have zeros in their low bits, and multiplying keeps those
        // zeros. Mixing the high bits down stops such positions from piling into the same slots,
        // since the mask looks at low bits only.
        h ^= h >> 29;
        const size_t mask = keys_.size() - 1;
        // Linear probing, which ends because free slots remain. The value must be tested before
        // the key: an empty slot has an all-zero key, which is also the key of the origin.
        for (size_t s = h & mask;; s = (s + 1) & mask) {
            if (values_[s] == kNone) {
                keys_[s] = k;
                values_[s] = vertex;
                return vertex;
            }
            if (std::memcmp(&keys_[s], &k, sizeof k) == 0) return values_[s];
        }
    }

private:
    struct Key {
        uint32_t w[3];
    };
    static uint32_t bits(float f) {
        // The comparison is true for -0 as well, so both zeros get the same bits and match as
        // positions_equal would match them.
        if (f == 0.0f) f = 0.0f;
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }
    std::vector<Key> keys_;
    std::vector<uint32_t> values_;
};

// Even a lookup rewrites parent links, so threads can't share the array without locking.
uint32_t uf_find(std::vector<uint32_t>& parent, uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];  // path halving
        x = parent[x];
    }
    return x;
}

// Because parents start as themselves, a root is the lowest vertex index in its component,
// whatever order the faces arrive in.
void uf_union(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
    a = uf_find(parent, a);
    b = uf_find(parent, b);
    if (a == b) return;
    if (a < b) parent[b] = a;  // the larger root goes under the smaller
    else parent[a] = b;
}

void clear_tangents(Scene& scene) { scene.tangents.reset(); }

}  // namespace

bool tangents_agree(const Vec4& a, const Vec4& b) {
    return a.w == b.w && a.x * b.x + a.y * b.y + a.z * b.z >= 0.999f;
}

// Exact comparison without tolerance: -0 equals +0, and a NaN coordinate makes the result false.
bool positions_equal(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Handles just the listed faces and leaves the corners of others as they were. The caller must
// size corners beforehand, as several workers may be writing to it and it can't be resized here.
bool mikktspace_tangents(const Scene& scene, const std::vector<uint32_t>& faces,
                         std::vector<Vec4>& corners) {
    const size_t v = scene.positions.size();
    const size_t t = scene.indices.size() / 3;
    if (scene.normals.size() != v || scene.uvs.size() != v || corners.size() < t * 3) return false;
    // The library counts faces with an int.
    if (faces.size() > size_t(std::numeric_limits<int>::max())) return false;
    const uint32_t* idx = scene.indices.data();
    // The callbacks index without checks, so one bad face or index rejects the whole list before
    // anything is written.
    for (uint32_t f : faces) {
        if (f >= t) return false;
        for (int k = 0; k < 3; ++k)
            if (idx[3 * size_t(f) + size_t(k)] >= v) return false;
    }
    MikkContext c{scene.positions.data(), scene.normals.data(), scene.uvs.data(), idx,
                  faces.data(), int(faces.size()), corners.data()};
    mikktspace::Interface cb;
    cb.num_faces = cb_num_faces;
    cb.num_vertices_of_face = cb_vertices;
    cb.position = cb_position;
    cb.normal = cb_normal;
    cb.texcoord = cb_texcoord;
    cb.set_tspace_basic = cb_set_basic;
    return mikktspace::generate_tangent_space(cb, &c);
}

// Groups faces so that no two lists share a vertex or a position. MikkTSpace welds corners by
// position, so faces that meet at equal positions must be processed together even when their
// indices differ. An empty result means there is nothing to split or the call was cancelled, and
// the caller has to tell these apart. Face indices must already be in range.
std::vector<std::vector<uint32_t>> partition_tangent_faces(const Scene& scene,
                                                           const std::vector<uint32_t>& faces,
                                                           unsigned workers, CancelCheck cancel,
                                                           void* user) {
    std::vector<std::vector<uint32_t>> none;
    const size_t v = scene.positions.size();
    if (workers == 0 || v == 0) return none;
    const uint32_t* idx = scene.indices.data();
    const Vec3* p = scene.positions.data();
    std::vector<uint32_t> parent(v);
    for (size_t i = 0; i < v; ++i) parent[i] = uint32_t(i);
    PositionTable table(v);
    for (size_t f = 0; f < faces.size(); ++f) {
        if ((f & 0xFFFF) == 0 && cancelled(cancel, user)) return none;
        const uint32_t* c = idx + 3 * size_t(faces[f]);
        uf_union(parent, c[0], c[1]);
        uf_union(parent, c[0], c[2]);
        for (int k = 0; k < 3; ++k) {
            // The first vertex seen at a position stands for it; later vertices there join its
            // component, which ties seams together.
            const uint32_t first = table.find_or_insert(p[c[k]], c[k]);
            if (first != c[k]) uf_union(parent, first, c[k]);
        }
    }
    // Face count of each component, keyed by its root.
    std::vector<uint32_t> face_root(faces.size());
    std::vector<uint32_t> count(v, 0);
    std::vector<uint32_t> roots;
    for (size_t f = 0; f < faces.size(); ++f) {
        const uint32_t r = uf_find(parent, idx[3 * size_t(faces[f])]);
        face_root[f] = r;
        if (count[r]++ == 0) roots.push_back(r);
    }
    if (roots.size() <= 1) return none;
    // Largest components come first, which helps the greedy balancing below. Ties go to the lower
    // root, so the order is fully determined even though std::sort is not stable.
    std::sort(roots.begin(), roots.end(), [&](uint32_t a, uint32_t b) {
        return count[a] != count[b] ? count[a] > count[b] : a < b;
    });
    std::vector<uint64_t> load(workers, 0);
    std::vector<uint32_t> worker_of(v, kNone);
    for (uint32_t r : roots) {
        // The least loaded worker takes the next component, the lowest numbered on a tie. Sizes 5,
        // 4, 3, 3 over two workers end as loads 8 and 7.
        const size_t w = size_t(std::min_element(load.begin(), load.end()) - load.begin());
        load[w] += count[r];
        worker_of[r] = uint32_t(w);
    }
    std::vector<std::vector<uint32_t>> lists(workers);
    for (size_t w = 0; w < workers; ++w) lists[w].reserve(size_t(load[w]));
    // Walking faces in input order keeps each list in that order too.
    for (size_t f = 0; f < faces.size(); ++f) lists[worker_of[face_root[f]]].push_back(faces[f]);
    std::vector<std::vector<uint32_t>> out;
    for (auto& l : lists)
        if (!l.empty()) out.push_back(std::move(l));
    // With a single list left there is no gain over one direct call.
    if (out.size() <= 1) return none;
    return out;
}

// Returns 0 when done, 1 when cancelled and 2 when a chunk failed; failure wins if both happened.
// Chunks must not share a face.
int run_tangent_chunks(const Scene& scene, const std::vector<std::vector<uint32_t>>& chunks,
                       std::vector<Vec4>& corners, unsigned threads, CancelCheck cancel,
                       void* user) {
    std::atomic<bool> stop{false}, was_cancelled{false}, failed{false};
    std::atomic<size_t> next{0};
    auto work = [&] {
        // Stop is looked at between chunks only, so a chunk already started runs to its end. The
        // cancel callback is called from inside the bands and must tolerate calls from several
        // threads.
        while (!stop.load()) {
            const size_t k = next.fetch_add(1);
            if (k >= chunks.size()) return;
            if (cancelled(cancel, user)) {
                was_cancelled = true;
                stop = true;
                return;
            }
            if (!mikktspace_tangents(scene, chunks[k], corners)) {
                failed = true;
                stop = true;
                return;
            }
        }
    };
    // The band number is ignored, since bands compete for chunks through the counter. A thread
    // count of 0 still runs one band.
    run_bands(std::max(1u, threads), [&work](uint32_t) { work(); });
    if (failed) return 2;
    // Asks once more, to catch a request that arrived after the last chunk was claimed.
    if (!was_cancelled && !cancelled(cancel, user)) return 0;
    return 1;
}

// On success the scene has one tangent per vertex, may have gained vertices, and has its indices
// redirected to them. Passing 0 workers picks the number from the face count and hardware.
void generate_tangent_frames(Scene& scene, CancelCheck cancel, void* user, unsigned workers) {
    const size_t t = scene.indices.size() / 3;
    const size_t v0 = scene.positions.size();
    std::vector<Vec4> corners(t * 3, Vec4{0, 0, 0, 0});
    std::vector<uint32_t> faces;
    faces.reserve(t);
    {
        const uint32_t* idx = scene.indices.data();
        const Vec3* p = scene.positions.data();
        bool stopped = false;
        for (size_t i = 0; i < t; ++i) {
            if ((i & 0xFFFF) == 0 && cancelled(cancel, user)) {
                stopped = true;
                break;
            }
            const uint32_t a = idx[3 * i], b = idx[3 * i + 1], c = idx[3 * i + 2];
            // Has to happen before partitioning, which reads positions by these indices unchecked.
            // A skipped triangle keeps w = 0 in its corners, so the fold passes over it.
            if (a >= v0 || b >= v0 || c >= v0) continue;
            if (positions_equal(p[a], p[b]) || positions_equal(p[a], p[c]) ||
                positions_equal(p[b], p[c]))
                continue;
            faces.push_back(uint32_t(i));
        }
        if (stopped || faces.empty()) {
            clear_tangents(scene);
            return;
        }
    }
    if (workers == 0) {
        workers = 1;
        // Up to 8191 faces stay on one worker; above that the hardware count is used, held to 1
        // through 16.
        if (faces.size() > 8191) workers = std::clamp(sys_hardware_threads(), 1u, 16u);
    }
    std::vector<std::vector<uint32_t>> chunks;
    if (workers > 1) {
        chunks = partition_tangent_faces(scene, faces, workers, cancel, user);
        // An empty partition may mean cancellation, so ask before treating it as a mesh that can't
        // be split.
        if (cancelled(cancel, user)) {
            clear_tangents(scene);
            return;
        }
    }
    bool ok;
    if (chunks.size() < 2) {
        ok = mikktspace_tangents(scene, faces, corners);
    } else {
        TW_DEBUG("mesh: {} tangent faces in {} independent chunks over {} workers", faces.size(),
                 chunks.size(), workers);
        const unsigned threads = unsigned(std::min<size_t>(chunks.size(), workers));
        const int r = run_tangent_chunks(scene, chunks, corners, threads, cancel, user);
        if (r == 1) {
            clear_tangents(scene);
            return;
        }
        ok = r == 0;
    }
    if (!ok) {
        clear_tangents(scene);
        TW_WARN("MikkTSpace tangent generation failed; falling back to the derivative frame");
        return;
    }

    // Fold corners into vertices.
    const size_t v = scene.positions.size();
    // Sizes are taken before any split, because an optional array is extended only if it had one
    // entry per original vertex.
    const size_t color_count = scene.colors.size(), skin_count = scene.skin.size();
    std::vector<Vec4> tangents(v, Vec4{0, 0, 0, 0});
    std::vector<uint8_t> assigned(v, 0);
    std::vector<uint32_t> first_copy(v, kNone);  // per vertex, its copies as a linked list
    std::vector<uint32_t> next_copy;             // indexed by copy - v
    uint32_t* idx = scene.indices.mutable_data();
    // Corner a belongs to index slot a. Suppose v = 100 and the corners of vertex 4 carry frames
    // A, B, A, B: the first sets A on vertex 4, the second creates vertex 100 with B, the third
    // stays on 4, and the fourth is pointed at 100.
    for (size_t a = 0; a < corners.size(); ++a) {
        if ((a & 0xFFFF) == 0 && cancelled(cancel, user)) {
            clear_tangents(scene);  // vertices split so far stay
            return;
        }
        const Vec4& r = corners[a];
        if (r.w == 0) continue;  // NaN is not 0
        const uint32_t vert = idx[a];
        if (vert >= v) continue;
        if (!assigned[vert]) {
            tangents[vert] = r;
            assigned[vert] = 1;
            continue;
        }
        if (tangents_agree(tangents[vert], r)) continue;
        uint32_t found = kNone;
        for (uint32_t c = first_copy[vert]; c != kNone; c = next_copy[c - v])
            if (tangents_agree(tangents[c], r)) {
                found = c;
                break;
            }
        if (found != kNone) {
            idx[a] = found;
            continue;
        }
        const size_t n = tangents.size();
        if (n >= kNone) continue;  // no index left for a copy: keep the first frame
        // Values go through a local because push_back may move the array being read. Positions,
        // normals, uvs and tangents must grow together, so that n names the same vertex in all of
        // them.
        const Vec3 pos = scene.positions[vert];
        scene.positions.push_back(pos);
        const Vec3 nrm = scene.normals[vert];
        scene.normals.push_back(nrm);
        const Vec2 uv = scene.uvs[vert];
        scene.uvs.push_back(uv);
        tangents.push_back(r);
        if (color_count == v) {
            const Vec4 col = scene.colors[vert];
            scene.colors.push_back(col);
        }
        if (skin_count == v) {
            const SkinInfluence s = scene.skin[vert];
            scene.skin.push_back(s);
        }
        // Append n to the end of vert's list so the earliest copy is tried first.
        next_copy.push_back(kNone);
        if (first_copy[vert] == kNone) {
            first_copy[vert] = uint32_t(n);
        } else {
            uint32_t c = first_copy[vert];
            while (next_copy[c - v] != kNone) c = next_copy[c - v];
            next_copy[c - v] = uint32_t(n);
        }
        idx[a] = uint32_t(n);
    }
    if (tangents.size() > v)
        TW_DEBUG("mesh: {} vertices split for disagreeing tangent frames ({} -> {})",
                 tangents.size() - v, v, tangents.size());
    // Assigned only after the whole fold, so a cancelled run never exposes partial tangents.
    // Vertices no usable corner touched keep a zero tangent.
    scene.tangents = std::move(tangents);
}

}  // namespace tarnwick
