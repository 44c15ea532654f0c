// The done frame the helper answers a render with.
#pragma once

#include <cstdint>

#include "engine/frame/place_request.h"
#include "tarnwick/wire/enums.h"
#include "tarnwick/wire/frames/frames.h"

namespace tarnwick::render {

// What a done frame answers; everything past the request id defaults to
// "nothing": no samples, no size, no slots, no reports.
struct Done_Inputs {
    wire::RenderDoneCode status = wire::RenderDoneCode::Ok;
    uint64_t request_id = 0;
    uint64_t samples = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t degraded = 0;
    Shadow_Owners slots = wire::empty_done_slots();
    bool refining = false;
    Pick_Report pick;
    uint16_t landscape_side = 0;
    Rig_Report rig;
};

// The 208-byte done frame with the slots, the refining flag, the landscape
// side and both report blocks.
wire::Bytes write_done(const Done_Inputs& in);
// An answer that carries only a status and a request id (slots empty).
wire::Bytes write_error_done(wire::RenderDoneCode status, uint64_t request_id);

}  // namespace tarnwick::render
