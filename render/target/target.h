// The render target: the allocator, the accumulation pipeline, the pool of
// render contexts and the forward pass with its pipeline sets, built once per
// device and handed to every render on it.
#pragma once

#include <array>
#include <cstdint>

#include "gpu/context.h"
#include "gpu/present.h"
#include "passes/ao/ao.h"
#include "passes/ao/gi_pass.h"
#include "passes/bloom/post_pass.h"
#include "passes/common/tonemap.h"
#include "passes/env_probe/env_probe_gpu.h"
#include "passes/forward/forward_setup.h"
#include "passes/ground/ground_veil.h"
#include "passes/normal_convention/normal_convention.h"
#include "passes/outline/outline.h"
#include "passes/overlay/skeleton.h"
#include "passes/pick/pick.h"
#include "passes/rt/accel.h"
#include "passes/splat/splat_pass.h"
#include "passes/ssr/ssr.h"
#include "passes/taa/taa.h"
#include "passes/transmission/transmission.h"
#include "passes/volume/volume_pass.h"
#include "passes/volumetric/volumetric.h"

namespace tarnwick::render {

// The backdrop pass: one pipeline per sample count 1, 2, 4, 8, one set with
// the backdrop picture (or a white stand-in when there is none) and the
// environment's specular cube (or the neutral cube).
struct Backdrop_Pass {
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkImageView written_view = VK_NULL_HANDLE;
    VkImageView written_environment = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::array<VkPipeline, 4> pipelines{};
    bool environment_loaded = false;
    bool picture_present = false;
    uint32_t environment_mips = 0;
};

// What frame drawing keeps between frames.
struct Frame_State {
    Tonemap_Pass tonemap;          // made on the first BGRA resolve
    Post_Pass post;                // made by the first frame with a post effect
    Ao_Pass ao;                    // made by the first frame with ambient occlusion
    Gi_Pass gi;                    // the traced illumination's parameters, on devices that trace rays
    Ssr_Pass ssr;                  // made by the first frame with screen-space reflections
    Splat_Pass splat;              // made by the first request with splats
    Transmission_Pass transmission;  // made by the first frame with blended batches
    Normal_Convention normal_convention;  // made by the first frame with materials
    Pick_Pass pick;                // made by the first frame that asks for a pick
    Skeleton_Pass skeleton;        // made by the first frame that shows the skeleton
    Outline_Pass outline;          // made by the first frame with outline ranges
    Taa_Pass taa;                  // made by the first frame that keeps a temporal history
    Present_Target present;        // the window frames are presented into, made by the first such frame
    Volume_Pass volume;            // made by the first request with a volume
    Ground_Veils veils;            // made by the first frame with splats or a volume
    Backdrop_Pass backdrop;
    Volumetric_Pass volumetric;    // made by the first frame with volumetric light
    Rt_Scene rt;                   // acceleration structures, only on devices that trace rays
    Env_Probes probes;             // made by the first frame of an uploaded scene
    uint32_t reprojection_counter = 0;
    float history_weight = 0.0f;
    uint32_t forward_samples = 1;  // the count the batches' forward pipelines were built for
    // Per context slot: its last frame was of a moving view (a still that
    // follows may be answered with a settle preview first).
    std::array<bool, 4> last_frame_moving{};
};

struct Render_Target {
    const Device* device = nullptr;
    Gpu_Allocator allocator;
    Context_Pool pool;
    Forward_Pass forward;
    Frame_State frame;
    bool ready = false;
    // The context a frame is being drawn on (set by frame drawing while it
    // runs, else null), and whether meanwhile a VRAM allocation was about
    // to be refused with no shadow memory that could be given back.
    const Render_Context* drawing = nullptr;
    bool shadow_memory_short = false;
    // The multisample probe failed on this device: every frame draws one
    // sample and says so in its degraded bits.
    bool multisample_refused = false;
};

// The context's index in the pool (0 to 3): the frame slot that selects the
// per-slot records of the passes.
inline uint32_t context_slot(const Render_Target& t, const Render_Context& c) {
    const ptrdiff_t i = &c - t.pool.contexts.data();
    return i >= 0 && i < ptrdiff_t(t.pool.contexts.size()) ? uint32_t(i) : 0;
}

// The allocator's pressure hook (`user` is the Render_Target): phase 0
// shrinks the atlas to a quarter of its cells or drops a cascade layer;
// phases 1 and 2 log what was given.
bool shadow_give_back(void* user, int phase, uint64_t size);

void backdrop_destroy(const Device& device, Backdrop_Pass& backdrop);

// The process-wide VRAM budget override in bytes (0 = none), set by main.
void set_vram_budget_override(uint64_t bytes);
uint64_t vram_budget_override();

// Contexts for a VRAM budget: one per 128 MiB, 1 to 4.
uint32_t context_count_for_budget(uint64_t vram_budget);

// Builds the target for the device, or hands out the one already built for
// it. On failure everything is torn down and `target` is null.
Vk_Error render_target_create(const Device& device, Render_Target*& target);
// Tears the target down (contexts, passes, accumulation pipeline, then the
// allocator) and zeroes it; nothing when it was never built.
void render_target_destroy();

// Bad_Format for a zero size; otherwise (re)makes the context's targets and
// accumulators when a size changed. An output size of 0 takes the render size.
Vk_Error context_ensure_size(Context_Pool& pool, Render_Context& context, uint32_t w, uint32_t h, uint32_t ow,
                             uint32_t oh);
// The sample count in effect after asking for n (1, 2, 4 or 8).
uint32_t context_ensure_msaa(Gpu_Allocator& allocator, Render_Context& context, uint32_t n);
// Draws a triangle into a 16 x 16 target of `samples` samples in one pass,
// resolves it at the end of a second and waits, on the target's first
// context: whether this device and driver can draw multisampled frames at
// all. Some cannot; some (lavapipe before Mesa 23) end the process in a
// resolve instead of failing, which this small frame does not always reach,
// so the caller says first that it is trying. The codes of the allocation,
// the pipeline and the submission.
Vk_Error multisample_probe(Render_Target& target, uint32_t samples);
void msaa_destroy(Gpu_Allocator& allocator, Render_Context& context);
// The count chosen for n from a mask of supported sample counts.
uint32_t choose_sample_count(uint32_t n, VkSampleCountFlags supported);

Vk_Error accumulator_init(Gpu_Allocator& allocator, const Accumulate_Pipeline& pipeline, uint32_t w, uint32_t h,
                          Accumulator& out);
void accumulator_destroy(Gpu_Allocator& allocator, Accumulator& accumulator);
Vk_Error accumulate_pipeline_init(const Device& device, Accumulate_Pipeline& out);
void accumulate_pipeline_destroy(Accumulate_Pipeline& pipeline);

}  // namespace tarnwick::render
