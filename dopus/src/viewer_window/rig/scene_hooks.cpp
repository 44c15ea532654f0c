#include "viewer_window/rig/scene_hooks.h"

#include <utility>

#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/base/log.h"
#include "tarnwick/rig/rig_file.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/state/control_session.h"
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
        // The timeline card takes the adopted range, rate and play mode.
        apply_timeline_settings(state.ticks, state.display_panel, doc.settings, transport_facts(state));
    }
    // The animation cards show the adopted document: its keyed tracks and
    // its file state.
    state.display_panel.set_keyed_tracks(!doc.tracks.empty());
    refresh_anim_file_card(state.display_panel, anim_file_card(state));
    return true;
}

std::string write_timeline(const ViewerState& state) {
    if (!anim_holds_something(state.animation)) return {};
    return tarnwick::write_timeline(anim_document_for_scene(state.animation, state.scene));
}

bool parse_and_apply_rig(Scene& scene, ModelRig& rig, std::string_view rig_bytes) {
    // The same checks as a rig file the user chooses (parents before their
    // bones, influences naming bones that exist, finite weights), then the
    // window's own adoption, which keeps the reach list, the rigid flag and
    // the scene before the rig for undoing it.
    RigFileAnswer answer;
    if (!read_chosen_rig({reinterpret_cast<const uint8_t*>(rig_bytes.data()), rig_bytes.size()}, answer)) {
        TW_WARN("scene: the scene file's rig could not be read and was left out");
        return false;
    }
    const size_t bones = answer.rig.bones.size();
    if (!apply_rig_asset(scene, rig, answer.rig)) {
        TW_WARN("scene: the scene file's rig was made on a different model and was left out");
        return false;
    }
    TW_INFO("scene: the scene file's rig of {} bones was put on the model", bones);
    return true;
}

}  // namespace tarnwick::dopus
