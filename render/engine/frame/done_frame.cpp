#include "engine/frame/done_frame.h"

#include <algorithm>
#include <iterator>

namespace tarnwick::render {

wire::Bytes write_done(wire::RenderDoneCode status, uint64_t request_id, uint64_t samples, uint32_t width,
                       uint32_t height, uint32_t degraded, const Shadow_Owners& slots, bool refining,
                       const Pick_Report& report_a, uint16_t landscape_side, const Rig_Report& report_b) {
    wire::DoneFields done;
    done.status = uint32_t(status);
    done.request_id = request_id;
    done.samples = samples;
    done.width = width;
    done.height = height;
    done.degraded = degraded;
    done.slots = slots;
    done.refining = refining;
    done.landscape_side = landscape_side;
    done.pick_kind = report_a.kind;
    done.pick_id = report_a.id;
    done.pick_word = report_a.word2;
    std::copy(std::begin(report_a.data), std::end(report_a.data), done.pick_data.begin());
    done.rig_flags = report_b.flags;
    std::copy(std::begin(report_b.directions), std::end(report_b.directions), done.rig_directions.begin());
    return wire::encode_done(done);
}

wire::Bytes write_error_done(wire::RenderDoneCode status, uint64_t request_id) {
    return write_done(status, request_id, 0, 0, 0, 0, wire::empty_done_slots(), false, {}, 0, {});
}

}  // namespace tarnwick::render
