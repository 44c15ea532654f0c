// The forward scene on the GPU: the request's scene uploaded into the forward
// pass (buffers, draw batches, material descriptor sets, pipelines), the
// opaque scene draws inside the main pass, and the teardown.
#pragma once

#include <array>
#include <cstdint>

#include "gpu/context.h"
#include "passes/forward_setup.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// Uploads what changed of the request's scene (a full upload for a new
// scene id, otherwise placements, pose or materials as the ids say).
Vk_Error place_scene_resources(Forward_Pass& forward, Render_Context& context, Request_View& request);

// True when the forward pass holds an uploaded scene with this id.
bool scene_resident(const Forward_Pass& forward, uint64_t scene_id);

// The union of the resident scene's boxes (min x, y, z, max x, y, z); empty
// (min above max) when no scene is resident.
std::array<float, 6> scene_box(const Forward_Pass& forward);

// Makes every draw batch's forward pipelines for `samples`; the first
// failure is returned (the caller then falls back to one sample).
Vk_Error batch_pipelines_ensure(Forward_Pass& forward, uint32_t samples);

// Records the opaque scene draws and the wireframe overlay inside the open
// main pass (draws nothing when the resident scene is not the request's).
Vk_Error record_opaque_scene(VkCommandBuffer cb, Forward_Pass& forward, Render_Context& context,
                             const Request_View& request, std::array<float, 2> jitter);

// Frees the resident scene; safe without one.
void scene_destroy(Forward_Pass& forward);

}  // namespace tarnwick::render
