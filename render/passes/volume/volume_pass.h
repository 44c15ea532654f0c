// Volumes: a request's density grid (fog, smoke, a glowing cloud; at most
// 256 voxels a side, an optional second channel of heat) lit by the key
// light and the environment and drawn over the frame. The upload puts the
// grid into a 3D image and makes the lighting volumes: the key light's
// transmittance through the grid, four halved levels of it for the light
// scattered more than once, and the sky's light reaching each voxel. Each
// frame brings the lighting up to date (only what the light, the
// environment or the volume's shape changed) and writes a 512-byte uniform
// block; the composite is one full-screen triangle that marches the view
// ray through the grid up to the scene depth, blends the medium over the
// frame's colour and writes its coverage into the veil.
#pragma once

#include <array>
#include <cstdint>

#include "frame_data/frame_math.h"
#include "gpu/context.h"
#include "gpu/resources.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

inline constexpr uint32_t volume_light_side_limit = 256;
inline constexpr uint32_t volume_ambient_side_limit = 64;
inline constexpr uint32_t volume_uniform_bytes = 512;

// 16 blackbody colours from 700 K to 2600 K, each (r, g, b, 0) in linear
// sRGB with luminance 1.
using Blackbody_Table = std::array<float, 64>;
Blackbody_Table volume_blackbody_table();

// The lighting volumes' sizes for a grid: the light volume (each side at
// least 1 and at most 256), its four halved levels, the ambient volume
// (each side at most 64).
struct Volume_Sizes {
    std::array<uint32_t, 3> light{};
    std::array<std::array<uint32_t, 3>, 4> down{};
    std::array<uint32_t, 3> ambient{};
};
Volume_Sizes volume_sizes_for(uint32_t x, uint32_t y, uint32_t z);

// The 512-byte uniform block the composite reads.
struct Volume_Uniforms {
    float inverse_view_projection[16] = {};
    float world_to_volume[16] = {};
    float eye[3] = {};
    float sigma = 0.0f;
    float light_direction[3] = {};
    float zero0 = 0.0f;
    float light_colour[3] = {};
    float zero1 = 0.0f;
    float sky = 0.0f;
    float scatter_albedo = 0.0f;  // (1 - g) w / (1 - g w)
    float diffusion = 0.0f;       // sqrt(3 (1 - w)(1 - g w))
    float inner_glow = 0.0f;      // 1: the light scattered more than once is drawn
    float albedo[3] = {};
    float steps = 128.0f;
    float size[2] = {};
    float sample_jitter = 0.0f;
    float one = 1.0f;
    float phase[4] = {};  // g_HG, g_D, alpha, w_D
    float glow = 0.0f;
    float voxel_size = 0.0f;
    float zero2[2] = {};
    float blackbody[64] = {};
};
static_assert(sizeof(Volume_Uniforms) == volume_uniform_bytes);
static_assert(offsetof(Volume_Uniforms, sigma) == 140);
static_assert(offsetof(Volume_Uniforms, sky) == 176);
static_assert(offsetof(Volume_Uniforms, albedo) == 192);
static_assert(offsetof(Volume_Uniforms, size) == 208);
static_assert(offsetof(Volume_Uniforms, phase) == 224);
static_assert(offsetof(Volume_Uniforms, glow) == 240);
static_assert(offsetof(Volume_Uniforms, blackbody) == 256);

// The droplet phase fit (g_HG, g_D, alpha, w_D) for a diameter in
// micrometres (clamped to 5..50) and its mean cosine.
std::array<float, 4> volume_phase_fit(float droplet_um);
float volume_mean_cosine(const std::array<float, 4>& fit);

// What the frame lights the volume with: K, the direction the key light
// travels in (the direction towards the light is -K), and its colour times
// its intensity; a request without a key direction takes a fixed one.
struct Volume_Key {
    Vec3 k{};
    Vec3 colour{};
};
Volume_Key volume_key_of(const Request_View& request);

// The frame's view of the volume: its world matrix W and the inverse M, the
// extinction scale, and whether it can be drawn at all (a placement that
// cannot be inverted or a light direction that vanishes in volume space
// gives no volume for the frame, with a warning).
struct Volume_Placement {
    Mat4 world{}, to_volume{};
    float sigma = 0.0f;
    Vec3 light_step{};  // M (-K) scaled so a step is two voxels of the longest side
    float step = 0.0f;
    bool drawable = false;
};
Volume_Placement volume_placement_of(const Request_View& request, const Volume_Key& key,
                                     const std::array<uint32_t, 3>& light_size);

