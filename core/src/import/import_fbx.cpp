// The FBX model importer: reads the document, converts its materials, then
// flattens every mesh instance into world space on worker threads, and adds
// the lights, the skeleton with its skin influences and one baked clip per
// animation stack. Geometry is in metres, right-handed and Y-up.
//
// The workers write straight into the scene's arrays, sized before they
// start: each instance's triangles have their place there (their count is
// known from the document), and so do its first vertices, as many as the
// mesh has control points; vertices past those wait beside it. Instances
// are then taken in order (so the result does not depend on timing): their
// indices are moved by the vertices before them, and where an instance made
// more or fewer vertices than its place holds, the vertices are moved up or
// down to follow one another. Each vertex and index is written once, where
// it stays in the common case, so the geometry's pages are touched once
// rather than once in a worker's arrays and again in the scene's.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>
#include "tarnwick/base/log.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/base/thread_pool.h"
#include "tarnwick/import/fbx/fbx_import.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/texture/texture_load.h"

namespace tarnwick {
namespace {

constexpr uint64_t kMiB = 1048576;
// Corners an instance converts between two calls of the cancel callback. The check sits between
// faces, so one large face can run past the mark before the next call.
constexpr uint64_t poll_indices = 65536;
// Vertices the merger adds between two checks of the running total against the budget, so a model
// that splits into far more vertices than it has control points is refused part way and not at the
// end.
constexpr uint64_t merge_check_step = 65536;
// A chain of emitted variants of one logical vertex longer than this is
// looked up through a hash instead.
constexpr uint32_t long_chain = 16;

struct FbxInstance {
    uint32_t mesh = 0;
    uint32_t node = 0;
    uint64_t corners = 0;
};

// Where an instance's geometry goes in the scene: its triangles from
// first_corner / 3, its first `room` vertices from first_vertex (both
// counted from the start of the scene's arrays).
struct InstanceRange {
    // Divisible by 3, because each instance's corner count is its mesh's triangle count times 3;
    // the division by 3 for the material array relies on this.
    uint64_t first_corner = 0;
    uint64_t first_vertex = 0;
    // The mesh's control point count, which is a guess at the vertices to come. A cube with 8
    // control points, one normal per face and no uvs makes 24 vertices: 8 go into the room and 16
    // into the overflow.
    uint64_t room = 0;
};

// The scene's arrays, sized before the workers start.
struct SceneArrays {
    // These pointers are taken once and used by all converting threads, so the arrays must keep
    // their size until those threads are done; close_up resizes them only after the merge. `skin`
    // stays null in a scene without bones.
    Vec3* positions = nullptr;
    Vec3* normals = nullptr;
    Vec2* uvs = nullptr;
    SkinInfluence* skin = nullptr;
    uint32_t* indices = nullptr;
    uint32_t* triangle_materials = nullptr;
};

// The vertices of an instance past its room in the scene.
struct Overflow {
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    std::vector<SkinInfluence> skin;

    // Counts capacity and not size: reset() empties the vectors but keeps their buffers, and the
    // merger uses this number to decide whether a slot's buffers are worth keeping.
    uint64_t held_bytes() const {
        return positions.capacity() * sizeof(Vec3) + normals.capacity() * sizeof(Vec3) + uvs.capacity() * sizeof(Vec2) +
               skin.capacity() * sizeof(SkinInfluence);
    }
};

// A slot belongs to the thread converting into it while state is 1 and to the merger while state
// is 2. State, instance and estimate change under the pipeline's mutex; the rest is written
// without it, which works because state 1 keeps other threads away.
struct FbxSlot {
    Overflow overflow;
    uint64_t vertices = 0;  // made for the instance, in its room and past it
    uint64_t corners = 0;   // written for the instance
    // out_of_memory is also set for an exception of another kind thrown while converting, and when
    // an instance's corner count differs from the document's. Whichever flag is set ends the whole
    // import.
    bool over_ceiling = false, cancelled = false, out_of_memory = false;
    uint64_t instance = 0, estimate = 0;
    int state = 0;  // 0 free, 1 converting, 2 ready

