// Temporal anti-aliasing: each target slot keeps a copy of its last
// accumulated frame with the camera it was made with; the first sample of a
// later frame of the same scene and placements (while the host interacts)
// is blended with that history reprojected through the camera's change,
// instead of starting the accumulation afresh.
#pragma once

#include <array>
#include <cstdint>

#include "frame_data/samples.h"
#include "gpu/context.h"
#include "gpu/resources.h"
#include "tarnwick/base/vec.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

inline constexpr uint32_t taa_push_bytes = 112;
static_assert(sizeof(Reproject_Push) == taa_push_bytes);

struct Taa_History {
    const Device* device = nullptr;
    Gpu_Image image;  // R32G32B32A32_SFLOAT at the accumulation size
    uint32_t width = 0, height = 0;
    bool valid = false;
    Mat4 view_projection{};
    float weight = 0.0f;  // the effective sample count of the kept frame
    uint64_t scene_id = 0;
    uint64_t placements_hash = 0;
    VkDescriptorSet set = VK_NULL_HANDLE;
    // current colour, history, depth, output: what the set was written with
    std::array<VkImageView, 4> written{};
    uint64_t written_releases = 0;
};

struct Taa_Pass {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;  // 0-2 combined samplers, 3 storage image; compute
    VkPipelineLayout layout = VK_NULL_HANDLE;           // the set and 112 push bytes
    VkPipeline pipeline = VK_NULL_HANDLE;               // taa.comp
    VkSampler nearest = VK_NULL_HANDLE;
    VkSampler linear = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::array<Taa_History, 4> history;
    // 1 / (0.81 / max(weight, 1) + 0.01) after a resolve: the effective
    // sample count the blended frame stands for; 0 or below for none.
    float feedback = 0.0f;
    uint32_t counter = 0;  // advances the jitter of reprojected samples
    bool failed = false;   // the pass cannot be made on this device
};

Vk_Error taa_create(const Device& device, Gpu_Allocator& allocator, Taa_Pass& out);
void taa_destroy(Taa_Pass& pass);

// The weight kept with a history: the context's sample count u (at least 1)
// when no feedback is stored, else u^2 / (1 / feedback + u - 1).
float taa_kept_weight(uint32_t samples, float feedback);

// Whether the first sample of this frame reprojects the slot's history: the
// pipeline exists, the accumulation holds no sample and has the history's
// size, temporal reuse is wanted, the host is interacting (interaction bit
// 0), and the history is valid for the request's scene and placements.
bool taa_history_usable(const Taa_Pass& pass, uint32_t slot, const Accumulator& accumulation,
                        const Request_View& request, bool wanted);

// The push block of a resolve: the kept camera times the inverse of the
// current unjittered one, the accumulation size, the blend floor and
// ceiling, the ground plane (world plane (a, b, c, d), a x + b y + c z + d
// = 0) carried into the clip space of this sample's jittered camera, and
// the jitter in texture units. A zero ground plane stays zero.
Reproject_Push taa_push_of(const Mat4& kept_view_projection, const Mat4& view_projection,
                           const Mat4& jittered_view_projection, uint32_t width, uint32_t height,
                           std::array<float, 2> jitter, std::array<float, 4> ground_plane);

// Blends `colour` (this sample) with the slot's history into the
// accumulation image, which then holds one sample; stores the feedback.
void taa_resolve(VkCommandBuffer cb, Taa_Pass& pass, uint32_t slot, Accumulator& accumulation, Gpu_Image& colour,
                 Gpu_Image& depth, const Mat4& view_projection, const Mat4& jittered_view_projection,
                 std::array<float, 2> jitter, std::array<float, 4> ground_plane);

// Copies the accumulation image into the slot's history (made or remade for
// its size) with the camera it was made with, its weight and the request's
// keys. Nothing without the pipeline; an image that cannot be made leaves
// the history invalid and returns the error.
Vk_Error taa_keep(VkCommandBuffer cb, Taa_Pass& pass, uint32_t slot, Accumulator& accumulation,
                  const Request_View& request, const Mat4& view_projection);

// After the sample loop: the sample count raised to the effective count of
// the blended frame, and the feedback cleared.
void taa_settle(Taa_Pass& pass, Accumulator& accumulation);

}  // namespace tarnwick::render
