#include "viewer_window/panel_actions/timeline_presses.h"

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/reset_ids.h"
#include "tarnwick/viewer_records/lists/anim_rules.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timeline/track_isolation.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace tarnwick::dopus {

namespace {

void repaint_erasing(HWND window) {
    if (window) InvalidateRect(window, nullptr, TRUE);
}

// The objects back where their files put them and the scene cameras gone,
// then the scene posed again.
void reset_objects(ViewerState& s, HWND window) {
    for (SceneObjectSource& o : s.objects)
        if (o.has_local_transform()) o.reset_transform();
    s.camera_card.looked_through = false;
    s.camera_choice = -1;
    s.camera_view.chosen_scene_camera = -1;
    // From the last, so that no index left is shifted; each removal also
    // lets go of whatever pointed at that camera (the scene list's row, a
    // zoom, a drag).
    for (int32_t n = int32_t(s.animation.cameras.size()) - 1; n >= 0; --n) remove_camera_track(s, n);
    pose_scene_at_playhead(s, window);
}

}  // namespace

bool reset_press(ViewerState& s, HWND window, uint32_t id) {
    const bool objects = id != reset_ids::kScene;
    const bool look = id != reset_ids::kPositions;
    const bool had_tracks = !s.animation.tracks.empty();
    clear_animation_keys(s.animation, int(id));
    if (objects) reset_objects(s, window);
    if (look) {
        // The look no animation drives any more: what the panel took in
        // with the model.
        s.display_panel.reset_to_base();
        adopt_panel_settings(s, window);
    }
    if (had_tracks) save_animation(s, anim_save_writes(s));
    sync_camera_list(s, s.display_panel);
    sync_track_rows(s, {s.animation, s.ticks, s.display_panel, anim_save_writes(s),
                        s.curve_target});
    if (objects) reset_view(s, window);
    s.display_panel.close_popup();
    repaint_erasing(window);
    return true;
}

bool isolate_press(ViewerState& s, HWND window) {
    flip_isolate_mark(s.display_panel, s.anim);
    sync_track_rows(s, {s.animation, s.ticks, s.display_panel, anim_save_writes(s),
                        s.curve_target});
    repaint_erasing(window);
    return true;
}

}  // namespace tarnwick::dopus
