/*
 * Edits and queries a scene whose nodes are ranges over shared vertex, triangle and bone arrays.
 * Loaders describe nodes by triangles through add_node and add_tail_node;
 * assign_node_vertex_ranges then reorders the vertices so that each node owns one contiguous run,
 * which the bounds, baking and light functions rely on. bake_node_transforms moves pending
 * transforms into vertices and bones, and select_variant rewrites triangle materials; both raise
 * the revision and clear cache validity. Stored ranges are clamped to the arrays before use, so a
 * range past the end covers fewer elements.
 */
#include "tarnwick/scene/scene_ops.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "scene/scene_math.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/parallel.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/base/thread_pool.h"
#include "tarnwick/scene/clip_frames.h"
#include "tarnwick/scene/landscape.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

std::atomic<uint64_t> g_unique_id{1};
std::atomic<uint64_t> g_skin_id{1};

constexpr size_t kMaxNodes = 0x10000;
constexpr uint32_t kNoOwner = std::numeric_limits<uint32_t>::max();

bool cancelled(CancelCheck cancel, void* user) { return cancel && cancel(user); }

size_t vertex_count(const Scene& s) { return s.positions.size(); }
size_t triangle_count(const Scene& s) { return s.indices.size() / 3; }

// [first, first + count) clamped to [0, n).
void clamp_range(uint64_t first, uint64_t count, uint64_t n, uint64_t& lo, uint64_t& hi) {
    // With n = 10, first 8 and count 5 give [8, 10), while first 12 gives the empty range [10,
    // 10).
    lo = std::min(first, n);
    hi = std::min(n, lo + count);
}

Bounds range_bounds(const Vec3* p, uint64_t lo, uint64_t hi) {
    Bounds b;
    for (uint64_t i = lo; i < hi; ++i) sm::grow(b, p[i]);
    return b;
}

// Moves element i of an array to position map[i]; arrays whose size is not
// the vertex count are left alone. The result is a fresh array, so other
// scenes sharing the old one keep it.
template <typename T>
void permute(SharedVec<T>& array, const std::vector<uint32_t>& map) {
    if (array.size() != map.size()) return;
    std::vector<T> out(map.size());
    const T* in = array.data();
    for (size_t i = 0; i < map.size(); ++i) out[map[i]] = in[i];
    array = std::move(out);
}

// Appends copies of the listed vertices to every array holding one element
// per vertex (v elements).
template <typename T>
void append_copies(SharedVec<T>& array, size_t v, const std::vector<uint32_t>& sources) {
    if (array.size() != v || sources.empty()) return;
    std::vector<T>& a = array.write();
    a.reserve(v + sources.size());
    for (uint32_t s : sources) a.push_back(a[s]);
}

bool has_landscape_node(const Scene& s) {
    const SceneLandscape& l = s.landscape;
    return (!l.layers.empty() || landscape_uses_grid(l)) && l.resolution != 0 &&
           l.node < s.nodes.size();
}

void clear_node_list(Scene& scene, const char* why) {
    TW_DEBUG("mesh: {} nodes dropped: {}", scene.nodes.size(), why);
    scene.nodes.clear();
}

}  // namespace

uint64_t next_unique_id() { return g_unique_id.fetch_add(1, std::memory_order_relaxed); }
uint64_t next_skin_id() { return g_skin_id.fetch_add(1, std::memory_order_relaxed); }

bool scene_has_node_transforms(const Scene& scene) {
    for (const SceneNode& n : scene.nodes)
        if (!sm::is_identity(n.pending_transform)) return true;
    return false;
}

bool scene_has_skin_weights(const SharedVec<SkinInfluence>& skin) {
    for (const SkinInfluence& s : skin)
        for (float w : s.weights)
            if (w > 0) return true;
    return false;
}

