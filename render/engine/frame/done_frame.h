// The done frame the helper answers a render with.
#pragma once

#include <cstdint>

#include "engine/frame/place_request.h"
#include "tarnwick/wire/enums.h"
#include "tarnwick/wire/frames/frames.h"

namespace tarnwick::render {

// The 208-byte done frame with the slots, the refining flag, the landscape
// side and both report blocks.
wire::Bytes write_done(wire::RenderDoneCode status, uint64_t request_id, uint64_t samples, uint32_t width,
                       uint32_t height, uint32_t degraded, const Shadow_Owners& slots, bool refining,
                       const Pick_Report& report_a, uint16_t landscape_side, const Rig_Report& report_b);
// An answer that carries only a status and a request id (slots empty).
wire::Bytes write_error_done(wire::RenderDoneCode status, uint64_t request_id);

}  // namespace tarnwick::render
