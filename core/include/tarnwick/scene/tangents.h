// Per-vertex tangent frames for normal-mapped materials, from the scene's
// positions, normals, texture coordinates and triangles. Large meshes are
// split into independent chunks (sharing no vertex and no position) that run
// on worker threads; the per-corner results are then folded into per-vertex
// `tangents`, splitting vertices whose corners disagree.
//
// A per-corner result is one Vec4 per index entry: the tangent in x, y, z and
// in w the negated bitangent sign of the generator (its +1 is stored as -1);
// w = 0 marks a corner that received nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/scene/scene.h"
#include "tarnwick/scene/scene_ops.h"

namespace tarnwick {

// Fills the scene's `tangents` (one per vertex) or clears them when
// generation fails or is cancelled; may append vertices (copies of position,
// normal, texture coordinate, and of colour and skin when those have one
// entry per vertex) for corners whose frames disagree. workers = 0 chooses
// (1, or the hardware threads clamped to 1..16 above 8,191 faces). Failures
// are logged, not returned.
void generate_tangent_frames(Scene& scene, CancelCheck cancel, void* user, unsigned workers);

// Splits the faces (triangle numbers) into chunks that share no vertex and no
// position, balanced over the workers by face count. Empty when the faces
// form a single chunk or the cancel check fires.
std::vector<std::vector<uint32_t>> partition_tangent_faces(const Scene& scene,
                                                           const std::vector<uint32_t>& faces,
                                                           unsigned workers, CancelCheck cancel,
                                                           void* user);

// Runs the generator on every chunk over `threads` threads (the caller
// included). 0 when every chunk is done, 1 when cancelled, 2 when the
// generator failed on a chunk.
int run_tangent_chunks(const Scene& scene, const std::vector<std::vector<uint32_t>>& chunks,
                       std::vector<Vec4>& corners, unsigned threads, CancelCheck cancel,
                       void* user);

// Runs the generator over one face list, writing the per-corner results of
// its faces into `corners` (one entry per index entry). False when the
// generator fails or the scene's arrays do not fit the faces.
bool mikktspace_tangents(const Scene& scene, const std::vector<uint32_t>& faces,
                         std::vector<Vec4>& corners);

// Same handedness and directions within about 2.6 degrees (dot >= 0.999).
bool tangents_agree(const Vec4& a, const Vec4& b);
// Exact float equality of x, y and z (+0 equals -0, NaN equals nothing).
bool positions_equal(const Vec3& a, const Vec3& b);

}  // namespace tarnwick