SceneNode whole_scene_node(const Scene& scene) {
    // The first_* fields keep their defaults and the bounds are not filled in; ensure_default_node
    // adds them.
    SceneNode n;
    n.vertex_count = static_cast<uint32_t>(vertex_count(scene));
    n.triangle_count = static_cast<uint32_t>(triangle_count(scene));
    n.bone_count = static_cast<uint32_t>(scene.bones.size());
    return n;
}

void ensure_default_node(Scene& scene) {
    if (!scene.nodes.empty()) return;
    // Splats or a volume without any mesh still get a node; a scene with none of the three stays
    // without one.
    if (scene.positions.empty() && scene.splats.positions.empty() && scene.volume.density.empty())
        return;
    SceneNode n = whole_scene_node(scene);
    n.bounds = scene.bounds;
    scene.nodes.push_back(std::move(n));
    for (SceneLight& l : scene.lights)
        if (l.source == 2 && l.node < 0) l.node = 0;
}

// Turns triangle ranges into vertex ranges in three steps: give each vertex an owner, duplicate
// vertices that several nodes use, then sort the vertices by owner. It does nothing once some node
// has a vertex count, so it has to run before any count is set by hand.
void assign_node_vertex_ranges(Scene& scene) {
    if (scene.nodes.empty()) return;
    for (const SceneNode& n : scene.nodes)
        if (n.vertex_count != 0) return;
    // A lone node needs no split, so the list is emptied; ensure_default_node makes a node for the
    // whole scene if it is called afterwards.
    if (scene.nodes.size() == 1) {
        scene.nodes.clear();
        return;
    }
    const size_t v = vertex_count(scene);
    const size_t t = triangle_count(scene);
    const size_t node_count = scene.nodes.size();
    const uint32_t* idx = scene.indices.data();
    for (size_t k = 0; k < t * 3; ++k)
        if (idx[k] >= v) return;  // validate_mesh refuses such scenes before this runs

    // Ranges that tile the triangles in order are the common case; otherwise
    // (gaps, overlaps, ranges past the end) each triangle belongs to the first
    // node whose range holds it, and the nodes are kept rather than dropped.
    std::vector<uint8_t> claimed;
    {
        uint64_t expected = 0;
        bool tiles = true;
        for (const SceneNode& n : scene.nodes) {
            // Nodes starting at 0 and 4 with 4 and 6 triangles tile a mesh of 10, and `claimed`
            // then stays empty, which turns off the per-triangle test below.
            tiles = tiles && n.first_triangle == expected;
            expected += n.triangle_count;
        }
        if (!tiles || expected != t) claimed.assign(t, 0);
    }

    // Owner of each vertex; a vertex that a later node also uses is
    // duplicated for that node (copy_of / copy_node remember the copy made
    // for the node being walked, since one node's triangles are walked
    // together).
    // The copy tables and the new indices are made at the first shared
    // vertex: most scenes share none, and then cost no more than the owners.
    std::vector<uint32_t> owner(v, kNoOwner);
    std::vector<uint32_t> copy_of, copy_node;
    std::vector<uint32_t> copy_sources;  // original vertex of each appended copy
    std::vector<uint32_t> copy_owner;
    std::vector<uint32_t> new_indices;
    const uint64_t limit = std::numeric_limits<uint32_t>::max();
    for (size_t j = 0; j < node_count; ++j) {
        const SceneNode& n = scene.nodes[j];
        uint64_t lo, hi;
        clamp_range(n.first_triangle, n.triangle_count, t, lo, hi);
        for (uint64_t tri = lo; tri < hi; ++tri) {
            if (!claimed.empty()) {
                if (claimed[tri]) continue;
                claimed[tri] = 1;
            }
            for (uint64_t k = tri * 3; k < tri * 3 + 3; ++k) {
                const uint32_t vert = idx[k];
                // The first node to use a vertex owns it. Take four vertices, node 0 with triangle
                // (0, 2, 3) and node 1 with (1, 2, 3): node 0 owns 0, 2 and 3, node 1 owns 1 and
                // gets copies of 2 and 3 as vertices 4 and 5, so its triangle becomes (1, 4, 5).
                if (owner[vert] == kNoOwner) owner[vert] = uint32_t(j);
                if (owner[vert] == j) continue;
                if (copy_node.empty()) {
                    copy_of.assign(v, 0);
                    copy_node.assign(v, kNoOwner);
                    // The edits go to a separate array because `idx` is still being read and must
                    // keep naming the original vertices.
                    new_indices.assign(idx, idx + t * 3);
                }
                if (copy_node[vert] != j) {
                    // A new vertex number has to stay below kNoOwner to fit 32 bits and not be
                    // mistaken for it. Up to here the vertex and index arrays are untouched, so
                    // giving up costs the node list and nothing else.
                    if (v + copy_sources.size() >= limit) {
                        clear_node_list(scene, "too many shared vertices to duplicate");
                        return;
                    }
                    copy_node[vert] = uint32_t(j);
                    copy_of[vert] = uint32_t(v + copy_sources.size());
                    copy_sources.push_back(vert);
                    copy_owner.push_back(uint32_t(j));
                }
                new_indices[k] = copy_of[vert];
            }
        }
    }
    if (!copy_sources.empty()) {
        TW_DEBUG("mesh: {} vertices shared between nodes duplicated", copy_sources.size());
        append_copies(scene.normals, v, copy_sources);
        append_copies(scene.uvs, v, copy_sources);
        append_copies(scene.tangents, v, copy_sources);
        append_copies(scene.colors, v, copy_sources);
        append_copies(scene.skin, v, copy_sources);
        append_copies(scene.positions, v, copy_sources);  // last: the others compare with v
        // Copies were numbered from v upward in this same order, so appending their owners keeps
        // owner[i] in step with vertex i.
        owner.insert(owner.end(), copy_owner.begin(), copy_owner.end());
        scene.indices = new_indices;
    }
    const size_t total = owner.size();

    // A counting sort by owner. The extra slot at the end gathers vertices that no node uses, so
    // they land behind the runs of all nodes.
    std::vector<uint64_t> counts(node_count + 1, 0);
    for (uint32_t o : owner) counts[o == kNoOwner ? node_count : o] += 1;
    std::vector<uint64_t> next(node_count + 1, 0);
    for (size_t j = 0; j < node_count; ++j) {
        next[j + 1] = next[j] + counts[j];
        // The start must be stored now, because next[j] serves as a moving write position in the
        // loop below.
        scene.nodes[j].first_vertex = static_cast<uint32_t>(next[j]);
        scene.nodes[j].vertex_count = static_cast<uint32_t>(counts[j]);
    }
    std::vector<uint32_t> map(total);
    bool moved = false;
    for (size_t i = 0; i < total; ++i) {
        const size_t slot = owner[i] == kNoOwner ? node_count : owner[i];
        // Vertices keep their relative order within a node. In the example above the owners are 0,
        // 1, 0, 0, 1, 1 and the runs start at 0 and 3, so the map is 0, 3, 1, 2, 4, 5 and the
        // triangles end as (0, 1, 2) and (3, 4, 5).
        map[i] = static_cast<uint32_t>(next[slot]++);
        moved = moved || map[i] != i;
    }
    // Vertices already in node order need no rewriting; the new counts and any appended copies are
    // in place by now.
    if (!moved) return;
    permute(scene.positions, map);
    permute(scene.normals, map);
    permute(scene.uvs, map);
    permute(scene.tangents, map);
    permute(scene.colors, map);
    permute(scene.skin, map);
    std::vector<uint32_t>& out = scene.indices.write();
    for (uint32_t& i : out) i = map[i];
}

