// Ambient occlusion: a depth-normal prepass of the opaque batches into the
// pass's own depth and normal targets, then the chain ao_route lays out: a
// screen-space occlusion estimate, or on devices that trace rays the traced
// pass (occlusion, the key light's traced shadow, indirect light), the
// depth-aware a-trous blurs and the indirect light's blur. The forward
// shading reads the blurred result (forward binding 9) and darkens the
// light that comes from all around (the environment and the fill light)
// with it; its green channel is the key light's traced visibility.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "frame_data/frame_math.h"
#include "gpu/context.h"
#include "gpu/resources.h"
#include "passes/ao/ao_route.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Forward_Pass;
struct Ground_Pass;
struct Ground_Constants;
struct Rt_Scene;

// The presentation floor of the frame, for the prepass: its pass (layout
// and set) and this sample's constants; none without the floor.
struct Ao_Floor {
    const Ground_Pass* pass = nullptr;
    const Ground_Constants* constants = nullptr;
};

// The occlusion passes' push constants, 128 bytes.
struct Ao_Push {
    float inverse_view_projection[16] = {};
    float eye[3] = {};
    float traced_mask = 7.0f;  // 1 occlusion not traced, + 2 key shadow not traced, + 4 specular occlusion not traced
    float size[2] = {};
    float sample_index = 0.0f;
    float four = 4.0f;
    float radius = 0.0f;  // world radius R; the step (1, 2 or 4) during the blurs
    float intensity = 0.0f;
    float one = 1.0f;
    float samples = 1.0f;
    float key_direction[3] = {};
    float traced_reach = 0.0f;
};
static_assert(sizeof(Ao_Push) == 128);

// Whether the request asks for occlusion: R > 0, ao_intensity > 0,
// ao_samples not 0, and mesh geometry to occlude.
bool ao_active(const Request_View& request);
// The estimate's constants; `jitter` shifts clip x and y by jitter * w as
// the sample's projection does. Non-finite terms are pushed as 0.
Ao_Push ao_push_of(const Request_View& request, std::array<float, 2> jitter, uint32_t width, uint32_t height,
                   uint32_t sample_index);

// What the occlusion's working size depends on besides the request.
struct Ao_Size_Inputs {
    uint32_t context_flags = 0;
    uint32_t output_width = 0, output_height = 0;
    uint32_t drawn_width = 0, drawn_height = 0;  // the render size
    bool moving_half = true;                     // TARNWICK_AO_MOVING_HALF
    bool output_size = true;                     // TARNWICK_AO_OUTPUT_SIZE
};

// Whether the slot works at half size: never with bit 0 of the context's
// flags; while the view moves (interaction bit 0) unless `moving_half` is
// off; when the frame is drawn at twice its output size (a supersampled
// still: it then works at the output size) unless `output_size` is off;
// else when the output's larger side is at most 512.
bool ao_half_resolution(const Request_View& request, const Ao_Size_Inputs& in);
// The occlusion's working size: the render size, or at half resolution
// max((side + 1) / 2, 1) a side. The traced indirect light's blur runs at
// the working size halved again the same way.
std::array<uint32_t, 2> ao_working_size(uint32_t width, uint32_t height, bool half);

// One command context's targets. At the render size: the prepass depth and
// normals, and at half resolution the upsampled occlusion (and indirect
// light D on the traced tier); at the working size: the raw and blurred
// occlusion and indirect light A; at half the working size indirect light
// B and C. The six sets live as long as the pass.
struct Ao_Targets {
    Gpu_Allocator* allocator = nullptr;  // the images were made with
    Gpu_Image depth, normals, raw, blurred, upsampled;
    Gpu_Image indirect_a, indirect_b, indirect_c, indirect_d;
    uint32_t width = 0, height = 0;            // the render size
    uint32_t work_width = 0, work_height = 0;  // the occlusion's size
    bool half = false;
    bool result_in_raw = false;  // the blurs end in the raw image (two of them)
    bool traced = false;  // made with the traced tier's indirect light
    bool ready = false;
    // 0: reads the prepass (the estimate and the traced pass); 1: raw; 2:
    // blurred; 3-5: indirect light A-C (raw where absent).
    std::array<VkDescriptorSet, 6> sets{};
    VkImageView sets_raw = VK_NULL_HANDLE;  // the raw view bindings 0-2 were written with
    // What the traced bindings of the six sets were last written with.
    VkAccelerationStructureKHR bound_top = VK_NULL_HANDLE;
    uint64_t bound_top_release = 0;
    VkImageView bound_environment = VK_NULL_HANDLE;
    VkBuffer bound_traced_scene = VK_NULL_HANDLE, bound_indices = VK_NULL_HANDLE;
    uint64_t bound_release = 0;
};

inline constexpr size_t ao_slot_count = 4;

