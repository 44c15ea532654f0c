// Rays against the scene's triangles for placing guide joints: every
// crossing with whether it enters the mesh, eight triangles at a time (AVX2
// where the processor and the OS allow it). Scene::inside_point_along_ray
// (scene.h) turns the crossings into a point inside the body.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/rig/fit/guide_fit.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct RayHit {
    float t = 0;            // the point is origin + direction * t
    bool entering = false;  // the ray meets the front (counter-clockwise) face
};

// Triangles as nine padded float arrays (zero filler up to a multiple of 8).
struct TriangleArrays {
    std::vector<float> p0x, p0y, p0z, e1x, e1y, e1z, e2x, e2y, e2z;
    uint64_t count = 0;
};

// Hits a ray may gather in all, so that a mesh of millions of coplanar
// slivers cannot exhaust memory: past it only the nearest are kept.
inline constexpr size_t kRayHitCap = 4096;

// Triangles [first, first + count) clipped to the index list's whole
// triangles; corners as stored, no node transform.
TriangleArrays triangle_arrays(const Scene& scene, uint64_t first, uint64_t count);

// Appends the crossings with those triangles (Moller-Trumbore, edges
// inclusive, t > 1e-6) in triangle order; at most kRayHitCap of them, the
// nearest, when there are more.
void cast_ray(const Scene& scene, uint64_t first, uint64_t count, const Ray& ray, std::vector<RayHit>& hits,
              VectorForm form = VectorForm::automatic);

// Scene::inside_point_along_ray with the vector form chosen.
bool inside_point_along_ray(const Scene& scene, const Ray& ray, Vec3& out, VectorForm form);

}  // namespace tarnwick