// acos through Hastings' approximation, acos(x) = sqrt(1 - x) * P7(x) on
// [0, 1] (Abramowitz and Stegun 4.4.46, error at most 2e-8, below a float's
// resolution here), and pi - acos(-x) below 0: generating normals calls it
// three times a triangle, and the mingw-w64 runtime's acosf takes about six
// times glibc's.
float angle_between(const Vec3& a, const Vec3& b) {
    // Rounding can push the dot product of two unit vectors slightly past 1, and the square root
    // below would then give NaN.
    const float d = std::fmin(std::fmax(sm::dot(a, b), -1.0f), 1.0f);
    const float x = std::fabs(d);
    const float p =
        1.5707963050f +
        x * (-0.2145988016f +
             x * (0.0889789874f +
                  x * (-0.0501743046f +
                       x * (0.0308918810f + x * (-0.0170881256f + x * (0.0066700901f + x * -0.0012624911f))))));
    const float r = std::sqrt(1.0f - x) * p;
    // For d = -0.5 the polynomial yields acos(0.5), about 1.0472, and the result is pi minus that,
    // about 2.0944.
    return d < 0 ? 3.14159265358979f - r : r;
}

// Sums the face normals around each vertex, weighted by the triangle's angle there, and normalizes
// at the end. The angle makes the result independent of how a flat face is cut: one 90 degree
// corner weighs as much as two of 45 degrees. Vertices without a triangle get (0, 0, 1).
void generate_normals(Scene& scene, CancelCheck cancel, void* user) {
    const size_t v = vertex_count(scene);
    std::vector<Vec3> normals(v, Vec3{0, 0, 0});
    const Vec3* p = scene.positions.data();
    const uint32_t* idx = scene.indices.data();
    const size_t t = scene.indices.size() >= 3 ? triangle_count(scene) : 0;
    for (size_t tri = 0; tri < t; ++tri) {
        // Cancellation is polled every 65,536 triangles. A cancelled run still stores an array of
        // full size, built from the triangles seen so far, so the caller has to check for
        // cancellation itself.
        if ((tri & 0xFFFF) == 0 && cancelled(cancel, user)) break;
        const uint32_t c[3] = {idx[3 * tri], idx[3 * tri + 1], idx[3 * tri + 2]};
        if (c[0] >= v || c[1] >= v || c[2] >= v) continue;
        const Vec3 n = sm::normalize_or_z(sm::cross(sm::sub(p[c[1]], p[c[0]]), sm::sub(p[c[2]], p[c[0]])));
        for (int k = 0; k < 3; ++k) {
            const Vec3& here = p[c[k]];
            const Vec3 e1 = sm::normalize_or_z(sm::sub(p[c[(k + 1) % 3]], here));
            const Vec3 e2 = sm::normalize_or_z(sm::sub(p[c[(k + 2) % 3]], here));
            normals[c[k]] = sm::add(normals[c[k]], sm::mul(n, angle_between(e1, e2)));
        }
    }
    for (Vec3& n : normals) n = sm::normalize_or_z(n);
    scene.normals = std::move(normals);
}