    // Leaves instance, estimate and state alone, since the pipeline sets those before the
    // conversion starts and still needs them after it.
    void reset() {
        overflow.positions.clear(), overflow.normals.clear(), overflow.uvs.clear(), overflow.skin.clear();
        vertices = corners = 0;
        over_ceiling = cancelled = out_of_memory = false;
    }
    // Gives the buffers back, which clear() would not. It also zeroes estimate and state, so the
    // estimate has to be taken out of in_flight first.
    void release() {
        *this = FbxSlot{};
    }
    uint64_t held_bytes() const { return overflow.held_bytes(); }
};

// Shared read-only by the converting threads. The cancel callback is called from those threads,
// several at a time, so it has to bear concurrent calls.
struct ConvertParams {
    const fbx::Document* doc = nullptr;
    const FbxSkeleton* skeleton = nullptr;
    bool skinned = false;
    uint32_t default_material = 0;
    // Limits one instance alone. The sum over the instances is held against the budget by the
    // merger.
    uint64_t vertex_ceiling = 0;
    CancelCheck cancel = nullptr;
    void* user = nullptr;
};

// The bits that decide whether two corners of one logical vertex share a
// vertex; -0 is made +0 so the hash agrees with ==.
struct VariantKey {
    // The control point is part of the key, so one map serves all long chains of an instance.
    uint32_t lv;
    // Words 0 to 2 hold the normal, 3 and 4 the uv, 5 and 6 the four bones packed two to a word, 7
    // to 10 the weights. The last three are unused but must be zeroed, because the comparison
    // covers all 14.
    uint32_t bits[14];
    bool operator==(const VariantKey& o) const {
        return lv == o.lv && std::memcmp(bits, o.bits, sizeof(bits)) == 0;
    }
};
struct VariantHash {
    // Mixes one 32-bit word per step. Two keys with the same hash cost only time, as operator==
    // decides.
    size_t operator()(const VariantKey& k) const {
        uint64_t h = 1469598103934665603ull ^ k.lv;
        for (uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
        return size_t(h);
    }
};

uint32_t float_bits(float f) { return f == 0 ? 0u : std::bit_cast<uint32_t>(f); }

// Compares position by position, so the same bones listed in another order count as a different
// influence and give a separate vertex.
bool same_influence(const SkinInfluence& a, const SkinInfluence& b) {
    for (int k = 0; k < 4; ++k)
        if (a.bones[k] != b.bones[k] || !(a.weights[k] == b.weights[k])) return false;
    return true;
}

// Turns one instance into world-space vertices and triangles inside its own range, which overlaps
// no other, so it takes no lock. Indices are counted from the instance's first vertex;
// take_instance adds the offset later. Corners of one control point share a vertex when normal, uv
// and influence are equal. The counts in the slot are set only at the end, so after an early
// return they are still 0 and one of the flags tells why.
void convert_instance(const FbxInstance& inst, const InstanceRange& range, const SceneArrays& out,
                      const ConvertParams& p, FbxSlot& slot) {
    const fbx::Mesh& mesh = p.doc->meshes[inst.mesh];
    const fbx::Node& node = p.doc->nodes[inst.node];
    const size_t vertex_count = mesh.vertex_count;
    Vec3* const positions = out.positions + range.first_vertex;
    Vec3* const normals = out.normals + range.first_vertex;
    Vec2* const uvs = out.uvs + range.first_vertex;
    SkinInfluence* const skins = p.skinned ? out.skin + range.first_vertex : nullptr;
    uint32_t* const indices = out.indices + range.first_corner;
    uint32_t* const triangle_materials = out.triangle_materials + range.first_corner / 3;
    const uint64_t room = range.room;
    Overflow& overflow = slot.overflow;
    // Earlier vertices may lie in the scene or in the overflow, and the search for an equal one
    // must read both. With a room of 8, vertex 5 is normals[5] and vertex 10 is
    // overflow.normals[2].
    auto normal_of = [&](uint64_t v) -> const Vec3& { return v < room ? normals[v] : overflow.normals[v - room]; };
    auto uv_of = [&](uint64_t v) -> const Vec2& { return v < room ? uvs[v] : overflow.uvs[v - room]; };
    auto skin_of = [&](uint64_t v) -> const SkinInfluence& { return v < room ? skins[v] : overflow.skin[v - room]; };
    // head and next form one linked list per control point, newest vertex first, with -1 as the
    // end. If control point 5 has made vertices 2 and then 9, head[5] is 9, next[9] is 2 and
    // next[2] is -1.
    std::vector<int32_t> head(vertex_count, -1);
    std::vector<uint32_t> chain_length(vertex_count, 0);
    // Has one entry per vertex made, so its size equals `made`.
    std::vector<int32_t> next;
    next.reserve(std::min<size_t>(vertex_count, size_t(p.vertex_ceiling)));
    std::unordered_map<VariantKey, uint32_t, VariantHash> long_chains;
    std::vector<uint32_t> tri;
    tri.reserve(size_t(mesh.max_face_triangles) * 3);
    // What each corner of the face at hand takes, read from the file's
    // numbers once per corner rather than once per triangle that uses it.
    struct Corner {
        uint32_t vertex;
        Vec3 normal;
        Vec2 uv;
        SkinInfluence influence;
    };
    std::vector<Corner> face_corners;
    // A polygon cut into t triangles has t + 2 corners: a quad gives 2 triangles from 4 corners.
    face_corners.reserve(size_t(mesh.max_face_triangles) + 2);

    // In a scene with bones each vertex needs an influence. A mesh without a skin follows the bone
    // found for its node with full weight; if there is none, the influence keeps its default. Of a
    // mesh's skins only the first is used.
    SkinInfluence rigid;
    const fbx::Skin* skin = nullptr;
    if (p.skinned) {
        if (!mesh.skins.empty()) {
            skin = &p.doc->skins[mesh.skins[0]];
        } else {
            const int32_t b = fbx_bone_of_node(*p.skeleton, *p.doc, inst.node);
            if (b >= 0) {
                rigid.bones[0] = uint16_t(b);
                rigid.weights[0] = 1;
            }
        }
    }
    const fbx::Affine& m = node.geometry_to_world;
    // Normals go through the inverse transpose of the linear part and are
    // made unit length again: the file's unit (centimetres give a scale of
    // 0.01) and non-uniform scales would otherwise shorten and bend them.
    const fbx::Affine inverse = fbx::affine_invert(m);
    // The matrix is stored column by column, so taking the dot product with q[0..2], q[3..5] and
    // q[6..8] multiplies by the transpose. With a scale of 2 along x, the normal (0.6, 0.8, 0)
    // becomes (0.3, 0.8, 0) and, at unit length, about (0.351, 0.936, 0).
    auto world_normal = [&](const fbx::Vec3d& d) {
        const double* q = inverse.m;
        const double x = q[0] * d.x + q[1] * d.y + q[2] * d.z, y = q[3] * d.x + q[4] * d.y + q[5] * d.z,
                     z = q[6] * d.x + q[7] * d.y + q[8] * d.z;
        const double len = std::sqrt(x * x + y * y + z * z);
        // A zero normal, or one spoilt by a matrix that cannot be inverted, has no direction to
        // normalise. The test is written as a negation so that a NaN length lands here too.
        if (!(len > 1e-12) || !std::isfinite(len)) return fbx::Vec3d{0, 0, 1};
        return fbx::Vec3d{x / len, y / len, z / len};
    };
    const bool has_normals = mesh.has_normals();
    const bool has_uvs = mesh.has_uvs();
    uint64_t corners = 0, made = 0, poll_mark = 0;
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        // poll_mark starts at 0, so even the smallest instance asks once before its first face.
        if (corners >= poll_mark) {
            if (p.cancel && p.cancel(p.user)) {
                slot.cancelled = true;
                return;
            }
            poll_mark = corners + poll_indices;
        }
        const uint32_t n = fbx::triangulate_face(mesh, mesh.faces[f], tri);
        // A face that gives no triangle adds no corner, vertex or material entry.
        if (n == 0) continue;
        // The instance's triangle count is the document's, which counts what
        // triangulate_face cuts; this only keeps the writes inside the range.
        if (corners + uint64_t(n) * 3 > inst.corners) {
            slot.out_of_memory = true;
            return;
        }
        uint32_t material = p.default_material;
        // The material is found in two steps: the face names an entry in the node's list, and that
        // entry names a document material, which has the same index in the scene. Two instances of
        // one mesh can therefore look different. A missing entry or a negative number at either
        // step leaves the default material.
        const int32_t fm = f < mesh.face_material.size() ? mesh.face_material[f] : -1;
        if (fm >= 0 && size_t(fm) < node.materials.size() && node.materials[fm] >= 0) material = uint32_t(node.materials[fm]);
        const fbx::Face& face = mesh.faces[f];
        face_corners.clear();
        for (uint32_t c = face.first; c < face.first + face.count; ++c) {
            Corner& corner = face_corners.emplace_back();
            const uint32_t lv = mesh.vertex_of(c);
            corner.vertex = lv;
            // Stands in when the mesh has no normals. It is in the mesh's own space and is turned
            // with the instance like a normal from the file.
            fbx::Vec3d nn{0, 1, 0};
            if (has_normals) {
                const fbx::Vec3f file_normal = mesh.normal(c, uint32_t(f), lv);
                nn = {file_normal.x, file_normal.y, file_normal.z};
            }
            const fbx::Vec3d wn = world_normal(nn);
            corner.normal = {fbx::to_float(wn.x), fbx::to_float(wn.y), fbx::to_float(wn.z)};
            corner.uv = {0, 0};
            if (has_uvs) {
                const fbx::Vec2f t = mesh.uv(c, uint32_t(f), lv);
                // The v axis is turned over: 0.25 in the file becomes 0.75.
                corner.uv = {t.x, 1.0f - t.y};
            }
            corner.influence = {};
            if (p.skinned) corner.influence = skin ? fbx_skin_influence(*skin, *p.skeleton, lv) : rigid;
        }
        for (uint32_t ix : tri) {
            // Triangle entries are corner numbers counted over the whole mesh, while face_corners
            // starts at this face's first corner. In a face whose first corner is 40, entry 42 is
            // face_corners[2].
            const Corner& corner = face_corners[ix - face.first];
            const uint32_t lv = corner.vertex;
            const Vec3& normal = corner.normal;
            const Vec2& uv = corner.uv;
            const SkinInfluence& influence = corner.influence;
            // Exact comparison on the converted floats, with no tolerance: corners that differ in
            // the last bit stay separate vertices.
            auto matches = [&](uint32_t v) {
                const Vec3& a = normal_of(v);
                const Vec2& t = uv_of(v);
                return a.x == normal.x && a.y == normal.y && a.z == normal.z && t.x == uv.x && t.y == uv.y &&
                       (!p.skinned || same_influence(skin_of(v), influence));
            };
            int32_t found = -1;
            VariantKey key;
            // Up to 16 variants are searched through the list, more than that through the hash. At
            // exactly 16 the list is still searched, but the key is built as well: if nothing
            // matches, this corner becomes the 17th variant and goes into the hash below under
            // that key.
            const bool hashed = chain_length[lv] > long_chain;
            if (hashed || chain_length[lv] == long_chain) {
                key.lv = lv;
                const float fl[6] = {normal.x, normal.y, normal.z, uv.x, uv.y, 0};
                for (int k = 0; k < 5; ++k) key.bits[k] = float_bits(fl[k]);
                key.bits[5] = uint32_t(influence.bones[0]) | uint32_t(influence.bones[1]) << 16;
                key.bits[6] = uint32_t(influence.bones[2]) | uint32_t(influence.bones[3]) << 16;
                for (int k = 0; k < 4; ++k) key.bits[7 + k] = float_bits(influence.weights[k]);
                key.bits[11] = key.bits[12] = key.bits[13] = 0;
            }
            if (hashed) {
                auto it = long_chains.find(key);
                // The stored vertex is compared again by value, so the hash and the list accept a
                // match by the same test.
                if (it != long_chains.end() && matches(it->second)) found = int32_t(it->second);
            } else {
                for (int32_t v = head[lv]; v >= 0; v = next[v])
                    if (matches(uint32_t(v))) {
                        found = v;
                        break;
                    }
            }
            if (found < 0) {
                // Checked before anything is written, so no instance makes more vertices than the
                // ceiling. The ceilings decode_fbx sets are well inside int32_t, which the list
                // links and `found` rely on.
                if (made >= p.vertex_ceiling) {
                    slot.over_ceiling = true;
                    return;
                }
                found = int32_t(made);
                // Only a new vertex needs its position in world space.
                const fbx::Vec3d wp = fbx::transform_position(m, mesh.position(lv));
                const Vec3 position{fbx::to_float(wp.x), fbx::to_float(wp.y), fbx::to_float(wp.z)};
                // Vertices are made in rising order, so the first `room` of them fill the scene's
                // range and the overflow starts with vertex number `room`. The accessors above
                // depend on this.
                if (made < room) {
                    positions[made] = position;
                    normals[made] = normal;
                    uvs[made] = uv;
                    if (p.skinned) skins[made] = influence;
                } else {
                    overflow.positions.push_back(position);
                    overflow.normals.push_back(normal);
                    overflow.uvs.push_back(uv);
                    if (p.skinned) overflow.skin.push_back(influence);
                }
                ++made;
                // The old head must be stored before head is replaced; the other way round the new
                // vertex would link to itself and a walk along the list would never end.
                next.push_back(head[lv]);
                head[lv] = found;
                ++chain_length[lv];
                if (chain_length[lv] == long_chain + 1) {
                    // The chain became long: every variant so far goes into
                    // the hash, the newest under the key just built.
                    for (int32_t v = next[found]; v >= 0; v = next[v]) {
                        VariantKey k;
                        k.lv = lv;
                        const Vec3& a = normal_of(uint64_t(v));
                        const Vec2& t = uv_of(uint64_t(v));
                        const SkinInfluence s = p.skinned ? skin_of(uint64_t(v)) : SkinInfluence{};
                        const float fl[5] = {a.x, a.y, a.z, t.x, t.y};
                        for (int q = 0; q < 5; ++q) k.bits[q] = float_bits(fl[q]);
                        k.bits[5] = uint32_t(s.bones[0]) | uint32_t(s.bones[1]) << 16;
                        k.bits[6] = uint32_t(s.bones[2]) | uint32_t(s.bones[3]) << 16;
                        for (int q = 0; q < 4; ++q) k.bits[7 + q] = float_bits(s.weights[q]);
                        k.bits[11] = k.bits[12] = k.bits[13] = 0;
                        long_chains.emplace(k, uint32_t(v));
                    }
                    long_chains.emplace(key, uint32_t(found));
                } else if (chain_length[lv] > long_chain + 1) {
                    // Once a chain is long its list is no longer searched, so each further variant
                    // has to enter the hash to be found again.
                    long_chains.emplace(key, uint32_t(found));
                }
            }
            indices[corners++] = uint32_t(found);
        }
        // corners has already moved past this face. If it is now 12 and the face gave 2 triangles,
        // entries 2 and 3 are filled.
        std::fill_n(triangle_materials + (corners / 3 - n), n, material);
    }
    // Fewer corners than the document counted would leave the end of the instance's range
    // unwritten, so that is a failure as well.
    if (corners != inst.corners) slot.out_of_memory = true;
    slot.vertices = made;
    slot.corners = corners;
}

struct PipelineParams {
    const std::vector<FbxInstance>* instances = nullptr;
    ConvertParams convert;
    uint64_t in_flight_budget = 0;
    // Multiplied by an instance's corner count to estimate its memory: 30000 corners at 38 bytes
    // count as 1140000 bytes. It steers how much is converted at once and sizes no buffer.
    uint64_t bytes_per_corner = 38;
    uint32_t workers = 1;
    MeshBudget* budget = nullptr;
    uint64_t triangle_estimate = 0;
    // For each document node, the index of the first scene node made from it, or -1. Filled during
    // the merge and read afterwards for the lights.
    std::vector<int32_t>* node_map = nullptr;
    Scene* scene = nullptr;
};

// A refusal by the budget is not among these: it comes as text in PipelineResult while the outcome
// stays completed, so a caller has to test both.
enum class Outcome { completed = 0, cancelled = 1, over_ceiling = 2, out_of_memory = 3 };

// The instance's triangles now follow the vertices before it (`base`), and
// its node names them.
void take_instance(const PipelineParams& p, const InstanceRange& range, const SceneArrays& out, const FbxSlot& slot,
                   uint64_t base, uint64_t i) {
    Scene& scene = *p.scene;
    const fbx::Document& doc = *p.convert.doc;
    const FbxInstance& inst = (*p.instances)[size_t(i)];
    uint32_t* const indices = out.indices + range.first_corner;
    // With 100 vertices before this instance, its local index 3 becomes 103. Workers may be
    // converting other instances meanwhile; only this instance's own range is touched.
    for (uint64_t k = 0; k < slot.corners; ++k) indices[k] += uint32_t(base);
    const fbx::Node& node = doc.nodes[inst.node];
    const fbx::Mesh& mesh = doc.meshes[inst.mesh];
    // The instance's position in the merge gives the last fallback: the third instance is called
    // "Part 3".
    std::string name = !node.name.empty() ? node.name : !mesh.name.empty() ? mesh.name : fmt::format("Part {}", i + 1);
    Mat4 placement;
    const double* g = node.geometry_to_world.m;
    // Copies a 3-by-4 matrix, stored by columns, into a 4-by-4 one: the translation g[9..11] lands
    // in m[12..14], and the bottom row keeps Mat4's default. convert_instance has already applied
    // this matrix to the positions.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) placement.m[4 * c + r] = fbx::to_float(g[3 * c + r]);
    const size_t nodes_before = scene.nodes.size();
    add_node(scene, std::move(name), uint32_t(range.first_corner / 3), uint32_t(slot.corners / 3), placement);
    // The size is compared because add_node is not relied on to add a node for each call. When a
    // document node carries several meshes, the first scene node stays its entry.
    if (scene.nodes.size() > nodes_before) {
        int32_t& entry = (*p.node_map)[inst.node];
        if (entry == -1) entry = int32_t(nodes_before);
    }
}

// What each instance made, in instance order: its vertex count and the
// vertices past its room.
struct Made {
    uint64_t vertices = 0;
    // Taken out of the slot, because the slot is used again for a later instance while these
    // vertices wait until all counts are known.
    Overflow overflow;
};

// Moves every instance's vertices from its room to their place after the
// vertices of the instances before it, and appends what waited beside it.
// Instances that move down are moved first, from the front, then those that
// move up, from the back: neither overwrites vertices not yet moved.
template <typename T>
void close_up(std::vector<T>& v, const std::vector<InstanceRange>& ranges, const std::vector<Made>& made,
              const std::vector<uint64_t>& place, uint64_t total, std::vector<T> Overflow::*extra) {
    // Grown before the moves but trimmed only after them: while vertices are still at their old
    // places, the array has to reach to the end of both layouts.
    if (total > v.size()) v.resize(size_t(total));
    // The part that lies in the scene. With a room of 8, 10 vertices made give 8 to move and 2 to
    // append; 6 made give 6 to move.
    auto kept = [&](size_t i) { return size_t(std::min(made[i].vertices, ranges[i].room)); };
    for (size_t i = 0; i < ranges.size(); ++i)
        if (place[i] < ranges[i].first_vertex) {
            const auto from = v.begin() + ptrdiff_t(ranges[i].first_vertex);
            // The target lies before the source and may overlap it, so the copy has to run front
            // to back.
            std::copy(from, from + ptrdiff_t(kept(i)), v.begin() + ptrdiff_t(place[i]));
        }
    for (size_t i = ranges.size(); i-- > 0;)
        if (place[i] > ranges[i].first_vertex) {
            const auto from = v.begin() + ptrdiff_t(ranges[i].first_vertex);
            // Here the target lies after the source, so the copy runs back to front;
            // std::copy_backward takes the end of the target, not its start.
            std::copy_backward(from, from + ptrdiff_t(kept(i)), v.begin() + ptrdiff_t(place[i] + kept(i)));
        }
    // Comes last because the overflow may land where another instance's vertices were. With rooms
    // of 4, 4 and 4 and 6, 1 and 4 vertices made, the places are 0, 6 and 7. Instance 2 moves from
    // 8 to 7, instance 1 from 4 to 6, and only then may the two extra vertices of instance 0 go to
    // 4 and 5.
    for (size_t i = 0; i < ranges.size(); ++i) {
        const std::vector<T>& rest = made[i].overflow.*extra;
        std::copy(rest.begin(), rest.end(), v.begin() + ptrdiff_t(place[i] + ranges[i].room));
    }
    v.resize(size_t(total));
}

struct PipelineResult {
    Outcome outcome = Outcome::completed;
    std::string refusal;
};

// Lays out the ranges, sizes the arrays, converts and merges, then closes the gaps. After a
// failure or a refusal the scene is left partly filled, and decode_fbx drops it.
PipelineResult build_fbx_geometry(const PipelineParams& p) {
    PipelineResult result;
    const std::vector<FbxInstance>& instances = *p.instances;
    const uint64_t count = instances.size();
    const bool skinned = p.convert.skinned;
    Scene& scene = *p.scene;
    std::vector<InstanceRange> ranges(static_cast<size_t>(count));
    std::vector<Made> made(static_cast<size_t>(count));
    uint64_t corners = 0, room = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        // Running sums. Two instances of a cube with 8 control points and 12 triangles get the
        // first corners 0 and 36, the first vertices 0 and 8, and a room of 8 each.
        ranges[i] = {corners, room, p.convert.doc->meshes[instances[i].mesh].vertex_count};
        corners += instances[i].corners;
        room += ranges[i].room;
    }
    auto sized = [](auto& array, uint64_t n) {
        auto& v = array.write();
        v.resize(size_t(n));
        return v.data();
    };
    SceneArrays out;
    try {
        out.positions = sized(scene.positions, room);
        out.normals = sized(scene.normals, room);
        out.uvs = sized(scene.uvs, room);
        if (skinned) out.skin = sized(scene.skin, room);
        out.indices = sized(scene.indices, corners);
        out.triangle_materials = sized(scene.triangle_materials, corners / 3);
    } catch (...) {
        result.outcome = Outcome::out_of_memory;
        return result;
    }
    std::mutex mutex;
    std::condition_variable workers_cv, merge_cv;
    // Several slots per worker let finished instances queue up behind a slow earlier one. The
    // vector must not be resized later, since threads hold pointers into it.
    std::vector<FbxSlot> slots(size_t(16) * std::max<uint32_t>(p.workers, 1));
    // next_claim, in_flight and stop are guarded by the mutex, like the slots' states.
    uint64_t next_claim = 0, in_flight = 0;
    bool stop = false;
    auto estimate_of = [&](uint64_t i) { return instances[size_t(i)].corners * p.bytes_per_corner; };
    auto convert_into = [&](FbxSlot& slot, uint64_t i) {
        slot.reset();
        try {
            convert_instance(instances[size_t(i)], ranges[size_t(i)], out, p.convert, slot);
        } catch (...) {
            // An exception is turned into a flag. The slot still becomes ready this way, so the
            // merger waiting for this instance wakes up and sees the failure.
            slot.reset();
            slot.out_of_memory = true;
        }
    };
    auto worker = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            if (stop || next_claim >= count) return;
            FbxSlot* free_slot = nullptr;
            for (FbxSlot& s : slots)
                if (s.state == 0) {
                    free_slot = &s;
                    break;
                }
            const uint64_t estimate = estimate_of(next_claim);
            // in_flight being 0 lets through an instance larger than the whole budget, which would
            // otherwise wait forever. With a budget of 16 MiB, one of 1000000 corners (38000000
            // bytes) is converted, but on its own.
            if (!free_slot || (in_flight != 0 && in_flight + estimate > p.in_flight_budget)) {
                workers_cv.wait(lock);
                continue;
            }
            // Instances are claimed in rising order, so all those below next_claim are taken. The
            // merger relies on this to know whether instance i still needs a thread.
            const uint64_t i = next_claim++;
            free_slot->instance = i;
            free_slot->estimate = estimate;
            free_slot->state = 1;
            in_flight += estimate;
            lock.unlock();
            convert_into(*free_slot, i);
            lock.lock();
            // Set under the lock after the conversion, so a merger that sees state 2 also sees all
            // that was written into the slot and the scene.
            free_slot->state = 2;
            merge_cv.notify_all();
            // No further instances are claimed, but this slot stays ready, so the merger reaches
            // it in its turn after the instances before it and reports its failure.
            if (free_slot->cancelled || free_slot->over_ceiling || free_slot->out_of_memory) {
                stop = true;
                workers_cv.notify_all();
                return;
            }
        }
    };
    // The running total is also the base for the next instance's indices.
    uint64_t vertices = 0, check_mark = merge_check_step;
    // Stays false when each instance made exactly as many vertices as it has room. Then the arrays
    // are already in their final form and close_up is skipped.
    bool moved = false;
    std::vector<uint64_t> place(static_cast<size_t>(count));
    // Instances are merged in order on the calling thread while the workers
    // convert the ones after; the merger converts an instance itself when no
    // worker has taken it, so it never waits on workers that are not coming.
    auto merge = [&](bool single) {
        try {
            for (uint64_t i = 0; i < count; ++i) {
                FbxSlot* slot = nullptr;
                if (single) {
                    slot = &slots[0];
                    convert_into(*slot, i);
                } else {
                    std::unique_lock lock(mutex);
                    for (;;) {
                        // A free slot keeps the number of its last instance, so the state has to
                        // be tested as well.
                        for (FbxSlot& s : slots)
                            if (s.state == 2 && s.instance == i) slot = &s;
                        if (slot) break;
                        if (next_claim == i) {
                            // No worker has taken it (they may not have begun):
                            // every instance before it is merged, so every slot
                            // is free and nothing is in flight.
                            slot = &slots[0];
                            next_claim = i + 1;
                            // Marks the slot as taken before the lock is opened, or a worker could
                            // pick it while the merger is converting into it.
                            slot->state = 1;
                            lock.unlock();
                            convert_into(*slot, i);
                            lock.lock();
                            slot->instance = i;
                            // This conversion was never added to in_flight, so nothing may be
                            // subtracted for it below.
                            slot->estimate = 0;
                            slot->state = 2;
                            break;
                        }
                        merge_cv.wait(lock);
                    }
                }
                if (slot->cancelled) result.outcome = Outcome::cancelled;
                else if (slot->over_ceiling) result.outcome = Outcome::over_ceiling;
                else if (slot->out_of_memory) result.outcome = Outcome::out_of_memory;
                if (result.outcome == Outcome::completed) {
                    take_instance(p, ranges[size_t(i)], out, *slot, vertices, i);
                    place[size_t(i)] = vertices;
                    made[size_t(i)].vertices = slot->vertices;
                    if (slot->vertices > ranges[size_t(i)].room) made[size_t(i)].overflow = std::move(slot->overflow);
                    moved = moved || vertices != ranges[size_t(i)].first_vertex || slot->vertices != ranges[size_t(i)].room;
                    vertices += slot->vertices;
                    if (vertices >= check_mark) {
                        // An empty text means the budget accepts the total so far; any other text
                        // ends the merge.
                        result.refusal = p.budget->check_geometry_at_least(vertices, p.triangle_estimate);
                        check_mark = vertices + merge_check_step;
                    }
                }
                const bool ending = result.outcome != Outcome::completed || !result.refusal.empty();
                if (!single) {
                    std::lock_guard lock(mutex);
                    // Done before release(), which would zero the estimate and leave in_flight too
                    // high.
                    in_flight -= slot->estimate;
                    slot->estimate = 0;
                    // Small buffers are kept for the next instance, large ones given back, so that
                    // idle slots together stay within the budget. With 4 workers the budget is 64
                    // MiB over 64 slots, or 1 MiB each.
                    if (slot->held_bytes() > p.in_flight_budget / slots.size()) slot->release();
                    slot->state = 0;
                    if (ending) stop = true;
                    workers_cv.notify_all();
                } else if (slot->held_bytes() > p.in_flight_budget / slots.size()) {
                    slot->release();
                }
                if (ending) break;
            }
        } catch (...) {
            result.outcome = Outcome::out_of_memory;
        }
        {
            // Reached on success, failure and exception alike. Without it, workers asleep on
            // workers_cv would not learn that no slot will be freed again.
            std::lock_guard lock(mutex);
            stop = true;
            workers_cv.notify_all();
        }
    };
    if (p.workers == 0 || count == 0) {
        merge(true);
    } else {
        struct Tasks {
            decltype(merge)* merging;
            decltype(worker)* converting;
        } tasks{&merge, &worker};
        // Task 0 merges and the others convert, hence one task more than there are workers. The
        // lambda captures nothing and gets both closures through the context pointer.
        run_pool_tasks(p.workers + 1, [](void* context, uint32_t i) {
            const Tasks& t = *static_cast<const Tasks*>(context);
            if (i == 0) (*t.merging)(false);
            else (*t.converting)();
        }, &tasks);
    }
    if (result.outcome != Outcome::completed || !result.refusal.empty() || !moved) return result;
    try {
        // The arrays are moved with the same places and counts, so a vertex keeps one number
        // across all of them. The indices already use these numbers and are not touched.
        close_up(scene.positions.write(), ranges, made, place, vertices, &Overflow::positions);
        close_up(scene.normals.write(), ranges, made, place, vertices, &Overflow::normals);
        close_up(scene.uvs.write(), ranges, made, place, vertices, &Overflow::uvs);
        if (skinned) close_up(scene.skin.write(), ranges, made, place, vertices, &Overflow::skin);
    } catch (...) {
        result.outcome = Outcome::out_of_memory;
    }
    return result;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Makes a name from the file fit to print in a message. The limit counts bytes of the input and is
