// The forward scene on the GPU: the request's scene uploaded into the forward
// pass (buffers, draw batches, material descriptor sets, pipelines), the
// opaque scene draws inside the main pass, and the teardown.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "frame_data/frame_switches.h"
#include "gpu/context.h"
#include "passes/common/main_targets.h"
#include "passes/forward/forward_setup.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// Whether a display mode draws the wireframe's lines (and so needs its
// pipelines).
bool display_mode_draws_lines(uint32_t mode);

// The wireframe line width: `wireframe_width` clamped to 1-12 (1.5 when not
// above 0), scaled by render width / output width when the output width is
// known.
float wireframe_line_width(float wireframe_width, uint32_t render_width, uint32_t output_width);

// The request's positions moved by its per-object placements (its own when
// every placement is the identity), kept in the scene's placed copy; valid
// until the next call. Bounds, the facing check and the sky field read them.
std::span<const float> scene_placed_positions(Forward_Scene& scene, const Request_View& request);

// The keyed images of the uploaded scene into the kept-texture cache (their
// slots cleared), then the oldest entries evicted down to a quarter of the
// VRAM budget.
void scene_keep_textures(Forward_Pass& forward);
// Moves the cached image of `key` into texture slot `index` of the scene;
// false when the key is not cached or its image belongs to another device
// (that image is destroyed).
bool take_kept_texture(Forward_Pass& forward, size_t index, uint64_t key);
// The request keeps the uploaded geometry and its texture count under a new
// scene id: only the textures whose key changed are staged again (taken from
// the cache where it holds them), the material sets' maps are rewritten and
// the scene takes the request's id. A failure destroys the scene.
Vk_Error refresh_textures(Forward_Pass& forward, Render_Context& context, const Request_View& request);
// The 18 material maps of every material set from the scene's textures.
void rewrite_material_textures(Forward_Pass& forward, const Request_View& request);

// The thin-walls view. The header of a frame: the scene box padded by 2 %
// of its extent plus 1e-6 on every axis.
Thin_Wall_Header thin_walls_header(const Forward_Pass& forward, const Request_View& request);
// World axis (a + 1) % 3 to clip x and (a + 2) % 3 to clip y over the
// padded box, axis a to depth 0 to 1; column-major.
std::array<float, 16> thin_walls_axis_matrix(const Thin_Wall_Header& header, uint32_t axis);
bool thin_walls_wanted(const Request_View& request, const Helper_Options& options);
// The buffer and pipeline, once; a failure leaves neither.
Vk_Error thin_walls_prepare(Forward_Pass& forward);
// Binding 52 of every material set: the measurement buffer, else the
// placeholder.
void thin_walls_bind(Forward_Pass& forward);
// The recorder's stage: the header every frame, the three axis passes only
// when the geometry, placements or pose changed.
void thin_walls_record(VkCommandBuffer cb, Forward_Pass& forward, const Request_View& request);

// Starts compiling the one-sample forward variants the request's materials
// draw with (the feature-less one-sided one when the request has none), so
// that they compile while the scene is placed and staged.
void forward_variants_start_for(Forward_Pass& forward, const Request_View& request);

// Uploads what changed of the request's scene (a full upload for a new
// scene id, otherwise placements, pose or materials as the ids say).
Vk_Error place_scene_resources(Forward_Pass& forward, Render_Context& context, Request_View& request);

// The frame constants buffer (storage and transfer destination), made once
// and kept.
Vk_Error frame_constants_buffer_ensure(Forward_Pass& forward);

// True when the forward pass holds an uploaded scene with this id.
bool scene_resident(const Forward_Pass& forward, uint64_t scene_id);

// The union of the resident scene's boxes (min x, y, z, max x, y, z); empty
// (min above max) when no scene is resident.
std::array<float, 6> scene_box(const Forward_Pass& forward);

// The bounds a skinned scene is drawn within in the request's pose: each
// bone's box of the vertices it moves, carried by the bone's posed and
// placed matrix (with the placed bounds when some vertex follows no bone).
// The placed bounds when the skeleton is not animated or the boxes do not
// match its bones.
Box6 skinned_bounds(const Forward_Scene& scene, const Request_View& request);

// Materials, joints and objects staged again in the scene's buffers (the
// skeleton re-posed at the request's times) when the buffer sizes still fit;
// nothing is staged when they hold these bytes already. False (with None)
// when the sizes no longer fit: the caller uploads in full. True with the
// staging's error when that failed.
bool restage_scene_buffer(Forward_Pass& f, Render_Context& context, const Request_View& request, Vk_Error& error);