void compute_node_bounds(Scene& scene) {
    const uint64_t n = vertex_count(scene);
    const Vec3* p = scene.positions.data();
    std::vector<SceneNode>& nodes = scene.nodes;
    auto one = [&](size_t j) {
        uint64_t lo, hi;
        clamp_range(nodes[j].first_vertex, nodes[j].vertex_count, n, lo, hi);
        nodes[j].bounds = range_bounds(p, lo, hi);
    };
    // Nodes are handed out by an atomic counter to as many workers as the
    // vertex work warrants (one per 16,384 vertices, at most the hardware).
    const size_t hw = std::max<size_t>(sys_hardware_threads(), 1);
    // Below 65,536 vertices the calling thread does it all. With 100,000 vertices at most 6
    // workers run, fewer if there are fewer nodes or hardware threads.
    const size_t workers = n >= 65536 ? std::min({hw, nodes.size(), size_t(n / 16384)}) : 1;
    if (workers <= 1) {
        for (size_t j = 0; j < nodes.size(); ++j) one(j);
    } else {
        struct Share {
            std::atomic<size_t> next{0};
            const decltype(one)* bound;
            size_t nodes;
        } share{{}, &one, nodes.size()};
        // The lambda captures nothing and gets everything through the context pointer. `share`
        // lives on this stack frame, so the tasks must have finished when run_pool_tasks returns.
        run_pool_tasks(uint32_t(workers), [](void* context, uint32_t) {
            Share& s = *static_cast<Share*>(context);
            // fetch_add hands every index to a single worker, so no two workers write the same
            // node's bounds.
            for (size_t j = s.next.fetch_add(1); j < s.nodes; j = s.next.fetch_add(1)) (*s.bound)(j);
        }, &share);
    }
    // This comes last because it replaces the box made from vertices for the landscape's node.
    if (has_landscape_node(scene)) nodes[scene.landscape.node].bounds = landscape_bounds(scene.landscape);
}

