#include "viewer_window/paint/pane_first_frame.h"

#include <algorithm>

#include "tarnwick/wire/settle_preview.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool first_frame_waits_for_scene(const ViewerState& s) {
    if (s.shown_frame || s.content_kind != ContentKind::model) return false;
    // A read that has put its arrival in the box but whose message is not
    // yet handled still counts: the composition starts from that message.
    const bool reading = s.scene_box && (s.scene_box->in_flight.load() > 0 || s.scene_box->latest.load() != nullptr);
    return reading || composition_in_flight(s);
}

uint32_t still_samples(const ViewerState& s, uint32_t full) {
    // A landed frame of the scene sets its prepared identity; until then the
    // request is built on the pane's worker, and the full still that follows
    // is keyed apart from it by its sample count.
    if (s.pane_frame.prepared_scene_id == s.scene.scene_id) return full;
    return std::min(full, uint32_t(kFirstFrameSamples));
}

uint32_t first_frame_interaction(const ViewerState& s, uint32_t bits) {
    if ((bits & 1u) != 0 || s.pane_frame.prepared_scene_id == s.scene.scene_id) return bits;
    // The decode's first frame asks as a still of the pane does.
    return bits & wire::INTERACTION_SETTLE_PREVIEW;
}

}  // namespace tarnwick::dopus
