// The post-processing pass: eight fullscreen pipelines (bloom prefilter,
// down, up and composite, the two depth-of-field halves, the line art and
// posterize) over one set layout of three combined image samplers, and per
// target slot the float images the effects ping-pong between with
// fourteen descriptor sets. `post_record_chain` records the effects a
// request asks for, in a fixed order, starting from slot image 0 (the
// frame's accumulated colour at output size).
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <vector>

#include "gpu/context.h"
#include "gpu/pipeline.h"
#include "gpu/resources.h"
#include "passes/volumetric/volumetric.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

inline constexpr uint32_t post_slots = 4;
inline constexpr uint32_t post_sets_per_slot = 14;
inline constexpr uint32_t bloom_max_levels = 5;

enum class Post_Pipeline : uint32_t {
    Bloom_Prefilter = 0,
    Bloom_Down = 1,
    Bloom_Up = 2,
    Bloom_Composite = 3,
    Dof_Horizontal = 4,
    Dof_Vertical = 5,
    Freestyle = 6,
    Posterize = 7,
    Volumetric = 8,  // the volumetric light pass's own pipeline and set
};
inline constexpr uint32_t post_pipeline_count = 8;

// The images of a slot by role; Down_0 + k and Up_0 + k name bloom level k.
enum class Post_Image : uint32_t {
    None = 0,
    Image_0,
    Image_1,
    Image_2,
    Image_3,
    Image_4,
    Outline,
    Down_0,
    Up_0 = Down_0 + bloom_max_levels,
    Count = Up_0 + bloom_max_levels - 1,
};
inline Post_Image down_level(uint32_t k) { return Post_Image(uint32_t(Post_Image::Down_0) + k); }
inline Post_Image up_level(uint32_t k) { return Post_Image(uint32_t(Post_Image::Up_0) + k); }

struct Post_Slot {
    const Device* device = nullptr;  // null: never made
    uint32_t width = 0, height = 0;
    std::array<Gpu_Image, 5> images;  // 0-2 RGBA32F, 3 not made (no step reads it), 4 R16F
    Gpu_Image outline;                // only while the line art is on
    std::array<Gpu_Image, bloom_max_levels> down;
    std::array<Gpu_Image, bloom_max_levels - 1> up;
    uint32_t levels = 0;
    std::array<VkDescriptorSet, post_sets_per_slot> sets{};
};

struct Post_Pass {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::array<VkPipeline, post_pipeline_count> pipelines{};
    // The pipelines while they compile on worker threads (post_create
    // starts them, post_pipelines_take waits for them).
    std::array<std::shared_future<Pipeline_Answer>, post_pipeline_count> started;
    VkSampler linear = VK_NULL_HANDLE;
    VkSampler nearest = VK_NULL_HANDLE;
    std::array<Post_Slot, post_slots> slots;
};

// Which effects a request turns on. The line art also needs its target
// (`outline_target`: the slot has one), the volumetric light its pass and
// a scene of some extent (`volumetric_ready`).
struct Post_Effects {
    bool outline = false;
    bool depth_of_field = false;
    bool volumetric = false;
    bool volumetric_before_bloom = false;
    bool bloom = false;
    bool posterize = false;
};
// Line art asked for: bit 0 of freestyle_flags and one of bits 1-3.
bool freestyle_wanted(const wire::RenderSettings& settings);
Post_Effects post_effects_of(const Request_View& request, bool outline_target, bool volumetric_ready = false);

// Bloom levels for an output size: the consecutive halvings (from half
// size) whose smaller side is at least 8 pixels, 1 to 5.
uint32_t bloom_level_count(uint32_t width, uint32_t height);
// Level k's size: max(1, size >> (k + 1)).
uint32_t bloom_level_side(uint32_t side, uint32_t level);

