// The frame's ground stage: the plan of the ground under the model, the sky
// field of a presentation floor, the ground's share of the frame constants,
// the ground set, and the surface and grid draws.
#pragma once

#include <array>
#include <span>

#include "frame_data/frame_constants.h"
#include "passes/ground/ground_plan.h"
#include "passes/skyvis/skyvis.h"
#include "target/target.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Ground_Frame {
    Ground_Plan plan;
    Ground_Constants constants;
    bool soft = false;
};

// The plan, the sky field and the plain pipelines for the context's sample
// count (made on first use; the soft forms are the frame drawing's). The
// ground pass is made on first use; its creation error is returned.
Vk_Error ground_frame_prepare(Render_Target& target, Render_Context& context, const Request_View& request,
                              std::array<float, 2> jitter, Ground_Frame& out);

// What the sky field of the frame is computed from: the keys, the plan's
// plane and the scene box; an animated request (a posing skeleton with one
// skin entry a vertex and a palette) hands over its positions as sent with
// the skin, the palette and the placements, a still one `placed_positions`
// (the positions as sent when that is empty).
Sky_Inputs sky_inputs_of(const Request_View& request, std::span<const std::array<float, 12>> palette,
                         const Ground_Plan& plan, const std::array<float, 6>& box,
                         std::span<const float> placed_positions = {});

// The ground fields of the frame constants: plane, fades, colours, grid and
// the sky field, and the print cut's plane (its height, set with the block,
// raised by the ground's offset along its normal). The grid's brightness
// (the first grid constant) is scaled by 2^-exposure_ev, the exposure
// compensation of the guides over the frame.
void ground_constants_into(Frame_Constants& constants, const Ground_Plan& plan, const Sky_Field& sky,
                           bool floor_texture, const std::array<float, 3>& floor_average, float exposure_ev);

}  // namespace tarnwick::render
