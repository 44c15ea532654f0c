// Glass and blended materials: the blended batches are drawn after the
// opaque scene with the transmissive fragment shaders, which write their
// fragments into a nine-layer 32-bit storage image (an order-independent
// transparency buffer) instead of colour attachments; a full-screen resolve
// then composites that image over the frame. Refraction reads a mip-mapped
// copy of the frame's colour taken just before.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Forward_Pass;

inline constexpr uint32_t transmission_layers = 9;
inline constexpr uint32_t transmission_slot_count = 4;
// The colour copy's mip chain is drawn level by level; at most this many.
inline constexpr uint32_t transmission_copy_level_limit = 16;
// The forward set's binding of the colour copy and of the scene's top-level
// acceleration structure.
inline constexpr uint32_t transmission_copy_binding = 12;

// Variant keys: a traced form (bits 32-39 nonzero) and a soft-shadow form
// (bits 40 and up nonzero). The material features key none: no shader
// reads their constants.
inline constexpr uint64_t transmission_key_traced = 1ull << 32;
inline constexpr uint64_t transmission_key_soft = 1ull << 40;
uint64_t transmission_variant_key(bool traced, bool soft);

// The colour copy's level count: the smallest L >= 1 with
// min(width, height) >> L <= 7 (shifts of 32 and more give 0).
uint32_t transmission_copy_levels(uint32_t width, uint32_t height);

struct Transmission_Slot {
    const Device* device = nullptr;
    uint32_t width = 0, height = 0;
    Gpu_Image colour_copy;  // RGBA16F with its mip chain
    Gpu_Image layers;       // R32_UINT, a 2D array of nine layers
    VkDescriptorSet resolve_set = VK_NULL_HANDLE;
    VkDescriptorSet draw_set = VK_NULL_HANDLE;
    // One view per level of the copy; set i reads level i - 1 to draw level i.
    std::array<VkImageView, transmission_copy_level_limit> level_views{};
    std::array<VkDescriptorSet, transmission_copy_level_limit> level_sets{};
};

struct Transmission_Pass {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkPipeline default_variant = VK_NULL_HANDLE;
    VkPipeline traced_default_variant = VK_NULL_HANDLE;  // only where rays are traced
    std::unordered_map<uint64_t, VkPipeline> variants;
    VkPipelineLayout resolve_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_a = VK_NULL_HANDLE;
    VkPipelineLayout draw_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_b = VK_NULL_HANDLE;
    VkPipeline resolve = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    // The copy's levels are drawn from the level above (colour_halve.frag):
    // lavapipe's blits of half-float images fault its queue thread.
    VkDescriptorSetLayout halve_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout halve_layout = VK_NULL_HANDLE;
    VkPipeline halve = VK_NULL_HANDLE;
    VkDescriptorPool halve_pool = VK_NULL_HANDLE;
    std::array<Transmission_Slot, transmission_slot_count> slots;
    bool failed = false;  // could not be made: blended batches stay undrawn
    // What binding 12 of the material sets was last written with, and into
    // which build of the sets (Forward_Pass::material_set_builds). A new
    // copy image or new sets may reuse the old handles, so a remade slot
    // forgets its view and the sets are known by their build.
    VkImageView bound_copy = VK_NULL_HANDLE;
    uint64_t bound_set_build = 0;
    // The acceleration structure last written at binding 40 and the
    // resource release count it was written under.
    VkAccelerationStructureKHR bound_tlas = VK_NULL_HANDLE;
    uint64_t bound_tlas_generation = 0;
    bool resolved = false;  // this frame's layers were composited
};

// Made with the forward set layout (set 0 of the draws); on failure the
// record is destroyed and zeroed and the error returned.
Vk_Error transmission_create(const Device& device, VkDescriptorSetLayout forward_set_layout, Transmission_Pass& pass,
                             Gpu_Allocator& allocator);
// The cached pipeline of a key, made on first use; an error leaves it null.
Vk_Error transmission_variant_pipeline(Transmission_Pass& pass, uint64_t key, VkPipeline& pipeline);
// Before the frame's samples: nothing when the scene has no blended batch;
// else slot `slot`'s images at the context's size (rebuilt after a resize
// or a device change) and the colour copy at binding 12 of every material
// set (the opaque black default where there is none).
Vk_Error transmission_ensure_targets(Transmission_Pass& pass, Forward_Pass& forward, Render_Context& context,
                                     uint32_t slot);
void transmission_bind_copy(Transmission_Pass& pass, Forward_Pass& forward, const Transmission_Slot* slot);
// Destroys the slot's images and level views; its sets stay.
void transmission_slot_release(Transmission_Slot& slot, Gpu_Allocator& allocator);
void transmission_destroy(Transmission_Pass& pass);

// Writes `tlas` at binding 40 of every material set when it or the release
// count differs from what was written last; nothing without material sets.
// Returns whether it wrote.
bool scene_sets_bind_tlas(Transmission_Pass& pass, Forward_Pass& forward, VkAccelerationStructureKHR tlas);

// Whether the frame draws its blended batches here: an uploaded scene of
// the request with a blended batch, in the shaded display mode.
bool transmission_wanted(const Forward_Pass& forward, const Request_View& request);

// The recorder's stage (timing region 88): the colour copy with its mip
// chain, the cleared layer image, the blended batches against the depth,
// and the resolve over the colour image. `tlas` is the scene's top-level
// acceleration structure or null (the raster form is drawn then). The
// colour image is left as a colour attachment.
void transmission_record(VkCommandBuffer cb, Transmission_Pass& pass, Forward_Pass& forward, Render_Context& context,
                         const Request_View& request, uint32_t slot, std::array<float, 2> jitter,
                         VkAccelerationStructureKHR tlas);

}  // namespace tarnwick::render
