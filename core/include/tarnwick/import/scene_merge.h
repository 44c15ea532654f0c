// Merging placed scenes into one: every part's geometry, materials,
// textures, skeleton, skin, nodes, lights, clips, splats, volume and
// landscape are appended to a fresh scene, every index renumbered and every
// position, direction and matrix carried by the part's placement. A part may
// ride on a bone of a part merged before it (a prop in a character's hand).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/base/result.h"
#include "tarnwick/base/vec.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct MergePart {
    const Scene* scene = nullptr;  // must be present; read only
    std::string name;              // empty: the part's index in decimal
    Mat4 placement;
    int32_t carrier = -1;       // index of an earlier part whose skeleton carries this one, -1 none
    int32_t carrier_bone = -1;  // bone of the carrier's own skeleton; negative without a carrier
};

// Bones a merged scene holds at most (skin bone indices are 16-bit).
inline constexpr uint64_t merge_bone_limit = 65535;

// The merged scene (revision 1, identity 0, no variants). Every part is
// checked before anything is built, so a refusal changes no part's scene.
// Texture slots with the same undecoded file share one output slot; a
// slot's kept texels move into the merged scene (its `kept` is cleared under
// its mutex). Per-vertex arrays that some parts lack are padded (normals
// (0, 0, 1), tangents (1, 0, 0, 1), uvs 0, colours white) so that every
// array present holds one element per vertex.
// Refusals: "nothing to merge", "one of the scenes is not there", "an object
// is carried by one that is not merged yet", "an object is carried by a bone
// that is not there", "the merged skeleton would have more than 65535
// bones".
Result<Scene> merge_scenes(const std::vector<MergePart>& parts);

// A part's light as the merge places it with the part's matrix: position,
// direction and half edges carried, range and radius scaled by the matrix's
// uniform scale, and the intensity by its square but for a sun. Its node
// stays as it was.
SceneLight carried_part_light(const SceneLight& light, const Mat4& part_matrix);

// The frame a carried part's placement is taken in: the carrying joint's
// bind matrix (joint to the carrier's space) without its scale, so that a
// joint bound with a scale does not size what it carries.
Mat4 carried_part_frame(const Mat4& joint_bind);

// m x (v, 0) normalised; (0, 0, 1) when its length is at most 1e-12 or not
// finite.
Vec3 transform_direction(const Mat4& m, const Vec3& v);
// m x (p, 1), the first three components.
Vec3 transform_point(const Mat4& m, const Vec3& p);

// One matrix per node for drawing bone-carried nodes in a pose: world of the
// node's parent bone (in the clip's pose at the frame, or the rest pose when
// clip is null or the frame is past its end) x the node's local transform;
// the identity for a node whose parent is not a bone, and for every node of
// a scene without bones.
std::vector<Mat4> node_pose_matrices(const Scene& scene, const AnimClip* clip, uint32_t frame);

}  // namespace tarnwick
