// The selection outline: the depth of the objects a request lists in its
// outline ranges is drawn into a mask (two layers, one per group), at twice
// the frame's resolution when the device and the memory budget allow it,
// and outline.comp paints a band around each group's silhouette into the
// tone-mapped frame (B,G,R,A bytes packed one word a pixel).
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

inline constexpr uint32_t outline_push_bytes = 32;
inline constexpr float outline_width = 3.0f;

// One outline range word: bits 0-15 the first object, bits 16-30 the
// object count (0: no range), bit 31 the group (mask layer).
struct Outline_Range {
    uint32_t first = 0, count = 0, group = 0;
};
inline Outline_Range outline_range_of(uint32_t word) {
    return {word & 0xFFFFu, (word >> 16) & 0x7FFFu, word >> 31};
}
// True when one of the eight ranges has a non-zero count.
bool outline_wanted(const uint32_t (&ranges)[8]);

// The batches (begin, end) the ranges of `group` draw, given each object's
// first batch (batches are ordered by object) and the batch count: a range
// reaching past the last object stops there; empty ranges give nothing.
std::vector<std::array<uint32_t, 2>> outline_batch_spans(const uint32_t (&ranges)[8], uint32_t group,
                                                         std::span<const uint32_t> first_batch, uint32_t batch_count);

// The bytes of a mask of `scale` times the frame on each side: a D32 depth
// texel in each of two layers and the colour texel the shadow pipeline
// draws beside them.
uint64_t outline_mask_bytes(uint32_t width, uint32_t height, uint32_t scale);
// The mask's scale: 2 when twice the frame fits the device's image side and
// its bytes fit the budget (0: none known), else 1; 0 when not even the
// frame's own size fits.
uint32_t outline_mask_scale(uint32_t width, uint32_t height, uint32_t max_image_side, uint64_t budget_bytes);

// What outline.comp is pushed.
struct Selection_Outline_Push {
    uint32_t width = 0, height = 0;
    uint32_t scale = 0;
    uint32_t drawn_layers = 0;  // bit L: layer L received a draw
    float band = 0.0f;          // the band's width in frame pixels
    uint32_t zero[3] = {};
};
static_assert(sizeof(Selection_Outline_Push) == outline_push_bytes);

struct Outline_Slot {
    const Device* device = nullptr;
    uint32_t width = 0, height = 0;  // the mask's size
    uint32_t scale = 0;
    Gpu_Image depth;                 // D32_SFLOAT, two layers; its own view shows both
    std::array<VkImageView, 2> depth_layer_views{};
    Gpu_Image colour;                // A2B10G10R10_UNORM_PACK32, drawn beside the depth, never kept
    VkImageView colour_layer_view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkBuffer written_buffer = VK_NULL_HANDLE;
    VkImageView written_view = VK_NULL_HANDLE;
    uint64_t written_releases = 0;
};

struct Outline_Pass {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;  // 0 combined sampler, 1 storage buffer; compute
    VkPipelineLayout layout = VK_NULL_HANDLE;           // the set and 32 push bytes
    VkPipeline pipeline = VK_NULL_HANDLE;               // outline.comp
    VkSampler sampler = VK_NULL_HANDLE;                 // nearest, clamp to edge, no mips
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::array<Outline_Slot, 4> slots;                  // one per frame slot
    bool failed = false;  // the pass could not be made on this device: frames go without outlines
};

// Layouts, sampler, pool, the four slot sets and the pipeline; on failure
// what was made is destroyed and the error returned.
Vk_Error outline_create(const Device& device, Gpu_Allocator& allocator, Outline_Pass& out);
void outline_slot_release(Outline_Pass& pass, Outline_Slot& slot);
void outline_destroy(Outline_Pass& pass);

// Draws the mask of the request's outline ranges into the slot's images
// (made or remade for the frame's size) and writes the slot's set for
// `pixels`; the push block for outline_record, with drawn_layers 0 when
// there is nothing to outline (no pipeline, no range, a scene other than
// the uploaded one, no mask that can be made).
Selection_Outline_Push outline_prepare(VkCommandBuffer cb, Outline_Pass& pass, const Forward_Pass& forward,
                             const Request_View& request, uint32_t slot, VkBuffer pixels, uint32_t width,
                             uint32_t height);
// Paints the outlines into `pixels` after the tone mapping wrote them;
// nothing when no layer was drawn.
void outline_record(VkCommandBuffer cb, Outline_Pass& pass, uint32_t slot, const Selection_Outline_Push& push);

}  // namespace tarnwick::render
