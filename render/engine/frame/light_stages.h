// The frame recorder's light stages: the key light's shared values before
// the shadow stages, the frame constants upload, and the clustered light
// culling after it.
#pragma once

#include <array>
#include <cstdint>

#include "frame_data/cluster_view.h"
#include "frame_data/frame_constants.h"
#include "frame_data/key_light.h"
#include "target/target.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// The key light's values for this sample (from the frame's light list and
// the resident scene's source bounds).
Key_Light_Frame key_light_stage(const Forward_Pass& forward, const Request_View& request, uint32_t sample_index);

// The camera's cluster view, fitted to the resident scene.
Cluster_View frame_cluster_view(const Forward_Pass& forward, const Request_View& request,
                                const Render_Context& context, std::array<float, 2> jitter);

// The camera mirrored in the frame's ground plane (the view of the planar
// reflection), fitted to the resident scene like the camera's.
Cluster_View frame_mirror_view(const Forward_Pass& forward, const Request_View& request,
                               const Render_Context& context, std::array<float, 2> jitter,
                               const std::array<float, 3>& plane_point, const std::array<float, 3>& plane_normal);

// The block's inputs of this frame that the light stages know.
Frame_Constants_Inputs frame_constants_inputs(const Forward_Pass& forward, const Request_View& request,
                                              const Render_Context& context, const Key_Light_Frame& key,
                                              const Cluster_View& camera, bool culling_on, uint32_t sample_index);

// One buffer update of the whole block between barriers from and back to the
// shaders' storage reads; nothing without the buffer.
void frame_constants_upload(VkCommandBuffer cb, const Gpu_Buffer& buffer, const Frame_Constants& constants);

}  // namespace tarnwick::render
