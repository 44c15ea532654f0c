// The floor occluder: on a presentation floor the ground darkens where the
// model hangs over it. The model is drawn along the floor's up axis into a
// 256 x 256 two-layer depth image (layer 0 looking down, layer 1 looking
// up; a thumbnail's model from its coarse stream), and floor_occ.comp reduces the two layers into a six-level pyramid
// the floor shader reads. This unit owns those device objects and the
// per-frame stage that redraws them only when the model or the floor moved.
#pragma once

#include <array>
#include <cstdint>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "passes/ground/ground_plan.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Forward_Scene;
struct Shadow_Pass;

inline constexpr uint32_t floor_occluder_side = 256;
inline constexpr uint32_t floor_occluder_levels = 6;
inline constexpr uint32_t floor_occluder_push_bytes = 32;

struct Floor_Occluder {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    // D32_SFLOAT, two layers; its own view shows both.
    Gpu_Image depth;
    std::array<VkImageView, 2> depth_layer_views{};
    // The colour target the shadow pipeline draws beside its depth (never
    // written: that pipeline's colour write mask is 0).
    Gpu_Image colour;
    VkImageView colour_layer_view = VK_NULL_HANDLE;
    // R32G32B32A32_SFLOAT, six levels; its own view shows them all, the
    // level views one each (the compute shader's storage targets). Each
    // texel holds, over its square of depth texels: the height of the
    // highest and of the lowest model point above the floor plane, the
    // covered fraction, and 1 when any texel is covered.
    Gpu_Image pyramid;
    std::array<VkImageView, floor_occluder_levels> level_views{};
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;  // 0 combined sampler, 1 storage image
    VkPipelineLayout layout = VK_NULL_HANDLE;           // the set and 32 push bytes
    VkPipeline pipeline = VK_NULL_HANDLE;               // floor_occ.comp
    VkSampler sampler = VK_NULL_HANDLE;                 // nearest, clamp to edge, level 0 only
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, floor_occluder_levels> level_sets{};
};

// Makes everything once per device (nothing when the depth image exists on
// this device); a failure is returned with the record empty.
Vk_Error floor_occluder_ensure(Floor_Occluder& occluder, const Device& device, Gpu_Allocator& allocator);
// The set layout, pipeline layout, sampler, pool, level sets and the
// compute pipeline of an occluder whose images and views exist; the first
// failure is returned (the caller releases).
Vk_Error floor_occ_pipeline(Floor_Occluder& occluder, const Device& device);
// Destroys what the record holds and clears it.
void floor_occluder_release(Floor_Occluder& occluder);

// The box the floor shader reads from the frame constants: centre u and v
// on the floor plane, half-size, enabled (1 when occluders were drawn, else
// everything 0), top height, bottom height, height span, 0.
using Floor_Occlusion_Box = std::array<float, 8>;

// The box of a scene box (min x, y, z, max x, y, z) over the plane through
// `point` with unit up `normal`: the corners' extent on the plane's tangent
// pair, half-size = 0.52 x the larger extent, the height range padded by 4 %
// at either end. All zero when the half-size or the height span is not
// positive.
Floor_Occlusion_Box floor_occlusion_box(const std::array<float, 6>& scene_box, const std::array<float, 3>& point,
                                        const std::array<float, 3>& normal);

// The orthographic matrix of one layer (0 looking down, 1 looking up):
// the plane's tangents around the box centre to -1..1 by the half-size,
// the height to depth 0..1 over the span.
std::array<float, 16> floor_occlusion_matrix(const Floor_Occlusion_Box& box, const std::array<float, 3>& point,
                                             const std::array<float, 3>& normal, uint32_t layer);

// What decides whether the last result still holds.
struct Floor_Occlusion_Cache {
    bool on = false;
    uint64_t geometry_key = 0;
    uint64_t placement_hash = 0;
    // The coarse stream's key when the model was drawn from it, else 0.
    uint64_t coarse = 0;
    bool animated = false;
    int32_t clip = 0;
    float time = 0.0f;
    uint64_t pose_key = 0;
    Floor_Occlusion_Box box{};
    // Recordings made (each a redraw of both layers and the pyramid).
    uint64_t recordings = 0;
};

// What the occlusion stage reads of the forward pass: the device (its
// floor-occlusion switch), the shadow pass whose layout and depth pipeline
// it draws with, and the scene it draws.
struct Floor_Occluder_Inputs {
    const Device* device = nullptr;
    const Shadow_Pass& shadow;
    const Forward_Scene& scene;
};

// The frame's floor occlusion stage: nothing without the occluder's depth
// image or the shadow depth pipeline, or when nothing that can change the
// result changed; otherwise both layers are drawn (or only cleared when
// occlusion is off: not a presentation floor, no resident scene, or
// TARNWICK_FLOOR_OCCLUSION "off" or "0") and the pyramid rebuilt. The
// published box is in the cache either way.
void floor_occlusion_record(VkCommandBuffer cb, Floor_Occluder& occluder, Floor_Occlusion_Cache& cache,
                            const Floor_Occluder_Inputs& inputs, const Request_View& request, const Ground_Plan& plan);

}  // namespace tarnwick::render
