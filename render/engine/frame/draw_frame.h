// Frame drawing: one placed request turned into finished pixels. Checks the
// destination, picks the multisample count, runs the sample loop around the
// frame recorder (accumulating into the context until the request's sample
// budget is reached or the request is cancelled) and resolves the
// accumulation into the caller's memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/frame/cancel_check.h"
#include "target/target.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// A refused destination; two refusals are the same when every field is.
struct Frame_Refusal {
    std::string reason;  // "out_bgra" or "out"
    int32_t output_width = 0, output_height = 0;
    int32_t drawn_width = 0, drawn_height = 0;
    int64_t holds = 0;
    int64_t needs = 0;
    std::string unit;  // "bytes" or "floats"
    bool destination_image = false;
    bool operator==(const Frame_Refusal&) const = default;
};

// One warning line for the refusal unless it equals the last one written.
void log_frame_refusal(const Frame_Refusal& refusal);
// Forgets the last refusal written (tests).
void reset_frame_refusal_log();

// Records the accumulation of the context's colour image into `accumulator`
// (nothing when the accumulation pipeline is missing); adds one sample.
void accumulate_record(VkCommandBuffer cb, const Accumulate_Pipeline& pipeline, Accumulator& accumulator,
                       const Gpu_Image& colour);

// True while landscape work the last frame asked for goes on after it (its
// surface pictures still decoding), so that a later render will differ; the
// serve loop reports it as the done frame's refining flag.
bool landscape_building();

// True for a frame of a view the user moves (bit 0 of the interaction
// word). Such a frame draws one sample and goes without ambient occlusion,
// screen-space reflections and the floor's mirror; the settled frame that
// follows the move brings them back and starts its accumulation afresh.
bool view_moving_frame(const Request_View& request);

// True for a still frame that asks for a settle preview (the pane's bit
// wire::INTERACTION_SETTLE_PREVIEW, not a moving view) when the context's
// last frame was a moving view's: it is drawn as one sample at the output
// size with every pass of the still, and reported as refining, so that the
// host asks the view again and gets the still itself.
bool settle_preview_frame(const Request_View& request, bool after_moving_frame);

// None, the failing step's error, or Bad_Format for a destination that does
// not fit: BGRA bytes must be exactly output width x height x 4, floats at
// least that many. `cancel` is asked after every sample but the last; when
// it says so the samples so far are resolved. The request's camera is
// restored before returning.
Vk_Error draw_frame(Render_Target& target, Render_Context& context, Request_View& request,
                    std::span<float> output_floats, std::span<uint8_t> output_bytes, const Cancel_Check& cancel = {});

}  // namespace tarnwick::render
