// Operations on a whole Scene: process-wide identities, the default node,
// node vertex ranges, smooth normals, node bounds, baking pending node
// transforms, owning nodes of lights, material variants and the node-adding
// calls of the importers. Unless stated, an operation runs on the calling
// thread and needs exclusive access to the scene it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>
#include "tarnwick/base/cancel.h"

#include "tarnwick/scene/scene.h"

namespace tarnwick {


// Process-wide counters starting at 1 (0 means "no id"); lock-free.
uint64_t next_unique_id();
uint64_t next_skin_id();

// True when any node's pending transform differs from the identity (NaN
// counts as different).
bool scene_has_node_transforms(const Scene& scene);
// True when any influence has a weight above 0.
bool scene_has_skin_weights(const SharedVec<SkinInfluence>& skin);

// A default node covering the whole scene (vertex, triangle and bone counts).
SceneNode whole_scene_node(const Scene& scene);

// Adds a covering node (with the scene's bounds) when the scene has none but
// has vertices, splats or densities; glowing-surface lights without a node
// get node 0.
void ensure_default_node(Scene& scene);

// Gives every node a contiguous vertex range, reordering the per-vertex
// arrays (through fresh arrays, so other holders keep theirs) and rewriting
// the indices. Nothing happens when a node already has a vertex range; a
// single node is removed (ensure_default_node covers the scene again).
// Nodes are kept when their triangle ranges do not tile the mesh or share
// vertices: a triangle belongs to the first node whose range holds it, and a
// vertex that a later node also uses is duplicated for that node.
void assign_node_vertex_ranges(Scene& scene);

// Angle-weighted smooth normals, one per vertex; a vertex used by no triangle
// gets (0, 0, 1). The cancel check is polled before the first triangle and
// every 65,536 triangles; a cancel stops the accumulation.
void generate_normals(Scene& scene, CancelCheck cancel, void* user);

// Each node's bounds from its vertex range (parallel across nodes); the
// landscape's node takes landscape_bounds.
void compute_node_bounds(Scene& scene);
// Each node's local_bounds: its vertices through the inverse of its placed
// transform (parallel across vertex pieces).
void compute_node_local_bounds(Scene& scene);
Bounds node_local_bounds(const Scene& scene, const SceneNode& node);

// Bakes every non-identity pending transform into its node's vertices and
// bones, recomputes the bounds, raises the revision and clears the cache
// validity bytes. Does nothing (not even the revision) without pending
// transforms.
void bake_node_transforms(Scene& scene);

// Moves bones [first, first + count) by M: inverse binds by M's inverse, and
// the rest pose and clip frames of the moved part's roots by M.
void transform_bones(Scene& scene, uint32_t first, uint32_t count, const Mat4& m);

// The pending transform of the first node whose bone range holds bone b, the
// identity when none does.
Mat4 node_pending_for_bone(const Scene& scene, uint32_t b);

// The first node whose bone range holds bone b, -1 when none does.
int32_t node_of_bone(std::span<const SceneNode> nodes, uint32_t b);

// The node that carries node `node`: a merged scene's node parent is the
// carrier bone, so this is the node drawing that bone; -1 for an uncarried
// node, a bone no node draws, or the node itself.
int32_t carrier_node(std::span<const SceneNode> nodes, size_t node);

// Keeps light_nodes one entry per light, resolving lights without a node to
// the nearest node box.
void resolve_light_nodes(Scene& scene);
std::vector<Bounds> node_vertex_boxes(const Scene& scene);
// Index of the valid box nearest to the point (first of equals), -1 when none.
int32_t nearest_box(const std::vector<Bounds>& boxes, const Vec3& point);
float point_box_distance_sq(const Bounds& box, const Vec3& point);

// Writes variant v's materials (-1 or out of range: the defaults) into
// triangle_materials. False when there are no mappings or v is active already.
bool select_variant(Scene& scene, int32_t v);
// -1 without names, 0 with names but no mappings, else the first variant that
// uses every mapping's default material (-1 when none does).
int32_t default_variant_index(const Scene& scene);
// The same, for the materials the triangles have now (a mapping's first
// triangle stands for its range): the variant the model shows.
int32_t shown_variant_index(const Scene& scene);

// Appends a node (name, triangle range, matrix as local and placed transform);
// nothing for 0 triangles or once the scene holds 65,536 nodes.
void add_node(Scene& scene, std::string name, uint32_t first_triangle, uint32_t triangle_count,
              const Mat4& matrix);
// add_node covering first_triangle to the last triangle; nothing when it is
// past the end.
void add_tail_node(Scene& scene, std::string name, uint32_t first_triangle, const Mat4& matrix);

// True unless the material has no normal, clearcoat normal or anisotropy map
// and an anisotropy strength of exactly 0.
bool material_needs_tangents(const Material& material);
// acos of the dot product of two unit vectors, the dot clamped to [-1, 1].
float angle_between(const Vec3& a, const Vec3& b);

}  // namespace tarnwick
