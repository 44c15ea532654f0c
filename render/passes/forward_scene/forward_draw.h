// What every pass that draws the forward scene through the forward pipeline
// layout shares: the push constants, the vertex layout, whether the scene
// uploaded is the request's, its drawn bounds, the coarse stream a frame
// draws from and the GPU culling of its pieces.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/helper_options.h"
#include "gpu/pipeline.h"
#include "passes/forward_scene/forward_scene.h"
#include "passes/pieces/piece_cull.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

inline constexpr uint32_t forward_push_constant_bytes = 112;

// The 112 bytes of push constants every forward draw pushes (vertex and
// fragment stages).
struct Forward_Constants {
    float view_projection[16] = {};
    float eye[3] = {};
    float display_mode = 0;
    float light_count = 0;
    float material_index = 0;
    float jitter[2] = {};
    // The wireframe overlay reuses 96-104 for its width and two factors.
    float environment_on = 0;
    float environment_mips = 1;
    float environment_yaw = 0;
    float environment_intensity = 1;
};
static_assert(sizeof(Forward_Constants) == forward_push_constant_bytes);

// The constants of a frame without environment lighting or lights (the
// passes that provide them fill their fields).
Forward_Constants forward_constants_for(const Request_View& request, const Helper_Options& options,
                                        std::array<float, 2> jitter);

// The standard vertex layout: positions (12-byte stride) and attributes
// (36-byte stride: normal, uv, tangent); `locations` 3 gives locations 0-2.
void standard_vertex_layout(Graphics_Pipeline_Desc& desc, uint32_t locations = 4);

// True when the scene is uploaded under this id.
bool scene_resident(const Forward_Scene& scene, uint64_t scene_id);

// The box of the scene where it is drawn: its positions placed by their
// objects' placements. Where no triangle is drawn (a skeleton alone), the
// box the request's positions or bones gave. The passes that fit a view, a
// grid or a pattern to the scene fit it to this box, never to the positions
// as sent: a moved or scaled object would leave them fitted to where it is
// not.
Box6 scene_drawn_bounds(const Forward_Scene& scene);

// The coarse stream when this frame draws from it, else null.
const Coarse_Stream* coarse_stream_of(const Forward_Scene& scene);
// A batch's index range: its own, or its range of `coarse` when given.
Draw_Batch coarse_or_whole(const Draw_Batch& batch, size_t index, const Coarse_Stream* coarse);

// The run's one indexed draw (nothing when it is empty).
void draw_index_run(VkCommandBuffer cb, const Index_Run& run);

// Binds `pipeline` unless it is `bound`, then material `material`'s set and
// the constants `k` with its index (vertex and fragment stages). True when
// the pipeline was bound.
bool bind_material(VkCommandBuffer cb, VkPipelineLayout layout, VkPipeline pipeline, VkPipeline& bound,
                   const VkDescriptorSet& set, Forward_Constants& k, uint32_t material);

// What draw_batch_runs does with one batch.
struct Batch_Step {
    bool drawn = false;  // false: the batch is passed over
    uint64_t state = 0;  // what the batches of one run share
    bool joins = true;   // false: it may not extend the run (it binds a pipeline or draws alone)
};

// The batch loop of the passes that draw the scene's batches with their own
// pipelines (the occlusion prepass, the mirror, the shadows). Each batch,
// with its range of `coarse` when given, is asked step(b, index); one that
// continues the run under the same state joins it. Any other draws the run
// so far, has its state set by bind(b, index), and is either drawn by
// alone(b, index) (true: drawn, the run is empty) or starts the next run.
// The last run is drawn at the end.
template <typename Step, typename Bind, typename Alone>
void draw_batch_runs(VkCommandBuffer cb, std::span<const Draw_Batch> batches, const Coarse_Stream* coarse,
                     Step&& step, Bind&& bind, Alone&& alone) {
    Index_Run run;
    for (size_t bi = 0; bi < batches.size(); ++bi) {
        const Draw_Batch b = coarse_or_whole(batches[bi], bi, coarse);
        const Batch_Step how = step(b, bi);
        if (!how.drawn) continue;
        if (how.joins && run.extend(b, how.state)) continue;
        draw_index_run(cb, run);
        run = Index_Run{};
        bind(b, bi);
        if (alone(b, bi)) continue;
        run.start(b, how.state);
    }
    draw_index_run(cb, run);
}

// With TARNWICK_PIECES and TARNWICK_PIECE_CULL, the culling of the pieces
// of views first_view, ... (0 the camera, 1 to 4 the key light's cascades)
// on the GPU, recorded outside any rendering; false (those views then take
// the CPU selection) when the device, the scene or the options do not allow
// it. `device` and `allocator` are the scene's (the culling pass is made
// with them on first use).
bool pieces_cull_views(VkCommandBuffer cb, Pieces_Pass& cull, const Forward_Scene& scene, const Device* device,
                       Gpu_Allocator* allocator, Render_Context& context, uint32_t first_view,
                       std::span<const Piece_View> views);

}  // namespace tarnwick::render
