// Skinning helpers and the skeleton overlay's pipelines: the per-bone
// matrix scratch of the skin upload, the per-bone boxes of a skinned mesh,
// and the two pipelines the frame recorder draws bones and joints with over
// the picture (the parts in front of the model and the parts behind it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frame_data/pose.h"
#include "gpu/context.h"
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

// Push constants of one skeleton draw, 112 bytes: the bone from its
// parent's joint to its own, and its own joint.
struct Skeleton_Push {
    float view_projection[16] = {};  // with the frame's jitter
    float parent[3] = {};            // the parent's joint (the bone's own when it has none)
    float bone_width = 0.0f;         // 0.09 x the bone's length
    float position[3] = {};          // the bone's joint
    float joint_radius = 0.0f;       // 0.007 x the scene's diagonal
    float exposure = 1.0f;           // 2^-exposure_ev, so the colours come out as drawn
    float alpha = 1.0f;              // of the pass
    float shape = 0.0f;              // 1 draws the bone itself, 0 only its joint
    float zero = 0.0f;
};
static_assert(sizeof(Skeleton_Push) == 112);
static_assert(offsetof(Skeleton_Push, parent) == 64 && offsetof(Skeleton_Push, bone_width) == 76);
static_assert(offsetof(Skeleton_Push, position) == 80 && offsetof(Skeleton_Push, joint_radius) == 92);
static_assert(offsetof(Skeleton_Push, exposure) == 96 && offsetof(Skeleton_Push, shape) == 104);

// Vertices of one skeleton draw: the bone's eight faces, then the joint's
// square.
inline constexpr uint32_t skeleton_draw_vertices = 30;
inline constexpr float skeleton_xray_alpha = 0.45f;

struct Skeleton_Pass {
    const Device* device = nullptr;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline in_front = VK_NULL_HANDLE;  // depth less-or-equal: the normal pass
    VkPipeline behind = VK_NULL_HANDLE;    // depth greater: the x-ray pass
    // The joints the recorder draws, one 48-byte matrix per bone; grown to
    // the request's bones, never shrunk.
    std::vector<Joint_Matrix> skeleton_joints;
    bool failed = false;  // could not be made (not tried again)
};

// Whether the request shows its skeleton: flag bit 28, bones, and not both
// bit 0 (the guides suppressed) and mesh vertices.
bool skeleton_shown(const Request_View& request);

// Grows `joints` to the request's bone count when it holds fewer (a growth
// that cannot be had leaves it empty) and fills it with the bones' world
// matrices at the request's pose, moved by their objects' placements.
// Returns how many were filled: min(bones, capacity).
size_t skeleton_place_joints(std::vector<Joint_Matrix>& joints, const Request_View& request);

// Bone i's part of the push block: its joint, its parent's (its own when
// the parent index is negative or not among `joints`), the bone's width and
// whether its shape is drawn (a length between 0.2 % and 40 % of
// `scene_size`), and the joint radius.
void skeleton_bone_push(const Request_View& request, std::span<const Joint_Matrix> joints, size_t i,
                        float scene_size, Skeleton_Push& push);

// Inside a rendering over the main targets: the request's bones, first
// through the x-ray pipeline (alpha 0.45), then the normal one (alpha 1).
// `scene_box` is min x, y, z, max x, y, z; `jitter` the frame's sub-pixel
// offset in clip units. Draws nothing without the normal pipeline.
void skeleton_draw(VkCommandBuffer cb, Skeleton_Pass& pass, const Request_View& request,
                   const std::array<float, 6>& scene_box, std::array<float, 2> jitter);

Vk_Error skeleton_create(const Device& device, Skeleton_Pass& pass);
void skeleton_pass_destroy(Skeleton_Pass& pass);

}  // namespace tarnwick::render