Bounds node_local_bounds(const Scene& scene, const SceneNode& node) {
    // Stored vertices already include placed_transform, so its inverse takes them back to the
    // node's own space before the box grows.
    const Mat4 inv = mat4_inverse(node.placed_transform);
    uint64_t lo, hi;
    clamp_range(node.first_vertex, node.vertex_count, vertex_count(scene), lo, hi);
    Bounds b;
    const Vec3* p = scene.positions.data();
    for (uint64_t i = lo; i < hi; ++i) sm::grow(b, sm::transform_point(inv, p[i]));
    return b;
}

// Gives every node what node_local_bounds computes, but splits the vertices rather than the nodes,
// so one huge node is shared among threads too.
void compute_node_local_bounds(Scene& scene) {
    const size_t node_count = scene.nodes.size();
    if (node_count == 0) return;
    const size_t n = vertex_count(scene);
    std::vector<Mat4> inv(node_count);
    for (size_t j = 0; j < node_count; ++j) inv[j] = mat4_inverse(scene.nodes[j].placed_transform);
    // One row of bounds per chunk of parallel_for's.
    const size_t max_rows = size_t(parallel_thread_count(n, std::thread::hardware_concurrency()));
    std::vector<Bounds> table(max_rows * node_count);
    std::atomic<size_t> rows{0};
    const Vec3* p = scene.positions.data();
    const std::vector<SceneNode>& nodes = scene.nodes;
    parallel_for(n, [&](uint64_t a, uint64_t e) {
        const size_t row = rows.fetch_add(1);
        if (row >= max_rows) return;  // cannot happen: one row per piece
        Bounds* out = &table[row * node_count];
        for (size_t j = 0; j < node_count; ++j) {
            const uint64_t first = nodes[j].first_vertex;
            const uint64_t lo = std::max<uint64_t>(a, first);
            // The part of the node's run inside this chunk: for chunk [1000, 2000) and a node of
            // 1000 vertices starting at 1500, it is [1500, 2000). Without overlap lo is not below
            // hi and the loop does nothing.
            const uint64_t hi = std::min<uint64_t>({uint64_t(e), first + nodes[j].vertex_count, uint64_t(n)});
            for (uint64_t i = lo; i < hi; ++i) sm::grow(out[j], sm::transform_point(inv[j], p[i]));
        }
    });
    const size_t used = std::min(rows.load(), max_rows);
    for (size_t j = 0; j < node_count; ++j) {
        Bounds b;
        // Minimum and maximum do not depend on order, so it does not matter which chunk took which
        // row; the empty boxes of chunks that missed the node are skipped by grow.
        for (size_t r = 0; r < used; ++r) sm::grow(b, table[r * node_count + j]);
        scene.nodes[j].local_bounds = b;
    }
}

