#include "viewer_window/panel_actions/timeline_presses.h"

#include <string>
#include <vector>
#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/reset_ids.h"
#include "tarnwick/scene/animation_curves.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/track_rows.h"
#include "tarnwick/ui/track_view.h"
#include "tarnwick/viewer_records/lists/anim_rules.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/driven_values.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/open/setup_memory.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/anim_follow_ups.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timeline/curve_channels.h"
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
        // The status line's "Reset scene to drop it": the setup remembered
        // for the file is not restored when it opens again.
        if (forget_scene_memory(s, s.scene_memory_writers, s.scene_memory_written, s.setup_note))
            send_host_status(s, window);
    }
    if (had_tracks) save_animation(s);
    sync_camera_list(camera_list_of(s), s.display_panel);
    sync_track_rows(s);
    if (objects) reset_view(s, window);
    s.display_panel.close_popup();
    repaint_erasing(window);
    return true;
}

bool isolate_press(ViewerState& s, HWND window) {
    flip_isolate_mark(s.display_panel, s.anim);
    sync_track_rows(s);
    repaint_erasing(window);
    return true;
}

using ::tarnwick::ui::KeyRef;
using ::tarnwick::ui::TrackRow;

bool add_graph_key(ViewerState& s, HWND window) {
    const DisplayPanel& panel = s.display_panel;
    ::tarnwick::ui::CurveView* curves = panel.tc.curves;
    if (!panel.motion.graph_shown || !curves || !curves->visible) return false;
    // Without a key picked, every curve the graph shows is keyed at the
    // playhead; a graph with no curves leaves the press to the pick's keying.
    const bool picked = !curves->selection.empty();
    const bool keyed = curves->key_at_playhead();
    if (!keyed && !picked) return false;
    if (keyed) take_curve_view_edits(s, window);
    if (window) InvalidateRect(window, nullptr, TRUE);
    return true;
}

bool remove_selected_keys(ViewerState& s, HWND window) {
    DisplayPanel& panel = s.display_panel;
    if (::tarnwick::ui::CurveView* curves = panel.tc.curves; panel.motion.graph_shown && curves && curves->visible) {
        // Without a key picked, the keys of the shown curves at the playhead
        // go; when the graph has none there, the press is left to the
        // keyed nodes' removal.
        const bool picked = !curves->selection.empty();
        const bool removed = picked ? curves->delete_selected_keys() : curves->delete_keys_at_playhead();
        if (!removed && !picked) return false;
        if (removed) take_curve_view_edits(s, window);
        if (window) InvalidateRect(window, nullptr, TRUE);
        return true;
    }
    ::tarnwick::ui::TrackView* view = panel.tc.tracks;
    if (!view || view->selection.empty()) return false;
    // A channel row ("Position") stands for each property of its group (tx,
    // ty, tz); a group row names none and stands for all its target's curves.
    std::vector<SelectedKey> keys;
    for (const KeyRef& k : view->selection) {
        if (k.row < 0 || size_t(k.row) >= view->rows.size()) continue;
        const TrackRow& row = view->rows[size_t(k.row)];
        if (k.key < 0 || size_t(k.key) >= row.times.size()) continue;
        const float time = row.times[size_t(k.key)];
        if (row.channel.empty()) {
            keys.push_back({row.target_kind, row.target, {}, time});
            continue;
        }
        for (int32_t p = 0; !curve_property_name(p).empty(); ++p)
            if (::tarnwick::ui::channel_name(uint8_t(p)) == row.channel)
                keys.push_back({row.target_kind, row.target, std::wstring(curve_property_name(p)), time});
    }
    const bool removed = delete_selected_keys(s.animation, keys);
    view->selection.clear();
    if (removed) {
        save_animation(s);
        follow_playhead_pose(s, window);
        sync_track_rows(s);
        apply_animated_settings(s, window);
    }
    if (window) InvalidateRect(window, nullptr, TRUE);
    return true;
}

}  // namespace tarnwick::dopus