// Makes every draw batch's forward pipeline for `samples` on the side its
// material asks for (the other side is made by the draw that needs it); the
// first failure is returned (the caller then falls back to one sample).
Vk_Error batch_pipelines_ensure(Forward_Pass& forward, uint32_t samples);
// Waits for the one-sample pipelines an upload started (their compile runs
// on worker threads while the frame makes its other passes ready) and puts
// them in the batches; None at once when there are none waiting. Their
// first failure is returned, and the next call asks again.
Vk_Error batch_pipelines_take(Forward_Pass& forward);
// The batch's plain forward pipeline in field `which` (Single_Sided to
// Two_Sided_Ms) at `samples`, made when it is missing; null when the driver
// refuses it.
VkPipeline batch_pipeline(Forward_Pass& forward, Draw_Batch& batch, Batch_Pipeline which, uint32_t samples);

// Makes every draw batch's soft-shadow forms (single- and two-sided) for
// `samples` unless they were built for that count. On a failure no batch
// keeps a soft form and the error is returned.
Vk_Error batch_soft_pipelines_ensure(Forward_Pass& forward, uint32_t samples);

void pieces_cull_camera(VkCommandBuffer cb, Forward_Pass& forward, Render_Context& context, const Request_View& request,
                        std::array<float, 2> jitter);

// The camera's level-of-detail pieces for this frame, chosen once before
// the prepass (outside any rendering) for both the prepass and the main
// pass: culled on the GPU when it can, else the CPU selection
// (scene.camera_pieces); with neither, every batch is drawn whole.
void pieces_select_camera(VkCommandBuffer cb, Forward_Pass& forward, Render_Context& context,
                          const Request_View& request, std::array<float, 2> jitter);

// Draws batch `batch` through view `view`'s pieces when that view chose
// them: the GPU-culled draws, or one draw a piece of the CPU's list (the
// level index buffer bound for them, the scene's bound again after).
// False, with nothing recorded, when the batch is drawn whole.
bool pieces_draw_batch(VkCommandBuffer cb, const Forward_Pass& forward, const Piece_Selection* selection,
                       uint32_t view, size_t batch);

// Records the opaque scene draws and the wireframe overlay inside the open
// main pass (draws nothing when the resident scene is not the request's),
// the camera's pieces as pieces_select_camera chose them.
Vk_Error record_opaque_scene(VkCommandBuffer cb, Forward_Pass& forward, Render_Context& context,
                             const Request_View& request, std::array<float, 2> jitter);

// The frame drawing's landscape step: landscape_record_prepare, then for a
// request with layers the landscape forward pipelines at the context's
// sample count (and their soft-shadow form when the request has soft
// shadows).
Vk_Error landscape_frame_prepare(Forward_Pass& forward, Render_Context& context, const Request_View& request);
// The landscape mesh in the main pass (no vertex buffers) with the
// landscape's forward pipeline, when its heights are this request's.
void landscape_draw(VkCommandBuffer cb, Forward_Pass& forward, const Render_Context& context,
                    const Request_View& request, Forward_Constants constants, bool hidden_line);

// Frees the resident scene; safe without one.
void scene_destroy(Forward_Pass& forward);

// With TARNWICK_PIECES, the upload starts the level build of the scene's
// batches (their batch-ordered index list) on its own thread.
void start_piece_build(Forward_Scene& scene, const Request_View& request, const std::vector<uint32_t>& batched);
// Before a frame: takes over a finished level build (uploading its level
// index list) and stops it; a build made for other batches is dropped.
// Failures leave the batches drawn whole; only a lost device is returned.
Vk_Error pieces_adopt(Forward_Pass& forward, Render_Context& context, const Request_View& request);
// The adopted pieces' world boxes: each piece's box through its object's
// placement (the identity past the placements), one entry a piece; bumps the
// set's box revision so the culling pass writes them again.
void pieces_refresh_bounds(Forward_Scene& scene, const Request_View& request);

// The frame's coarse streams: made (or kept, when made for the same scene
// and cell) when coarse_stream_cell gives this request a cell and the
// clustering leaves at most three quarters of the triangles; otherwise the
// frame draws the whole mesh (`active` false). The coverage stream's cells
// are a quarter of a coverage texel seen from as far as the model is wide
// (the scene's diagonal over 64), when that is coarser. Waits for the
// context's work in flight before a stream in use is replaced. A buffer
// that cannot be made only leaves the frame on the whole mesh.
void coarse_stream_prepare(Forward_Pass& forward, Render_Context& context, const Request_View& request);

// The stream the probes' coverage draws: the coverage stream, else the
// coarse one, else null.
const Coarse_Stream* coverage_stream_of(const Forward_Pass& forward);

}  // namespace tarnwick::render
