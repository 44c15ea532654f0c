// Validation and finishing of a freshly decoded Scene: every importer's scene
// passes validate_mesh before anything else sees it. It refuses scenes that
// would crash or mislead the renderer (one fixed English sentence each),
// silently repairs what can be repaired (arrays of the wrong length, dangling
// light-to-node links, unweighted skins and skin slots that name no bone but
// carry no weight), computes the bounds, regenerates missing normals, the
// tangent frames normal-mapped materials need and the node vertex ranges.
#pragma once

#include <cstddef>
#include <string>

#include "tarnwick/base/result.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/scene/scene_ops.h"

namespace tarnwick {

enum class SceneKind { none, triangle_mesh, splat_only, volume_only, skeleton_only };

// triangle mesh: positions and indices; splat-only: splats and no geometry;
// volume-only: densities and nothing else; skeleton-only: bones and clips
// without geometry.
SceneKind scene_kind(const Scene& scene);

// The whole check-and-finish sequence. The cancel check is polled while
// positions and indices are examined, during normals and tangents and once
// after them; a cancel gives "mesh: cancelled". workers is handed to the
// tangent generation (0 chooses). Refusals, in the order tested:
// "mesh has no geometry", the splat and volume texts below, "index count is
// not a multiple of 3", the geometry refusal (geometry_refusal_text with a
// 1,024 MB limit), "mesh contains a non-finite or implausibly large vertex
// position", "index references a vertex past the end of the buffer", "mesh
// bounds could not be computed", "mesh: cancelled", "mesh assigns a triangle
// to a material that does not exist", "mesh variant covers triangles the mesh
// does not have", "mesh variant assigns a material that does not exist",
// "mesh material references a texture that does not exist", "mesh has more
// bones than the skeleton format admits", "mesh bone hierarchy is not
// ordered parent-before-child", "mesh skins a vertex to a bone that does not
// exist", "mesh animation clip does not match the skeleton", "mesh animation
// clip names bones that are not there", "animation has no skeleton to bound".
Result<Scene> validate_mesh(Scene scene, CancelCheck cancel, void* user, unsigned workers);

// Empty when the splats pass, else "splats: the arrays disagree on the
// count", "splats: a splat names a palette entry past the palette's end" or
// "splats: a splat has a non-finite or implausibly large value".
std::string check_scene_splats(const SceneSplats& splats);

// Empty when the volume passes, else "volume: the size disagrees with the
// texels", "volume: a density is negative or not finite", "volume: its heat
// disagrees with its texels", "volume: a heat is outside 0 to 1" or "volume:
// its placement is not finite".
std::string check_scene_volume(const SceneVolume& volume);

// An outlier-resistant box of a point set: points farther than ten times the
// median distance from the per-axis median are dropped, then the outer 1% on
// each axis. The empty box for no points.
Bounds robust_bounds(const Vec3* points, size_t count);

// The box of the volume's unit cube through its placement.
Bounds volume_bounds(const SceneVolume& volume);

// True when any material has a normal, clearcoat normal or anisotropy map, or
// an anisotropy strength other than 0 (NaN included).
bool materials_need_tangents(const Scene& scene);

}  // namespace tarnwick
