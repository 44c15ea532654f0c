// A model's rig kept apart from the model: the skeleton, one skin influence
// per vertex, the reach of each bone for the skin bind, and how the rig was
// made, tied to the exact mesh by a digest of its positions. The rig file
// (".twrig") is its byte image.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Limits of the rig file: the reader refuses anything beyond them.
inline constexpr uint32_t kRigMaxBones = 65535;
inline constexpr uint32_t kRigMaxNameBytes = 1024;
inline constexpr uint32_t kRigMaxReachValues = 131070;
inline constexpr uint32_t kRigFileVersion = 3;

struct RigAsset {
    uint64_t mesh_digest = 0;   // position_digest of the mesh the rig was made on
    uint32_t vertex_count = 0;  // positions of that mesh
    std::vector<Bone> bones;    // parents before children
    std::vector<SkinInfluence> influences;  // one per vertex
    std::vector<float> bone_reach;  // reach, falloff per bone in bone order; may be empty
    bool rigid = true;              // the rigid-pieces option of the skin bind
    uint32_t source = 0;  // 0 not stated, 1 fitted biped, 2 read off the shape, 3 the user's
                          // points, 4 the user's joints, 5 a best guess

    // Installs the rig on `scene` when it fits (at least one bone, one
    // influence per position, the scene's digest, every parent below its
    // bone, influences naming bones that exist with finite weights): the
    // bones and influences replace the scene's, its clips go and its
    // revision rises by one. False, scene untouched, when it does not fit.
    bool apply_to(Scene& scene) const;
};

// The whole rig file, always of the current version. Values beyond the
// reader's limits are written as they are (and refused when read back).
std::string write_rig(const RigAsset& rig);

// Reads a rig file image; false, `out` untouched, on any fault: wrong magic,
// a version other than 1 to 3, a count beyond its limit or beyond the bytes
// left, a bone whose parent is not below its own index, an influence count
// other than the vertex count, truncation.
bool parse_rig(std::span<const uint8_t> bytes, RigAsset& out);

// A digest of the scene's positions (rounded to 1e-5 units), fixed for the
// rig format: a rig made on other geometry does not apply.
uint64_t position_digest(const Scene& scene);

// The scene's skeleton and skin as a rig (reach, rigid and source at their
// defaults).
RigAsset rig_from_scene(const Scene& scene);

}  // namespace tarnwick
