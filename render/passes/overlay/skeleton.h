// Skinning helpers and the skeleton overlay's pipelines: the per-bone
// matrix scratch of the skin upload, the per-bone boxes of a skinned mesh,
// and the two pipelines the frame recorder draws bones and joints with over
// the picture (the parts in front of the model and the parts behind it).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gpu/context.h"
#include "frame_data/pose.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// A 3 x 4 affine transform as three rows (translation last in each).
using Bone_Matrix = std::array<float, 12>;
using Bone_Box = std::array<float, 6>;
inline constexpr Bone_Box empty_bone_box = {3.4028235e38f,  3.4028235e38f,  3.4028235e38f,
                                            -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

struct Skin_Scratch {
    std::vector<Bone_Matrix> joints, bones;
};
// Both arrays with max(bones, 1) entries.
Skin_Scratch skin_scratch_make(uint32_t bones);

struct Bone_Boxes {
    std::vector<Bone_Box> boxes;  // one per bone; none when the skin does not match the positions
    bool unbound = false;         // some vertex follows no bone
};
// Every weighted influence of every vertex moves the vertex by its bone's
// transform and grows that bone's box; an influence naming a bone past the
// skeleton counts for nothing.
Bone_Boxes skin_bone_boxes(const Request_View& request);

// The box of the request's joints as its animation reaches them
// (joint_bounds: the actors' and the main clip swept over their lengths, or
// the bind pose), with a scratch the caller keeps between requests: it is
// made anew with one matrix per bone when it holds fewer.
Joint_Box skeleton_bounds_of(std::vector<Joint_Matrix>& scratch, const Request_View& request);

// Push constants of one skeleton draw, 112 bytes.
struct Skeleton_Push {
    float view_projection[16] = {};
    float from[4] = {};    // the segment's start and its radius
    float to[4] = {};      // its end and the kind (0 bone, 1 joint)
    float colour[4] = {};  // premultiplied
};
static_assert(sizeof(Skeleton_Push) == 112);

struct Skeleton_Pass {
    const Device* device = nullptr;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline in_front = VK_NULL_HANDLE;  // depth less-or-equal
    VkPipeline behind = VK_NULL_HANDLE;    // depth greater
    std::vector<std::array<float, 12>> scratch;  // 48-byte entries the recorder fills
    bool failed = false;                         // could not be made (not tried again)
};

Vk_Error skeleton_create(const Device& device, Skeleton_Pass& pass);
void skeleton_pass_destroy(Skeleton_Pass& pass);

}  // namespace tarnwick::render
