// What lies under one pixel of the frame: the request names the pixel
// (settings `pick_pixel`), the scene is drawn once more into a 32 x 32
// window of integer targets centred on it, a compute shader turns the
// targets into the answer, and the answer is read back after the frame has
// completed and sent with the done message. One slot per frame slot, so
// that frames in flight never share pick memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Forward_Pass;

inline constexpr uint32_t pick_window_side = 32;

// 192 bytes the resolve shader reads.
struct Pick_Params {
    float view_projection[16] = {};
    float inverse_view_projection[16] = {};
    float eye[3] = {};
    float one = 1.0f;
    float origin[2] = {};  // x - 17, y - 17
    float output_size[2] = {};
    float centre[2] = {};  // (x - 1) + 0.5, (y - 1) + 0.5
    float twelve = 12.0f;
    float edge = 0.94f;
    uint32_t pick_pixel = 0;
    uint32_t zero[3] = {};
};
static_assert(sizeof(Pick_Params) == 192);

// The pixel of `pick_pixel` (x, y from 1) when it is inside the output.
std::optional<std::array<uint32_t, 2>> pick_pixel_of(uint32_t pick_pixel, uint32_t width, uint32_t height);
Pick_Params pick_params_of(const Request_View& request, uint32_t pick_pixel, uint32_t width, uint32_t height);
// Whether an object is left out of the pick: inside the `pick_skip` range
// (first in bits 0-15, count in bits 16-30) or inside a non-negative
// `outline_ranges` word (first in bits 0-15, count in bits 16-30).
bool pick_skips_object(uint32_t object, uint32_t pick_skip, const uint32_t (&outline_ranges)[8]);
// The six planes around the pixel's 33 x 33 neighbourhood, depth 0 to 1.
std::array<std::array<float, 4>, 6> pick_planes(const Request_View& request, uint32_t x, uint32_t y, uint32_t width,
                                                uint32_t height);

// The answer: kind (the low 3 bits of result word 0), the recorded pixel,
// result word 2 and result words 3-14.
struct Pick_Answer {
    uint32_t kind = 0;
    uint32_t pixel = 0;
    uint32_t word2 = 0;
    std::array<uint32_t, 12> words{};
};

struct Pick_Slot {
    const Device* device = nullptr;
    std::array<Gpu_Image, 3> targets;
    Gpu_Image depth;
    Gpu_Buffer params, result;
    VkDescriptorSet resolve_set = VK_NULL_HANDLE;
    VkDescriptorSet depth_set = VK_NULL_HANDLE;  // the splat pick's
    bool resolve_written = false;
    bool recorded = false;
    uint32_t recorded_pixel = 0;
};

struct Pick_Pass {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkPipelineLayout draw_layout = VK_NULL_HANDLE;
    VkPipeline draw = VK_NULL_HANDLE;
    VkDescriptorSetLayout resolve_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout resolve_layout = VK_NULL_HANDLE;
    VkPipeline resolve = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorPool resolve_pool = VK_NULL_HANDLE;
    // The splat pick: the splat layer's depth at the pixel against the
    // scene's answer (pick_depth.comp), on every device.
    VkDescriptorSetLayout depth_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout depth_layout = VK_NULL_HANDLE;
    VkPipeline depth = VK_NULL_HANDLE;
    VkDescriptorPool depth_pool = VK_NULL_HANDLE;
    std::array<Pick_Slot, 4> slots;
    bool failed = false;  // could not be made: every answer is empty
};

// The splat pick's objects, and the scene pick's draw and resolve objects
// on a device with geometry shaders (without them the splat pick alone
// answers); on failure the record is destroyed.
Vk_Error pick_create(const Device& device, VkDescriptorSetLayout forward_set_layout, Pick_Pass& pass,
                     Gpu_Allocator& allocator);
void pick_slot_release(Pick_Slot& slot, Gpu_Allocator& allocator);
void pick_destroy(Pick_Pass& pass);

// Records the pick of the request into slot `slot` (after the frame's
// drawing, in its last command buffer): the scene's answer when the
// request's scene is uploaded, then the splat layer's when `splat_depth`
// (the layer's depth, drawn this frame) is given and opaque splats cover
// the pixel (in front of any mesh there). A splat answer has word 2 (the
// object) 0, words 10 and 11 (a mesh hit's material and triangle) all ones
// and no hit point (the layer keeps no splat depth). Nothing without a pixel inside the output or
// without either source. Failures leave the frame without a pick.
void pick_ensure_slot(VkCommandBuffer cb, Pick_Pass& pass, Forward_Pass& forward, const Request_View& request,
                      uint32_t slot, uint32_t width, uint32_t height, Gpu_Image* splat_depth = nullptr);
// After the frame's fence: the slot's answer (all zero when it recorded
// nothing), its recorded flag cleared.
Pick_Answer pick_read_back(Pick_Pass& pass, uint32_t slot);

}  // namespace tarnwick::render
