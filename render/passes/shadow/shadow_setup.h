// The per-frame shadow decisions before and during recording: whether any
// point or spot light casts a shadow, the atlas sized to the memory budget
// and cleared once, the face-table cache slot of the scene, the atlas
// stage's light choice and tile layout, and the punctual shadow views.
#pragma once

#include <cstdint>
#include <span>

#include "frame_data/cluster_view.h"
#include "frame_data/frame_lights.h"
#include "gpu/context.h"
#include "passes/shadow/shadow_pass.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// Once per frame after the light list is built: decides the shadowed
// lights, allocates (or gives back) and clears the atlas, picks the face
// table cache slot and restores its table. Only allocation, command-buffer
// or submission failures are returned; an atlas that cannot be had sets
// Degraded_Shadow_Atlas in the context's degraded flags.
Vk_Error shadows_prepare(const Shadow_Inputs& inputs, Render_Context& context, const Request_View& request,
                         std::span<const Frame_Light> lights);

// The atlas stage of the recorder: prunes the tile-redraw cache, chooses
// the lights that get tiles (with the cache slot's hysteresis) and lays out
// their tiles into the frame's face table (`inputs.shadows`). `key_shadowed` is the key
// light's shadow switch of the frame; `main_view` the camera's cluster view.
void shadow_atlas_stage(const Shadow_Inputs& inputs, Render_Context& context, const Request_View& request,
                        std::span<const Frame_Light> lights, bool key_shadowed, const Cluster_View& main_view);

}  // namespace tarnwick::render
