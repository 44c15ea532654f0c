// Level-of-detail pieces culled on the GPU: a compute pass tests every
// piece's world box against a view's planes, picks its level and writes one
// indexed indirect draw a seen piece into its batch's range, with a count
// per batch, so the batches are drawn with vkCmdDrawIndexedIndirectCount.
// Five views (the camera and four shadow cascades) each have their own
// range of commands and counts.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gpu/context.h"
#include "gpu/device.h"
#include "gpu/resources.h"
#include "passes/pieces/piece_select.h"

namespace tarnwick::render {

inline constexpr uint32_t piece_cull_views = 5;
inline constexpr uint32_t piece_draw_bytes = 20;  // one indexed indirect draw

struct Pieces_Pass {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // Five views' draws a piece; five views' counts a batch.
    Gpu_Buffer piece_draws, batch_counts;
    int64_t piece_capacity = 0, batch_capacity = 0;
    // The records the shader reads, written from the adopted set.
    Gpu_Buffer pieces, boxes, levels;
    VkBuffer written_for = VK_NULL_HANDLE;  // the level index buffer of the set written
    uint64_t written_boxes = 0;             // and the revision of its world boxes
    std::array<uint8_t, piece_cull_views> gpu_selected{};
    uint32_t culled_pieces = 0, culled_batches = 0;  // the counts of the last culling
};

// The pass's pipeline and set; an empty pass and success on a device that
// cannot draw with a count from a buffer.
Vk_Error pieces_create(const Device& device, Gpu_Allocator& allocator, Pieces_Pass& pass);

// Draw and count buffers for at least the counts (one element for 0);
// capacities 0 after a failure.
Vk_Error pieces_ensure_room(Pieces_Pass& pass, Gpu_Allocator& allocator, int64_t piece_count, int64_t batch_count);

void pieces_views_destroy(Pieces_Pass& pass);

// The 128-byte push block of one view: the four side planes, near, far, the
// piece count, the view's command and count offsets, the instance count,
// the eye and the level factor.
struct Piece_Cull_Push {
    float planes[6][4];
    uint32_t piece_count;
    uint32_t command_base;
    uint32_t count_base;
    uint32_t instances;
    float eye[3];
    float level_factor;
};
static_assert(sizeof(Piece_Cull_Push) == 128);

Piece_Cull_Push piece_cull_push(const Piece_View& view, uint32_t view_index, uint32_t piece_count,
                                uint32_t batch_count);

// Records the culling of views first_view, first_view + 1, ... (one a row
// of `views`; the others keep their selection) over
// the set's pieces: the records written when the set changed (after the
// submission in flight, which may read them), the counts cleared, one
// dispatch a view and the barrier to the indirect reads. False (nothing
// recorded, no view selected) when the pass or the set cannot.
bool pieces_cull_record(VkCommandBuffer cb, Render_Context& context, Pieces_Pass& pass, const Piece_Set& set,
                        uint32_t batch_count, uint32_t first_view, std::span<const Piece_View> views);

// Draws batch `batch` (its pieces from `first_piece`, at most `piece_count`)
// as view `view` chose them; the level index buffer must be bound.
void pieces_draw_culled(VkCommandBuffer cb, const Pieces_Pass& pass, uint32_t view, uint32_t batch,
                        uint32_t first_piece, uint32_t piece_count);

}  // namespace tarnwick::render
