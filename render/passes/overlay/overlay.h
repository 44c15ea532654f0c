// The overlay pass: the scene guides drawn over the finished image (the
// origin and its axes, the two shapes of the scale reference, the print
// bed), each first through an x-ray pipeline that shows faintly what lies
// behind the scene, then normally.
#pragma once

#include <array>
#include <cstdint>

#include "gpu/context.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

inline constexpr uint32_t overlay_push_bytes = 128;

struct Overlay_Pass {
    const Device* device = nullptr;
    VkPipelineLayout layout = VK_NULL_HANDLE;  // no sets, 128 push bytes (vertex and fragment)
    VkPipeline normal = VK_NULL_HANDLE;        // depth less-or-equal
    VkPipeline xray = VK_NULL_HANDLE;          // depth greater: only what lies behind the scene
};

// The push block of one guide kind.
struct Overlay_Push {
    float view_projection[16] = {};
    float guide[4] = {};
    float zero = 0;
    float up_y = 0, up_z = 0;
    float kind = 0;
    float common[4] = {};     // exposure compensation, pass alpha, 0.025 x step, 0
    float print_bed[4] = {};  // x, y, max(z, 0), fit code (kind 3 only)
};
static_assert(sizeof(Overlay_Push) == overlay_push_bytes);

inline constexpr uint32_t overlay_kinds = 4;
inline constexpr uint32_t overlay_vertex_counts[overlay_kinds] = {18, 72, 6, 24};

// What the guides of a request are: the round step (1, 2 or 5 times a power
// of ten near a quarter of the scene's largest extent), the anchor on the
// floor under the scene's centre, the side axis towards the camera's right
// with its sign, the side offset, the print-bed fit code, each kind's guide
// vector and whether it is drawn.
struct Overlay_Guides {
    float step = 1.0f;
    std::array<float, 3> anchor{};
    std::array<float, 3> side{}, other{};
    float sign = 1.0f;
    float offset = 0.0f;
    uint32_t fit = 0;
    std::array<std::array<float, 4>, overlay_kinds> vectors{};
    std::array<bool, overlay_kinds> drawn{};
    uint32_t print_bed_vertices = 24;
    bool any() const { return drawn[0] || drawn[1] || drawn[3]; }
};

// The guides for the scene box (min x, y, z, max x, y, z).
Overlay_Guides overlay_guides_of(const Request_View& request, const std::array<float, 6>& scene_box);

// The pipeline layout and both pipelines (overlay.vert + overlay.frag, two
// RGBA16F attachments and D32 depth tested but not written, premultiplied
// blending, one sample); on failure what was made is destroyed, the record
// is zero and the error returned.
Vk_Error overlay_create(const Device& device, Overlay_Pass& out);
void overlay_destroy(Overlay_Pass& pass);

// Inside a rendering over the main targets: the x-ray pass (alpha 0.35,
// without the print bed) and the normal pass (alpha 1.0) of the guides the
// request asks for. `jitter` is the frame's sub-pixel offset in clip units.
void overlay_draw_guides(VkCommandBuffer cb, const Overlay_Pass& pass, const Request_View& request,
                         const Overlay_Guides& guides, std::array<float, 2> jitter);

}  // namespace tarnwick::render
