/*
 * Answers two questions without changing the state; current_clip is tested for a negative value
 * before the cast to size_t, which would wrap it.
 */
#include "viewer_window/scene_edits/scene_edit_queries.h"

#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool pose_on_selected_clip(const ViewerState& s) {
    return !s.handles.pose.edit.pose.empty() && s.current_clip >= 0 && size_t(s.current_clip) < s.scene.clips.size();
}

float kind_default_weight(int32_t kind) { return kind >= 2 && kind <= 5 ? 0.0f : 1.0f; }

}  // namespace tarnwick::dopus
