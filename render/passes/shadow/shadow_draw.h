// Drawing the shadow views of a frame: the scene's batches through a shadow
// pipeline (culled against the view's planes where the scene has per-batch
// boxes), the key light's cascade layers, and the shadow atlas tiles whose
// inputs changed since they were last drawn.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "frame_data/shadow_punctual.h"
#include "gpu/context.h"
#include "passes/forward_scene/forward_draw.h"
#include "passes/shadow/cascade_receivers.h"
#include "passes/shadow/shadow_pass.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

using Frustum_Planes = std::array<std::array<float, 4>, 6>;

// False when the box lies wholly behind one of the planes (a point p is
// inside a plane when a px + b py + c pz + d >= 0); boxes straddling a plane
// count as inside.
bool frustum_overlaps_box(const Frustum_Planes& planes, const std::array<float, 6>& box);

// The planes of a view-projection matrix: row 3 +/- row 0, row 3 +/- row 1,
// row 2 (near), and row 3 - row 2 (far) or the caller's sixth plane.
Frustum_Planes planes_of(const Mat4& view_projection);

// Draws the batches of one kind (0: not blended, 1: blended) with the bound
// pipeline: each batch's material set, the push block completed with its
// material index and emissive flag, the whole index range. A batch with an
// empty box is never culled. With a valid piece selection, a batch it takes
// from its list draws the chosen pieces, one draw each; with `culled`, a
// batch with pieces draws what the GPU culling wrote for view `view`. With
// `band`, a batch whose shadow cannot reach the layer's receivers is not
// drawn either. With `coarse`, the batches draw their ranges of the coarse
// stream (its index buffer bound for them, the scene's again after) and no
// pieces. Returns the index count of the batches drawn.
uint64_t shadow_draw_batches(VkCommandBuffer cb, VkPipelineLayout layout, const Forward_Scene& scene,
                             Shadow_Push push, uint32_t kind, bool emissive_switch, const Frustum_Planes* planes,
                             const Piece_Selection* pieces = nullptr, const Pieces_Pass* culled = nullptr,
                             uint32_t view = 0, const Cascade_Band_Cull* band = nullptr,
                             const Coarse_Stream* coarse = nullptr);

// The cascade layers' layout changes around their drawing; nothing without
// layers.
void shadow_layers_to_attachment(VkCommandBuffer cb, Shadow_Pass& shadow);
void shadow_layers_to_read(VkCommandBuffer cb, Shadow_Pass& shadow);

// The cascade layers this frame's casters do not reach, bit k for layer k:
// no batch (nor the landscape) passes the layer's planes and band, or there
// is nothing to draw with. 0 with key shadows off.
uint32_t cascade_layers_empty(const Shadow_Inputs& inputs, bool key_shadows_on, const Cascade_Receivers& receivers);

// Renders the key light's cascade layers (timing region 73, one region 105
// + k per cascade); with key shadows off layer 0 is only cleared so the
// shaders read no shadow. A layer fitted this frame holds the casters whose
// shadow can reach the receivers of its band. A layer in `empty_layers`
// (cascade_layers_empty) is neither cleared nor drawn: the frame constants
// tell the shading it casts no shadow.
void record_cascade_shadows(VkCommandBuffer cb, const Shadow_Inputs& inputs, Render_Context& context,
                            bool key_shadows_on, const Cascade_Receivers& receivers = {},
                            uint32_t empty_layers = 0);

// Redraws the atlas faces whose key is not in the tile cache (timing
// region 75) and leaves both atlas images in their sampling layouts.
void record_atlas_tiles(VkCommandBuffer cb, const Shadow_Inputs& inputs, Render_Context& context,
                        const Light_Shadow_Table& table);

}  // namespace tarnwick::render
