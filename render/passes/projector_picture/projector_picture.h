// The projector picture pass: a compute pass that paints the beam of a
// projector light (a spot light casting one of the procedural patterns)
// into the tone-mapped frame, B,G,R,A bytes packed one word a pixel in a
// storage buffer, after the tone mapping has written it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "frame_data/frame_lights.h"
#include "gpu/context.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

inline constexpr uint32_t projector_push_bytes = 128;

// The set and what it was written with, with gpu_release_count() then: the
// tone mapping's pixel buffer is made again for each output size, and a new
// buffer can reuse a destroyed one's handle.
struct Projector_Slot {
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkBuffer written_buffer = VK_NULL_HANDLE;
    VkImageView written_view = VK_NULL_HANDLE;
    uint64_t written_releases = 0;
};

struct Projector_Picture_Pass {
    const Device* device = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;  // 0 combined sampler, 1 storage buffer; compute
    VkPipelineLayout layout = VK_NULL_HANDLE;           // the set and 128 push bytes
    VkPipeline pipeline = VK_NULL_HANDLE;               // projector_picture.comp
    VkSampler sampler = VK_NULL_HANDLE;                 // linear, nearest mip, clamp to edge
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::array<Projector_Slot, 4> slots;                // one per frame slot
};

// The push block: the inverse of the camera's view-projection; the light's
// position and the projector's reach; its direction and the tangent of its
// cone (outer angle capped at 1.5); its colour over its largest component
// (at least 1e-6) raised to 1 / 2.2, with the pattern layer; the frame size.
struct Projector_Push {
    float inverse_view_projection[16] = {};
    float position_reach[4] = {};
    float direction_cone[4] = {};
    float colour_pattern[4] = {};
    uint32_t width = 0, height = 0;
    uint32_t zero[2] = {};
};
static_assert(sizeof(Projector_Push) == projector_push_bytes);

// The first light of the list that is the request's projector: its stable
// key is the settings' projector_key (not 0), it is a spot light (type 3)
// that casts a shadow and carries a procedural pattern (Stripes 2 to
// Leaves 6). None when there is no such light or projector_reach is not
// positive.
std::optional<Frame_Light> projector_light_of(const Request_View& request, std::span<const Frame_Light> lights);
Projector_Push projector_push_of(const Request_View& request, const Frame_Light& light, uint32_t width,
                                 uint32_t height);

// Layouts, sampler, pool, the four slot sets and the pipeline; on failure
// what was made is destroyed, the record is zero and the error returned.
Vk_Error projector_picture_create(const Device& device, Projector_Picture_Pass& out);
void projector_picture_destroy(Projector_Picture_Pass& pass);

// Dispatches the pass over `pixels` (width x height words) with the pattern
// array `patterns` for the frame slot `slot` (0-3), rewriting the slot's set
// only when the buffer or the view changed, and makes the writes visible to
// later compute and transfer reads. Nothing without the pipeline or a view.
void projector_picture_record(VkCommandBuffer cb, Projector_Picture_Pass& pass, uint32_t slot, VkBuffer pixels,
                              VkImageView patterns, const Projector_Push& push);

}  // namespace tarnwick::render
