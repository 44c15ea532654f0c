#include "viewer_window/open/scene_hooks.h"

#include <utility>

#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/base/log.h"
#include "viewer_records/anim/anim_records.h"
#include "viewer_window/control/control_session.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool parse_timeline(ViewerState& state, std::string_view text) {
    size_t dropped = 0;
    if (!read_anim_for_scene(text, state.scene, state.animation, dropped)) return false;
    if (dropped != 0) TW_INFO("anim: {} keyed objects and drivers of the scene name no object here and were left out", dropped);
    const AnimAsset& doc = state.animation;
    if (doc.has_settings) {
        state.timeline.first = doc.settings.start;
        state.timeline.last = doc.settings.end;
        state.timeline.rate = doc.settings.fps;
    }
    return true;
}

std::string write_timeline(const ViewerState& state) {
    if (!anim_holds_something(state.animation)) return {};
    return tarnwick::write_timeline(anim_document_for_scene(state.animation, state.scene));
}

// The rig reader has not landed: the rig text stays unread.
bool parse_and_apply_rig(ViewerState&, std::string_view) { return false; }

}  // namespace tarnwick::dopus