// One fullscreen pass of the chain: the pipeline, the slot set it reads,
// the image it writes (and a second one for the horizontal depth of
// field), and the image whose texel size the bloom passes push.
struct Post_Step {
    Post_Pipeline pipeline = Post_Pipeline::Posterize;
    uint32_t set = 0;
    Post_Image target = Post_Image::None;
    Post_Image second = Post_Image::None;
    Post_Image input = Post_Image::None;
};
// The chain's passes in order, what each effect starts from and the image
// that holds the result (Image_0 when nothing runs).
struct Post_Route {
    std::vector<Post_Step> steps;
    Post_Image before_dof = Post_Image::Image_0;
    Post_Image bloom_source = Post_Image::Image_0;
    Post_Image posterize_source = Post_Image::Image_0;
    Post_Image result = Post_Image::Image_0;
};
Post_Route post_route(const Post_Effects& effects, uint32_t levels);

// The push blocks.
struct Outline_Push {
    float thickness, opacity, depth_threshold, crease_threshold;
    float texel[2], size[2];
    float edge_softness, crease_softness, depth_fade, line_style;
    float depth_a, depth_b, dash_length, dash_gap;
    float colour[3], modes;
    float tile[2], camera_distance, flag;
};
static_assert(sizeof(Outline_Push) == 96);
struct Dof_Push {
    float focus_distance, focus_band, largest_radius, blades;
    float texel[2], zero0[2];
    float size_texel[4];
    float depth_a, depth_b, bokeh_rotation, zero1;
};
static_assert(sizeof(Dof_Push) == 64);
struct Bloom_Push {
    float threshold, intensity, radius, option;
    float input_texel[2], pass_value, zero0;
    float zero1[8];
};
static_assert(sizeof(Bloom_Push) == 64);
struct Posterize_Push {
    float levels, exposure_scale, gamma, op;
};
static_assert(sizeof(Posterize_Push) == 16);

// The camera's depth-buffer to distance terms: distance = a / (depth + b);
// (0, 1) without a usable near and far plane.
std::array<float, 2> linear_depth_terms(const wire::CameraRecord& camera);
Outline_Push outline_push_of(const Request_View& request, uint32_t width, uint32_t height);
// `output` is the context's output size; `width` x `height` the slot's.
Dof_Push dof_push_of(const Request_View& request, uint32_t width, uint32_t height);
// The focus distance: the camera distance moved by the focus bias (held
// to +-1.5 half-heights), never below a twentieth of the distance.
float dof_focus_distance(const wire::CameraRecord& camera, float focus_bias);
Bloom_Push bloom_push_of(const wire::RenderSettings& settings);
Posterize_Push posterize_push_of(const wire::RenderSettings& settings);

// Set and pipeline layouts, samplers, the pool with the slots' sets; the
// eight pipelines are started on worker threads (post_pipelines_take). On
// failure what was made is destroyed.
Vk_Error post_create(const Device& device, Post_Pass& pass, Gpu_Allocator& allocator);
// Waits for the started pipelines: None once all eight are made, else the
// first failure (the ones made are kept for the teardown).
Vk_Error post_pipelines_take(Post_Pass& pass);
void post_destroy(Post_Pass& pass);
void post_slot_free(Post_Pass& pass, Post_Slot& slot);

// The slot's images for the context's output size (made again when the
// size or device changed); the line-art target made or dropped as the
// request asks; then every set rewritten for this request's routing.
// A failure leaves the slot empty for the next frame to retry.
Vk_Error post_prepare_slot(Post_Pass& pass, const Render_Context& context, const Request_View& request,
                           Gpu_Image& depth, Post_Slot*& slot, bool volumetric_ready = false);

// Records the chain for the slot: the result image is left in the
// shader-read layout (slot image 0 when no effect runs). The volumetric
// light runs only with its inputs and the scene depth (`depth`).
Gpu_Image& post_record_chain(VkCommandBuffer cb, Post_Pass& pass, Post_Slot& slot, const Request_View& request,
                             uint32_t output_width, uint32_t output_height,
                             const Volumetric_Inputs* volumetric = nullptr, Gpu_Image* depth = nullptr);

}  // namespace tarnwick::render