// The uniform block of one frame (the blackbody table left for the caller).
struct Volume_Frame_Inputs {
    std::array<float, 2> jitter{};
    uint32_t sample_index = 0;
    uint32_t width = 0, height = 0;
    bool environment_on = false;
    bool two_channel = false;
};
Volume_Uniforms volume_uniforms_of(const Request_View& request, const Volume_Placement& placement,
                                   const Volume_Key& key, const std::array<uint32_t, 3>& light_size,
                                   const Volume_Frame_Inputs& inputs);

struct Volume_Pass {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout volume_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout volume_layout = VK_NULL_HANDLE;
    VkPipeline volume_pipeline = VK_NULL_HANDLE;
    VkDescriptorSetLayout light_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout light_layout = VK_NULL_HANDLE;
    VkPipeline light_pipeline = VK_NULL_HANDLE;
    VkDescriptorSetLayout ambient_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout ambient_layout = VK_NULL_HANDLE;
    VkPipeline ambient_pipeline = VK_NULL_HANDLE;
    VkDescriptorSetLayout down_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout down_layout = VK_NULL_HANDLE;
    VkPipeline down_pipeline = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet volume_set = VK_NULL_HANDLE, light_set = VK_NULL_HANDLE, ambient_set = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, 4> down_sets{};
    Gpu_Buffer uniforms;
    Gpu_Image density, light;
    std::array<Gpu_Image, 4> down;
    Gpu_Image ambient;
    uint64_t scene_key = 0;
    std::array<uint32_t, 3> grid{};
    uint8_t head[wire::VOLUME_HEAD_BYTES] = {};
    bool two_channel = false;
    Blackbody_Table blackbody{};
    // What the lighting was last computed for.
    Vec3 lit_direction{};
    uint64_t lit_scene_key = 0;
    VkImageView bound_depth = VK_NULL_HANDLE;
    uint64_t ambient_scene_key = 0;
    VkImageView ambient_view = VK_NULL_HANDLE;
    float ambient_yaw = 0.0f;
    Vec3 ambient_normal{};
    std::array<float, 10> shape_key{};
    // Dispatch counts so far (what the frames recomputed).
    uint64_t light_runs = 0, ambient_runs = 0;
    bool failed = false;  // the pass could not be made: volumes stay undrawn
    bool warned = false;  // the frame's volume was refused once already
};

// The fixed objects; the shader loader's error or vk_check's code on
// failure, with everything made destroyed.
Vk_Error volume_create(const Device& device, Gpu_Allocator& allocator, Volume_Pass& pass);
// The grid of the request into the density image, the lighting volumes and
// the sets; releases the last volume when the request has none. A grid
// whose sides are outside 1..256 or whose density count is not x y z is
// refused (Bad_Format) before anything is allocated.
Vk_Error volume_upload(Volume_Pass& pass, Render_Context& context, const Request_View& request);
void volume_release(Volume_Pass& pass);
void volume_destroy(Volume_Pass& pass);

// Makes the pass on the first request with a volume, then uploads.
Vk_Error volume_place(Volume_Pass& pass, const Device& device, Gpu_Allocator& allocator, Render_Context& context,
                      const Request_View& request);

bool volume_ready(const Volume_Pass& pass);

// Before the main pass: the volume set, the light and ambient volumes when
// what they depend on changed, the uniform block. False when the frame has
// no drawable volume (none uploaded, or refused for the frame).
struct Volume_Lighting_Inputs {
    VkImageView depth_view = VK_NULL_HANDLE;
    VkSampler depth_sampler = VK_NULL_HANDLE;
    VkImageView environment_view = VK_NULL_HANDLE;
    VkSampler environment_sampler = VK_NULL_HANDLE;
    float yaw = 0.0f;
    Vec3 ground_normal{0.0f, 1.0f, 0.0f};
    Volume_Frame_Inputs frame;
};
bool volume_record_lighting(VkCommandBuffer cb, Volume_Pass& pass, const Request_View& request,
                            const Volume_Lighting_Inputs& inputs);

// After the splats: the medium over `colour`, its coverage into `veil`
// (R16_SFLOAT), reading `depth`; the depth is left read-only.
void volume_record_composite(VkCommandBuffer cb, Volume_Pass& pass, Gpu_Image& colour, Gpu_Image& veil,
                             Gpu_Image& depth);

}  // namespace tarnwick::render