struct Ao_Pass {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    // The prepass on the forward layout: culled and two-sided.
    std::array<VkPipeline, 2> prepass{};
    // The landscape's mesh in the prepass (landscape.vert, no vertex
    // input), made by the first frame with a landscape.
    VkPipeline landscape_prepass = VK_NULL_HANDLE;
    bool landscape_failed = false;
    // The presentation floor in the prepass (ground.vert with
    // groundprepass.frag on the ground layout), made by its first frame.
    VkPipeline floor_prepass = VK_NULL_HANDLE;
    bool floor_failed = false;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkPipeline estimate = VK_NULL_HANDLE;  // ao.frag
    VkPipeline blur = VK_NULL_HANDLE;      // aobilat.frag
    VkPipeline upsample = VK_NULL_HANDLE;  // ssao_upsample.frag, the occlusion's
    VkSampler nearest = VK_NULL_HANDLE;
    // On a device that traces rays the sets have the traced bindings 3-9
    // (the top level, environment view B, the traced scene's buffers) and
    // the traced programs exist: rtao.frag plain, combining (over the
    // estimate: it writes green and blue only) and with indirect light, and
    // gibilat.frag; the upsample serves the indirect light too. Elsewhere
    // the sets hold bindings 0-2 only.
    bool traced_tier = false;
    std::array<VkPipeline, 3> traced{};
    VkPipeline indirect_blur = VK_NULL_HANDLE;
    // One slot per command context; `slot` is this frame's.
    std::array<Ao_Targets, ao_slot_count> slots{};
    uint32_t slot = 0;
    // This frame's traced facts (ao_prepare_traced).
    bool traced_ready = false;  // the traced pass can run: pipelines, sets and a top level
    // What forward binding 25 (the traced indirect light) was last written
    // with, and into which sets.
    VkImageView bound_indirect = VK_NULL_HANDLE;
    VkDescriptorSet bound_indirect_first = VK_NULL_HANDLE;
    size_t bound_indirect_count = 0;
    bool traced_gi = false;     // the traced global illumination check passes
    bool failed = false;         // the pass could not be made: occlusion stays off
    bool valid = false;          // the slot's occlusion output holds this frame's occlusion
    bool prepassed = false;      // depth and normals hold this frame's prepass (occlusion or reflections)
    // What forward binding 9 was last written with, and into which sets.
    VkImageView bound = VK_NULL_HANDLE;
    VkDescriptorSet bound_first = VK_NULL_HANDLE;
    size_t bound_count = 0;
};

// This frame's slot (the prepass the reflections trace too).
inline const Ao_Targets& ao_targets(const Ao_Pass& pass) { return pass.slots[pass.slot % ao_slot_count]; }
// What the shading reads as the occlusion: the upsampled image of a half
// size slot, else the image the blurs end in.
inline Gpu_Image& ao_output(Ao_Targets& slot) {
    return slot.half ? slot.upsampled : slot.result_in_raw ? slot.raw : slot.blurred;
}
inline const Gpu_Image& ao_output(const Ao_Targets& slot) {
    return slot.half ? slot.upsampled : slot.result_in_raw ? slot.raw : slot.blurred;
}

// Made on first use; a pass that cannot be made is remembered as failed.
Vk_Error ao_create(const Device& device, VkPipelineLayout forward_layout, Ao_Pass& pass, Gpu_Allocator& allocator);
void ao_destroy(Ao_Pass& pass);

// Before the frame's samples: the context's slot, its targets made for the
// render size and this frame's resolution mode when the request asks for
// occlusion or `prepass_wanted` (the screen-space reflections trace the
// prepass too), and forward binding 9 of every material set pointed at
// the slot's occlusion output (or the white default without it). The context's earlier submissions are waited for before a
// set is rewritten.
Vk_Error ao_prepare(Ao_Pass& pass, Forward_Pass& forward, Render_Context& context, const Request_View& request,
                    bool prepass_wanted = false);

// One full-screen triangle of the chain into `target` (and `second` when
// given): the targets go to COLOR_ATTACHMENT_OPTIMAL and stay there; with
// `keep` their contents are loaded, else discarded.
void ao_fullscreen_pass(VkCommandBuffer cb, const Ao_Pass& pass, Gpu_Image& target, VkPipeline pipeline,
                        VkDescriptorSet set, const Ao_Push& push, Gpu_Image* second, bool keep);

// After the acceleration structures of the frame are built: whether the
// traced pass can run, and the traced bindings of the slot's six sets
// written again when the top level, the environment view, the traced
// scene's buffers (`parameters` is the global illumination's buffer) or
// the release generation changed; forward binding 25 gets the traced
// indirect light while the traced illumination runs, else black. Nothing
// else off the traced tier.
Vk_Error ao_prepare_traced(Ao_Pass& pass, Forward_Pass& forward, Render_Context& context,
                           const Request_View& request, const Rt_Scene& rt, const Gpu_Buffer& parameters);

// What the frame decided about the key light for the chain.
struct Ao_Key_Inputs {
    Traced_Key_Effects traced;               // traced_key_effects of the frame
    std::array<float, 3> direction{0.0f, -1.0f, 0.0f};  // the key light's direction
    float scene_extent = 0.0f;               // the largest side of the scene's bounds
};

// The chain's facts for a frame (ao_route's input).
Ao_Chain_Facts ao_chain_facts(const Ao_Pass& pass, const Request_View& request, const Helper_Options& options,
                              const Traced_Key_Effects& traced);
// The constants of the chain's passes before ao_route's per-pass values:
// the estimate's, with the traced-effect mask, the key direction and the
// traced reach.
Ao_Push ao_chain_push(const Request_View& request, const Ao_Route& route, const Ao_Key_Inputs& key,
                      uint32_t width, uint32_t height, uint32_t sample_index);

// Records the prepass, then the chain ao_route gives; the prepass and the
// blurred occlusion are left readable by the shaders. Only the prepass when
// it is wanted without occlusion, nothing without either.
void ao_record(VkCommandBuffer cb, Ao_Pass& pass, Forward_Pass& forward, Render_Context& context,
               const Request_View& request, std::array<float, 2> jitter, uint32_t sample_index,
               const Ao_Floor& floor = {}, const Ao_Key_Inputs& key = {});

}  // namespace tarnwick::render
