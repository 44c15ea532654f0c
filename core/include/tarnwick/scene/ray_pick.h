// Ray queries of a scene on the CPU: the nearest triangle a ray hits (object
// picking, placing things on surfaces), where it enters the density volume,
// and the depth of the nearest geometry a perspective camera can see, over a
// prebuilt index of Morton-ordered triangle clusters.
//
// Triangles are tested as stored, moved only by the nodes' pending
// transforms; poses, splats and lights play no part.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct PickHit {
    uint32_t node = 0;   // node whose triangle range holds the hit, 0 when none does
    Vec3 point;          // world-space hit point
    Vec3 normal;         // unit normal of the hit triangle, facing the ray origin
    uint64_t triangle = 0;
};

// Moller-Trumbore without culling over triangles first .. min(first + count,
// total) - 1, the ray in the positions' own space. A hit with 1e-6 < t <
// best_t lowers best_t and sets the unnormalised normal (e1 x e2) and the
// triangle; ties go to the triangle tested first.
void ray_hit_triangles(const Scene& scene, const Ray& ray, uint64_t first, uint64_t count, float& best_t,
                       Vec3& normal, uint64_t& triangle);

// The nearest triangle hit over the whole scene. False (outputs untouched)
// for a ray whose direction is zero or not finite or whose origin is not
// finite, and for a scene without positions or triangles.
bool ray_hit_scene(const Scene& scene, const Ray& ray, Vec3& point, Vec3& normal, uint64_t& triangle);
// The same over the nodes whose entry in `skipped` is 0 (a node past the
// list's end is tested): what lies behind an object that is passed over.
bool ray_hit_scene(const Scene& scene, const Ray& ray, std::span<const uint8_t> skipped, Vec3& point, Vec3& normal,
                   uint64_t& triangle);
bool ray_hit_point(const Scene& scene, const Ray& ray, Vec3& point, Vec3& normal);
bool ray_hit_point(const Scene& scene, const Ray& ray, Vec3& point);

bool pick_scene(const Scene& scene, const Ray& ray, PickHit& hit);

// Where the ray's optical depth through the density volume reaches 0.5 (256
// samples between its entry and exit of the volume's unit cube).
bool ray_march_volume(const Scene& scene, const Ray& ray, float& t);

// The nearer of the triangle hit and the volume hit.
bool pick_scene_with_volume(const Scene& scene, const Ray& ray, uint32_t& node, Vec3& point);

struct TriangleCluster {
    float min[3];
    float max[3];
    uint32_t range;  // the triangle range (node) it belongs to
    uint32_t first;  // offset of its first entry in the index's order
    uint32_t count;  // 1..1024
};
static_assert(sizeof(TriangleCluster) == 36);

// Triangles a cluster holds at most.
inline constexpr uint32_t near_depth_cluster_size = 1024;

struct NearDepthIndex {
    // What the index was built from: the identities of the position and
    // index arrays (never their addresses, which a freed and reallocated
    // array may reuse), the scene's revision (raised by writes in place),
    // the array lengths and the node count.
    uint64_t positions_identity = 0;
    uint64_t indices_identity = 0;
    uint64_t revision = 0;
    uint64_t vertex_count = 0;
    uint64_t index_count = 0;
    uint64_t node_count = 0;
    bool built = false;
    std::vector<uint32_t> order;  // triangles, Morton-sorted within each range
    std::vector<TriangleCluster> clusters;
};

// Below this many triangles the index is built on the calling thread alone.
inline constexpr uint64_t near_depth_serial_triangles = 16384;

// (Re)builds the index over up to 8 threads, one at most per node that holds
// triangles, and none besides the caller's below near_depth_serial_triangles;
// a thread that cannot be started leaves its share to the calling thread.
void build_near_depth_index(const Scene& scene, NearDepthIndex& index);

// True when the index was built from this scene's arrays (identities and
// lengths), revision and node count.
bool near_depth_index_is_current(const NearDepthIndex& index, const Scene& scene);

// Depth along the view direction of the nearest geometry inside the view
// pyramid of a perspective camera (viewport width / height = aspect), never
// negative; +infinity when nothing is visible, for an orthographic camera, a
// non-positive aspect or an index without clusters.
float nearest_visible_depth(const Scene& scene, const NearDepthIndex& index, const Camera& camera, float aspect);

// The 30-bit Morton code of a point quantised to 10 bits an axis in the box.
uint32_t morton_code_30(const Vec3& point, const Bounds& box);

}  // namespace tarnwick
