/*
 * Moves animation and rig data between a scene file's text or bytes and the window's state. The
 * model must already be in state.scene, because keyed objects are matched to it and the rig is
 * applied to it.
 */
#include "viewer_window/open/scene_hooks.h"

#include <utility>

#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/base/log.h"
#include "tarnwick/rig/rig_file.h"
#include "viewer_records/anim/anim_records.h"
#include "viewer_window/control/control_session.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool parse_timeline(ViewerState& state, std::string_view text) {
    size_t dropped = 0;
    if (!read_anim_for_scene(text, state.scene, state.animation, dropped)) return false;
    // Names without a match are only logged; the rest of the animation is still adopted.
    if (dropped != 0) TW_INFO("anim: {} keyed objects and drivers of the scene name no object here and were left out", dropped);
    const AnimAsset& doc = state.animation;
    // A document without settings leaves the timeline's range and rate as they were.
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

bool parse_and_apply_rig(ViewerState& state, std::string_view rig_bytes) {
    RigAsset rig;
    // Parsed into a local rig first, so unreadable bytes never touch the scene.
    if (!parse_rig({reinterpret_cast<const uint8_t*>(rig_bytes.data()), rig_bytes.size()}, rig)) {
        TW_WARN("scene: the scene file's rig could not be read and was left out");
        return false;
    }
    if (!rig.apply_to(state.scene)) {
        TW_WARN("scene: the scene file's rig was made on a different model and was left out");
        return false;
    }
    TW_INFO("scene: the scene file's rig of {} bones was put on the model", rig.bones.size());
    return true;
}

}  // namespace tarnwick::dopus