void transform_bones(Scene& scene, uint32_t first, uint32_t count, const Mat4& m) {
    const Mat4 inv = mat4_inverse(m);
    const uint64_t end = std::min<uint64_t>(uint64_t(first) + count, scene.bones.size());
    for (uint64_t d = first; d < end; ++d) {
        Bone& bone = scene.bones[d];
        // The vertices move by m, so the inverse bind takes m off again first: inverse_bind * inv
        // * (m * p) equals inverse_bind * p, and the skinned position within the bone is
        // unchanged.
        bone.inverse_bind = mat4_mul(bone.inverse_bind, inv);
        const int64_t parent = bone.parent;
        // A bone whose parent is also in the range follows that parent; moving its own pose as
        // well would apply m twice.
        if (parent >= int64_t(first) && parent < int64_t(end)) continue;
        // A root of the moved part: its rest pose and animated frames move.
        transform_pose(m, bone.rest);
        for (AnimClip& clip : scene.clips) {
            const uint64_t b = clip_bone_count(scene, clip);
            if (b == 0 || d < clip.first_bone || d >= uint64_t(clip.first_bone) + b) continue;
            // Poses are stored frame by frame, b to a frame. With first_bone 10 and b = 20, bone
            // 12 has offset 2, so its pose in frame 3 is number 62.
            const uint64_t offset = d - clip.first_bone;
            const uint64_t have = clip.poses.size();
            for (uint64_t f = 0; f < clip.frame_count && f * b + offset < have; ++f)
                transform_pose(m, clip.poses.at_mut(f * b + offset));
        }
    }
}

void bake_node_transforms(Scene& scene) {
    if (!scene_has_node_transforms(scene)) return;
    const uint64_t v = vertex_count(scene);
    for (SceneNode& node : scene.nodes) {
        if (sm::is_identity(node.pending_transform)) continue;
        const Mat4 m = node.pending_transform;
        // Normals take the inverse transpose to stay perpendicular under uneven scale. When x is
        // doubled, the surface direction (1, -1, 0) becomes (2, -1, 0) and the normal (1, 1, 0)
        // becomes (0.5, 1, 0), whose dot product is still 0. transform_dir ignores the
        // translation, which the transpose moves to the bottom row.
        const Mat4 nm = mat4_transpose(mat4_inverse(m));
        uint64_t lo, hi;
        clamp_range(node.first_vertex, node.vertex_count, v, lo, hi);
        if (lo < hi) {
            Vec3* p = scene.positions.mutable_data();
            for (uint64_t i = lo; i < hi; ++i) p[i] = sm::transform_point(m, p[i]);
            // The normals may be missing or shorter than the positions, so the range is cut again
            // to their own size.
            const uint64_t nn = std::min<uint64_t>(hi, scene.normals.size());
            if (lo < nn) {
                Vec3* n = scene.normals.mutable_data();
                for (uint64_t i = lo; i < nn; ++i) n[i] = sm::normalize_or_z(sm::transform_dir(nm, n[i]));
            }
            const uint64_t tn = std::min<uint64_t>(hi, scene.tangents.size());
            if (lo < tn) {
                Vec4* t = scene.tangents.mutable_data();
                for (uint64_t i = lo; i < tn; ++i) {
                    const Vec3 d = sm::normalize_or_z(sm::transform_dir(nm, {t[i].x, t[i].y, t[i].z}));
                    t[i] = {d.x, d.y, d.z, t[i].w};
                }
            }
        }
        transform_bones(scene, node.first_bone, node.bone_count, m);
        // The new step goes on the left because it acts after the earlier placement. This keeps
        // the inverse in node_local_bounds matched to the vertices just moved.
        node.placed_transform = mat4_mul(m, node.placed_transform);
        // Back to identity, so a second call finds nothing to bake and cannot move the vertices
        // twice.
        node.pending_transform = Mat4{};
    }
    // Only the scene's box is renewed here; the nodes' `bounds` keep their old values until
    // compute_node_bounds runs.
    scene.bounds = range_bounds(scene.positions.data(), 0, v);
    scene.revision += 1;
    scene.caches.clear_validity();
}