// applied first, so a character cut in two there comes out escaped, and the result can be longer
// than the limit, as an escaped byte takes four characters.
std::string fbx_shown_name(std::string_view name, size_t limit) {
    if (name.size() > limit) name = name.substr(0, limit);
    std::string out;
    static const char hex[] = "0123456789abcdef";
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    };
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            // The backslash is escaped too, so a name that contains the text \x07 cannot be
            // confused with one that contains the byte 0x07.
            if (c < 0x20 || c == 0x7F || c == '\\') escape(c);
            else out.push_back(char(c));
            ++i;
            continue;
        }
        // A whole, shortest-form UTF-8 sequence is kept; any other byte is escaped.
        size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        bool ok = len != 0 && i + len <= name.size();
        for (size_t k = 1; ok && k < len; ++k) ok = is_continuation(static_cast<unsigned char>(name[i + k]));
        if (ok && len == 3) {
            const unsigned char d = static_cast<unsigned char>(name[i + 1]);
            // After 0xE0 a second byte below 0xA0 would be a longer form of a shorter sequence;
            // after 0xED one from 0xA0 up would be a surrogate.
            ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
        }
        if (ok && len == 4) {
            const unsigned char d = static_cast<unsigned char>(name[i + 1]);
            // After 0xF0 a second byte below 0x90 is again an overlong form; after 0xF4 one from
            // 0x90 up would lie beyond U+10FFFF.
            ok = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
        }
        if (ok) {
            out.append(name.substr(i, len));
            i += len;
        } else {
            escape(c);
            ++i;
        }
    }
    return out;
}

