// The image-based lighting pass: keeps the request's environment ready for
// the lighting shaders. A new environment path is analysed on the CPU
// (env/env.h), its working picture uploaded as a mipmapped equirectangular
// texture and prefiltered on the GPU into a specular and a secondary cube,
// beside the 16 x 16 irradiance cube; the result is kept with its path, so
// that the same environment costs nothing after the first request, and a
// path that failed is not tried again until another one succeeds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/env_cache.h"
#include "gpu/context.h"

namespace tarnwick::render {

struct Ibl {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkDescriptorSetLayout prefilter_set_layout = VK_NULL_HANDLE;  // 0 sampled source, 1 storage mip
    VkPipelineLayout prefilter_layout = VK_NULL_HANDLE;           // 28 bytes of push constants
    VkPipeline prefilter_pipeline = VK_NULL_HANDLE;               // ibl_prefilter.comp, made by the first prefiltering
    VkDescriptorPool prefilter_pool = VK_NULL_HANDLE;             // 22 sets, freed one by one
    VkSampler equirect_sampler = VK_NULL_HANDLE;                  // repeat in U, clamp in V
    VkSampler clamp_sampler = VK_NULL_HANDLE;
    Environment environment;
    std::string cached_path;
    std::string failed_path;
    // The cube views last written into the forward pass's material sets.
    std::array<VkImageView, 3> bound_views{};
    std::vector<VkDescriptorSet> bound_sets;
    uint64_t bound_releases = 0;  // gpu_release_count when they were written
    // The environment cache's device and shader part of the key (0: not
    // worked out yet, or no cache for want of the shader file).
    uint64_t cache_stamp = 0;
};

// One cube of a prefilter run: the cube and, per mip, its storage view and
// descriptor set.
struct Prefilter_Chain {
    Gpu_Image cube;
    uint32_t mode = 0;  // 0 specular, 1 secondary
    std::vector<VkImageView> mip_views;
    std::vector<VkDescriptorSet> mip_sets;
};

// The 28 bytes each prefilter dispatch pushes.
struct Prefilter_Push {
    uint32_t face_width = 0, face_height = 0;
    int32_t source_width = 0, source_height = 0;
    float roughness = 0.0f;
    uint32_t sample_count = 0;
    uint32_t mode = 0;
};
static_assert(sizeof(Prefilter_Push) == 28);

struct Prefilter_Sizes {
    uint32_t source_mips = 0;  // floor(log2(max(w, h))) + 1, at most 11
    uint32_t face = 0;         // clamp(w / 4, 4, 256)
    uint32_t cube_mips = 0;    // floor(log2(face)) + 1, at most 11
};
Prefilter_Sizes prefilter_sizes(uint32_t width, uint32_t height);
// The push of mip `mip` of `cube_mips` for a chain of `mode`: roughness t
// (secondary) or t * t (specular) with t = mip / (cube_mips - 1), samples
// trunc(t * 192) + 64.
Prefilter_Push prefilter_push(uint32_t mip, const Prefilter_Sizes& sizes, uint32_t mode, uint32_t source_width,
                              uint32_t source_height);

// The yaw that turns the environment's sun to its resting place:
// sun_rest_turn of the sun direction, 0 without a sun.
float environment_auto_yaw(const Environment& environment);

// Layouts, pool and samplers; the prefilter pipeline is made by the first
// environment that is not in the cache (a helper started for one thumbnail
// usually takes its cubes from there, and a cold compile of the shader
// costs more than the upload). No_Feature for a Vulkan refusal; on failure
// the record is destroyed and zeroed.
Vk_Error ibl_create(const Device& device, Gpu_Allocator& allocator, Ibl& out);
void ibl_destroy(Ibl& ibl);

// Keeps, loads, or releases (empty path) the environment of `path`. Failures
// (also a prefilter shader that is missing) are logged, set fallback bit 2
// of the context and remember the path.
void ibl_ensure_environment(Ibl& ibl, Render_Context& context, const std::string& path);
// The environment of `path` taken from the cache folder only, as a helper
// does for a request's default environment right after its bring-up (a
// miss decodes and prefilters nothing, reports nothing and is left to the
// request; a damaged file is logged). True when the pass holds it.
bool ibl_take_from_cache(Ibl& ibl, Render_Context& context, const std::string& path);
// Uploads and prefilters the CPU half of `environment` in one submission,
// making the prefilter pipeline first when there is none (the shader
// loader's error for a missing shader); on success the environment holds
// its three cubes and its source mips.
Vk_Error prefilter_environment(Ibl& ibl, Render_Context& context, Environment& environment);

// The environment cache's stamp of a device: its pipeline cache UUID, vendor,
// device and driver version and the prefilter shader's bytes; 0 when the
// shader file cannot be read.
uint64_t environment_cache_stamp(const Device& device);
// An environment made of a cache file's view: its cubes allocated and
// uploaded in one submission, its sun facts and irradiance set (not `valid`,
// not named).
Vk_Error upload_prefiltered(Ibl& ibl, Render_Context& context, const Env_Cache_View& entry, Environment& out);
// The cache entry of a prefiltered environment: both cubes read back.
Vk_Error read_back_prefiltered(Ibl& ibl, Render_Context& context, Environment& environment, Env_Cache_Entry& out);

Vk_Error prefilter_chain_build(Ibl& ibl, Prefilter_Chain& chain, VkImageView source, uint32_t mip_count);
void prefilter_chain_record(VkCommandBuffer cb, Ibl& ibl, Prefilter_Chain& chain, const Prefilter_Sizes& sizes,
                            uint32_t source_width, uint32_t source_height);
void prefilter_chain_release(Ibl& ibl, Prefilter_Chain& chain);

}  // namespace tarnwick::render