Mat4 node_pending_for_bone(const Scene& scene, uint32_t b) {
    const int32_t n = node_of_bone(scene.nodes, b);
    return n >= 0 ? scene.nodes[size_t(n)].pending_transform : Mat4{};
}

int32_t node_of_bone(std::span<const SceneNode> nodes, uint32_t b) {
    for (size_t i = 0; i < nodes.size(); ++i)
        if (b >= nodes[i].first_bone && uint64_t(b) < uint64_t(nodes[i].first_bone) + nodes[i].bone_count)
            return int32_t(i);
    return -1;
}

int32_t carrier_node(std::span<const SceneNode> nodes, size_t node) {
    if (node >= nodes.size() || nodes[node].parent < 0) return -1;
    // A node's `parent` is a bone index, so the carrier is the node whose bone range holds that
    // bone. A node hung on one of its own bones has no carrier and yields -1.
    const int32_t n = node_of_bone(nodes, uint32_t(nodes[node].parent));
    return n >= 0 && size_t(n) != node ? n : -1;
}

float point_box_distance_sq(const Bounds& box, const Vec3& p) {
    // Each term is the gap on one axis, 0 between the two faces. For a unit box from 0 to 1 and
    // the point (3, 0.5, -2) the gaps are 2, 0 and 2, so the result is 8.
    const float dx = std::max({box.min_x - p.x, p.x - box.max_x, 0.0f});
    const float dy = std::max({box.min_y - p.y, p.y - box.max_y, 0.0f});
    const float dz = std::max({box.min_z - p.z, p.z - box.max_z, 0.0f});
    return dx * dx + dy * dy + dz * dz;
}

std::vector<Bounds> node_vertex_boxes(const Scene& scene) {
    std::vector<Bounds> boxes;
    boxes.reserve(scene.nodes.size());
    const uint64_t n = vertex_count(scene);
    for (const SceneNode& node : scene.nodes) {
        uint64_t lo, hi;
        clamp_range(node.first_vertex, node.vertex_count, n, lo, hi);
        // Nodes without vertices still push their empty box, which keeps box i belonging to node i
        // for nearest_box.
        boxes.push_back(range_bounds(scene.positions.data(), lo, hi));
    }
    return boxes;
}

int32_t nearest_box(const std::vector<Bounds>& boxes, const Vec3& point) {
    int32_t best = -1;
    float best_d = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (!boxes[i].valid()) continue;
        const float d = point_box_distance_sq(boxes[i], point);
        // Squared distances order the boxes just as distances would. On a tie, such as a point
        // inside two boxes, the lower index stays; without any valid box the result is -1.
        if (best < 0 || d < best_d) {
            best = static_cast<int32_t>(i);
            best_d = d;
        }
    }
    return best;
}

void resolve_light_nodes(Scene& scene) {
    const size_t lights = scene.lights.size();
    if (scene.light_nodes.size() > lights) scene.light_nodes.resize(lights);
    // Entries already present are kept and only lights beyond them are resolved, so a repeated
    // call with no new lights ends here.
    if (scene.light_nodes.size() == lights || scene.nodes.empty()) return;
    const size_t start = scene.light_nodes.size();
    scene.light_nodes.resize(lights, -1);
    bool any = false;
    // The boxes cost a pass over the nodes' vertices, so they are built only if some new light
    // names no node. Lights that do name one keep -1 in this list.
    for (size_t i = start; i < lights; ++i) any = any || scene.lights[i].node < 0;
    if (!any) return;
    const std::vector<Bounds> boxes = node_vertex_boxes(scene);
    for (size_t i = start; i < lights; ++i)
        if (scene.lights[i].node < 0) scene.light_nodes[i] = nearest_box(boxes, scene.lights[i].position);
}