bool fbx_creator_is_own(std::string_view creator) { return creator.starts_with("Tarnwick"); }

namespace {

Result<Scene> fail(std::string text) { return Result<Scene>::failure(std::move(text)); }

// The order of steps matters: the budget is asked before arrays are sized from the file's counts,
// materials and skeleton come before the geometry that refers to them, and the lights come after
// it because they need node_map. On failure the partly built scene is discarded.
Result<Scene> decode_fbx(std::span<const uint8_t> bytes, std::string_view folder, MeshBudget& budget,
                         CancelCheck cancel, void* user) {
    if (cancel && cancel(user)) return fail("fbx: cancelled");
    const bool viewer = budget.viewer_mode();
    // The reader may hold a multiple of the file size, bounded by what the
    // decode mode may use: a thumbnail takes far less than the viewer.
    const uint64_t size = bytes.size();
    const uint64_t factor = viewer ? 32 : 16;
    const uint64_t mode_cap = viewer ? std::max<uint64_t>(budget.working_limit(), 256 * kMiB) : 192 * kMiB;
    fbx::ReadOptions options;
    // Outside the viewer, a file of 100 KiB would get 1600 KiB and is raised to 16 MiB, while one
    // of 20 MiB would get 320 MiB and is held to 192 MiB. The comparison with UINT64_MAX / factor
    // keeps the product from wrapping.
    options.memory_limit = std::min(std::max(size > UINT64_MAX / factor ? UINT64_MAX : size * factor, 16 * kMiB), mode_cap);
    options.cancel = cancel;
    options.user = user;
    fbx::Document doc;
    // The meshes read their numbers from the file's bytes, which outlive the
    // document.
    const fbx::LoadResult loaded = fbx::load_document(bytes, options, doc, fbx::PlainArrays::view);
    switch (loaded.status) {
        case fbx::ReadStatus::ok: break;
        case fbx::ReadStatus::cancelled: return fail("fbx: cancelled");
        case fbx::ReadStatus::memory_limit:
            return fail(fmt::format("fbx: the file declares far more data than its {} bytes can hold", size));
        case fbx::ReadStatus::bad_format: return fail("fbx: " + loaded.message);
    }
    // A file with animation and no mesh goes on; the pipeline then runs with no instances.
    if (doc.meshes.empty() && doc.stacks.empty()) return fail("fbx: file has no mesh and no animation");

    // V counts control points per instance and is only an estimate, since corners with different
    // normals or uvs split them. C is exact: two instances of a cube with 12 triangles give 72.
    uint64_t V = 0, C = 0;
    for (const fbx::Mesh& m : doc.meshes) {
        V += uint64_t(m.instances.size()) * m.vertex_count;
        C += uint64_t(m.instances.size()) * m.num_triangles * 3;
    }
    std::string refusal = budget.check_geometry(V, C / 3);
    if (!refusal.empty()) return fail("fbx: " + refusal);

    Scene scene;
    scene.z_up = 0;
    scene.has_normals = 1;

    {
        const uint32_t side_cap = budget.skip_texture_maps() ? 1u : 0u;
        TextureLoad load(scene, budget, side_cap, std::string(folder), cancel, user, "fbx", count_fbx_textures(doc));
        const bool own = fbx_creator_is_own(doc.creator);
        const FbxTextureNames names = make_fbx_texture_names(doc);
        for (const fbx::Material& source : doc.materials) {
            Material m = convert_fbx_material(load, doc, names, &source, own);
            const int32_t opacity_texture = source.texture_of("TransparentColor") >= 0
                                                ? source.texture_of("TransparentColor")
                                                : source.texture_of("TransparencyFactor");
            // Set only when nothing else makes the material transparent: no opacity texture, full
            // base alpha and alpha mode 0, but a base colour texture.
            const bool alpha_from_base =
                opacity_texture < 0 && m.base_color_a >= 1 && m.alpha_mode == 0 && m.base_color_texture >= 0;
            scene.materials.push_back(m);
            // Runs parallel to scene.materials, so each push to one needs a push to the other, as
            // for the default material below.
            scene.alpha_from_base_texture.push_back(alpha_from_base ? 1 : 0);
            if (!load.error().empty()) return fail(load.error());
        }
        load.move_deferred_into_scene();
    }
    // The default material follows the document's: with 3 of them it has index 3, and the others
    // keep their document indices.
    const uint32_t default_material = uint32_t(doc.materials.size());
    scene.materials.push_back(Material{});
    scene.alpha_from_base_texture.push_back(0);

    FbxSkeleton skeleton;
    if (fbx_needs_skeleton(doc)) skeleton = build_fbx_skeleton(doc);
    // One bone is enough to make the whole scene skinned; meshes without a skin then get
    // influences too.
    const bool skinned = !skeleton.bones.empty();

    std::vector<FbxInstance> instances;
    // This order, by mesh and then by instance, is the order of triangles, vertices and nodes in
    // the scene.
    for (uint32_t mi = 0; mi < doc.meshes.size(); ++mi)
        for (uint32_t node : doc.meshes[mi].instances) instances.push_back({mi, node, doc.meshes[mi].num_triangles * 3});
    // -1 marks a node that has given no scene node; take_instance tests for exactly this value.
    std::vector<int32_t> node_map(doc.nodes.size(), -1);

    PipelineParams p;
    p.instances = &instances;
    p.convert.doc = &doc;
    p.convert.skeleton = &skeleton;
    p.convert.skinned = skinned;
    p.convert.default_material = default_material;
    // The over_ceiling case below repeats these two numbers plus one, as the smallest count known
    // to be reached; change them together.
    p.convert.vertex_ceiling = viewer ? 44739242 : 4194304;
    p.convert.cancel = cancel;
    p.convert.user = user;
    const uint32_t max_workers = viewer ? 16 : 2;
    // Up to 65535 corners, which is 21845 triangles, one converting worker is used.
    p.workers = C <= 65535 ? 1 : std::min(std::max(sys_hardware_threads(), 1u), max_workers);
    // Grows with the workers: 8 in the viewer get 128 MiB, the 2 allowed otherwise get 32 MiB.
    p.in_flight_budget = std::min<uint64_t>(viewer ? 512 * kMiB : 48 * kMiB, uint64_t(16) * kMiB * p.workers);
    p.bytes_per_corner = skinned ? 62 : 38;
    p.budget = &budget;
    p.triangle_estimate = C / 3;
    p.node_map = &node_map;
    p.scene = &scene;
    const PipelineResult built = build_fbx_geometry(p);
    switch (built.outcome) {
        case Outcome::completed: break;
        case Outcome::cancelled: return fail("fbx: cancelled");
        case Outcome::over_ceiling: {
            const std::string r = budget.check_geometry_at_least(viewer ? 44739243 : 4194305, C / 3);
            // The ceiling stops the import even if the budget itself has no objection to that
            // count, so a text of its own is needed.
            return fail("fbx: " + (r.empty() ? std::string("model holds more geometry than the budget allows") : r));
        }
        case Outcome::out_of_memory: return fail("fbx: ran out of memory reading the geometry");
    }
    if (!built.refusal.empty()) return fail("fbx: " + built.refusal);
    // Asked again with the real counts, since splitting can make more vertices than V and the
    // merger looks only at intervals.
    refusal = budget.check_geometry(scene.positions.size(), scene.indices.size() / 3);
    if (!refusal.empty()) return fail("fbx: " + refusal);
    // Shrinking in close_up lowers the size but keeps the capacity, which would otherwise stay
    // with the scene.
    scene.positions.write().shrink_to_fit();
    scene.normals.write().shrink_to_fit();
    scene.uvs.write().shrink_to_fit();
    scene.indices.write().shrink_to_fit();
    scene.triangle_materials.write().shrink_to_fit();
    if (skinned) scene.skin.write().shrink_to_fit();

    // Must follow the geometry, because node_map is filled as instances are merged.
    read_fbx_lights(scene, doc, node_map);

    if (!skeleton.bones.empty()) {
        scene.bones = skeleton.bones;
        scene.clips = bake_fbx_clips(doc, skeleton);
        TW_INFO("fbx: {} bones, {} clip(s)", scene.bones.size(), scene.clips.size());
        // SkinInfluence has four places, so weights beyond the fourth cannot be stored.
        if (skinned && skeleton.max_weights_per_vertex > 4)
            TW_WARN("fbx: this rig weights a vertex to {} bones; the {} strongest are kept",
                    skeleton.max_weights_per_vertex, 4);
    }
    return scene;
}

class FbxDecoder final : public MeshDecoder {
public:
    std::string_view name() const override { return "fbx"; }
    std::span<const std::string_view> extensions() const override {
        // Static, so the returned span stays valid after the call.
        static constexpr std::string_view list[] = {".fbx"};
        return list;
    }
    // Looks at no more than the first 4096 bytes of the probe. A text file is recognised by its
    // header keyword, which must lie whole within them; fewer than 18 bytes are turned down at
    // once.
    bool sniff(const MeshProbe& probe) const override {
        const std::span<const uint8_t> head = probe.head.first(std::min<size_t>(probe.head.size(), 4096));
        if (head.size() < 18) return false;
        if (fbx::is_binary_fbx(head)) return true;
        const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
        return text.find("FBXHeaderExtension") != std::string_view::npos;
    }
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view folder, MeshBudget& budget,
                         CancelCheck cancel, void* user) const override {
        return decode_fbx(bytes, folder, budget, cancel, user);
    }
};

}  // namespace

std::unique_ptr<MeshDecoder> make_fbx_decoder() { return std::make_unique<FbxDecoder>(); }

}  // namespace tarnwick
