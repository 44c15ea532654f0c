// The normal-map convention measurement: for every normal map the scene's
// materials use, a compute shader estimates how strongly the map's vectors
// curl when read green-down against green-up (a map read the right way is
// the gradient of a height field and does not curl); the ratios become a
// verdict per texture and a vote of the whole file, and the verdict is
// written into word 15 of each material record (1 = read green down), which
// the forward shading reads. The results are read back and logged a frame
// later.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Forward_Pass;

enum Nconv_Mode : uint32_t { Nconv_Default = 0, Nconv_Off = 1, Nconv_All = 2 };

// The material word the apply step writes (in a 192-word record).
inline constexpr uint32_t nconv_material_word = 15;
// Partial entries per measured texture (one per workgroup of its dispatch).
inline constexpr uint32_t nconv_partials = 256;

struct Nconv_Slot {
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> sets;  // texture capacity + 1
    Gpu_Buffer results;                 // host-visible, host-cached
    Gpu_Buffer material_map;            // one i32 per material, host-visible
    int64_t texture_capacity = 0, material_capacity = 0;
    int64_t measured = 0;
    bool read = false;
    std::vector<int32_t> textures;  // the texture indices measured, in order
};

struct Normal_Convention {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    std::array<Nconv_Slot, 2> slots;
    uint32_t current = 0;
    uint64_t texture_set_key = 0, apply_key = 0;
    bool failed = false;  // could not be made: maps are read as stored
};

// Returns at once when the pipeline exists for `device`; otherwise releases
// everything and makes the set layout, pipeline layout, sampler and the
// pipeline of normal_convention.comp, returning the first failure.
Vk_Error normal_convention_ensure(Normal_Convention& state, const Device& device, Gpu_Allocator& allocator);
void nconv_slot_free(Normal_Convention& state, Nconv_Slot& slot);
void normal_convention_release(Normal_Convention& state);

// The CPU's reading of a texture's ratio R (green-down curl over green-up)
// under the file's vote V: green down when R < 0.6, or when V < 0 and
// R <= 5/3. The shader's apply step decides the same way.
bool nconv_reads_green_down(float ratio, float vote);

// The textures to measure, in order of first use by the materials (each
// once): a material's normal texture when it is a GPU texture with an image
// (`has_image`), unless the mode is Off (nothing) or, in the default mode,
// its descriptor's convention bit 0 is set.
std::vector<int32_t> nconv_texture_list(std::span<const int32_t> normal_textures, std::span<const uint8_t> has_image,
                                        std::span<const uint32_t> descriptor_flags, uint32_t mode);
// One entry per material: the position of its normal texture in `list`,
// -1 when it is not measured, -2 when it is but the descriptor's bit 1 is
// set and the mode is not All.
std::vector<int32_t> nconv_material_map(std::span<const int32_t> normal_textures, std::span<const int32_t> list,
                                        std::span<const uint32_t> descriptor_flags, uint32_t mode);
// The first level at most 256 wide, never beyond the last level.
uint32_t nconv_mip_level(uint32_t width, uint32_t levels);
// The results buffer's size for a texture capacity: C * 2056 + 8 bytes.
uint64_t nconv_results_bytes(int64_t capacity);

// The recorder's first stage: the readback and log of the previous
// measurement, a new measurement when the texture set changed, and the
// apply step whenever the material buffer was uploaded again. Nothing in
// mode Off beyond the readback; made on first use.
void nconv_record(VkCommandBuffer cb, Normal_Convention& state, Forward_Pass& forward, Render_Context& context,
                  const Request_View& request);

}  // namespace tarnwick::render