bool select_variant(Scene& scene, int32_t v) {
    if (scene.variant_mappings.empty()) return false;
    // Any index outside the names means -1, the default materials, so asking for a bad index while
    // the default is active changes nothing and returns false.
    const int32_t b = (v == -1 || v < 0 || size_t(v) >= scene.variant_names.size()) ? -1 : v;
    if (b == scene.active_variant) return false;
    const uint64_t t = scene.triangle_materials.size();
    for (const VariantMapping& m : scene.variant_mappings) {
        const uint32_t material = variant_material(m, b);
        uint64_t lo, hi;
        clamp_range(m.first_triangle, m.triangle_count, t, lo, hi);
        if (lo >= hi) continue;
        uint32_t* out = scene.triangle_materials.mutable_data();
        // Mappings are applied in list order, so where two ranges overlap the later one decides.
        for (uint64_t i = lo; i < hi; ++i) out[i] = material;
    }
    scene.revision += 1;
    scene.caches.clear_validity();
    scene.active_variant = b;
    return true;
}

namespace {

// -1 without names, 0 with names but no mappings, else the first variant
// whose material is, for every mapping, the one `wanted` names for it.
template <typename Wanted>
int32_t first_variant_where(const Scene& scene, Wanted wanted) {
    if (scene.variant_names.empty()) return -1;
    if (scene.variant_mappings.empty()) return 0;
    for (size_t i = 0; i < scene.variant_names.size(); ++i) {
        bool all = true;
        for (const VariantMapping& m : scene.variant_mappings) {
            // The variant is rejected at its first mismatch. If several variants would give the
            // same materials, the lowest index is reported.
            if (variant_material(m, int32_t(i)) != wanted(m)) {
                all = false;
                break;
            }
        }
        if (all) return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace

int32_t default_variant_index(const Scene& scene) {
    return first_variant_where(scene, [](const VariantMapping& m) { return m.default_material; });
}

int32_t shown_variant_index(const Scene& scene) {
    // A mapping's material now is that of its first triangle, its default
    // when the range holds none.
    return first_variant_where(scene, [&scene](const VariantMapping& m) {
        if (m.triangle_count == 0 || m.first_triangle >= scene.triangle_materials.size()) return m.default_material;
        return scene.triangle_materials[m.first_triangle];
    });
}

void add_node(Scene& scene, std::string name, uint32_t first_triangle, uint32_t triangle_count,
              const Mat4& matrix) {
    // Empty ranges and nodes beyond 65,536 are dropped silently, so a caller cannot assume that
    // its node was added.
    if (triangle_count == 0 || scene.nodes.size() >= kMaxNodes) return;
    SceneNode n;
    n.name = std::move(name);
    n.first_triangle = first_triangle;
    n.triangle_count = triangle_count;
    n.local_transform = matrix;
    // The pending transform is left at identity, so the vertices are taken as already placed by
    // `matrix`. vertex_count stays unset for assign_node_vertex_ranges to fill in.
    n.placed_transform = matrix;
    scene.nodes.push_back(std::move(n));
}

void add_tail_node(Scene& scene, std::string name, uint32_t first_triangle, const Mat4& matrix) {
    const uint64_t t = triangle_count(scene);
    // Call this after appending a part's triangles: with 120 in the scene and first_triangle 100,
    // the node covers the last 20. If nothing was appended, no node is made.
    if (first_triangle >= t) return;
    add_node(scene, std::move(name), first_triangle, static_cast<uint32_t>(t - first_triangle), matrix);
}

bool material_needs_tangents(const Material& m) {
    // A negative index means no texture. Anisotropy needs tangents even without its texture, hence
    // the separate test of the strength.
    return !(m.normal_texture < 0 && m.clearcoat_normal_texture < 0 && m.anisotropy_texture < 0 &&
             m.anisotropy_strength == 0);
}

}  // namespace tarnwick
