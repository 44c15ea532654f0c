#include "engine/frame/done_frame.h"

#include <algorithm>
#include <iterator>

namespace tarnwick::render {

wire::Bytes write_done(const Done_Inputs& in) {
    wire::DoneFields done;
    done.status = uint32_t(in.status);
    done.request_id = in.request_id;
    done.samples = in.samples;
    done.width = in.width;
    done.height = in.height;
    done.degraded = in.degraded;
    done.slots = in.slots;
    done.refining = in.refining;
    done.landscape_side = in.landscape_side;
    done.pick_kind = in.pick.kind;
    done.pick_id = in.pick.id;
    done.pick_word = in.pick.word2;
    std::copy(std::begin(in.pick.data), std::end(in.pick.data), done.pick_data.begin());
    done.rig_flags = in.rig.flags;
    std::copy(std::begin(in.rig.directions), std::end(in.rig.directions), done.rig_directions.begin());
    return wire::encode_done(done);
}

wire::Bytes write_error_done(wire::RenderDoneCode status, uint64_t request_id) {
    return write_done({.status = status, .request_id = request_id});
}

}  // namespace tarnwick::render
