#include "viewer_window/scene_edits/scene_state_lines.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer_records/capture/setup_settings.h"
#include "tarnwick/viewer_records/lists/setup_line_rules.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/open/settings_destinations.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/state/view_members.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

bool is_capture_key(std::string_view key) {
    return key.starts_with("spin.") || key.starts_with("record.") || key.starts_with("capture.") ||
           key.starts_with("sprite.");
}

}  // namespace

bool same_capture_keys(const SceneState& a, const SceneState& b) {
    SceneLines la, lb;
    for (const SceneLine& l : write_scene_state(a))
        if (is_capture_key(l.key)) la.push_back(l);
    for (const SceneLine& l : write_scene_state(b))
        if (is_capture_key(l.key)) lb.push_back(l);
    return same_setup_lines(la, lb);
}

void hand_out_capture_keys(const SceneState& st, ViewerSettings& settings, DisplayPanel& panel) {
    const float speed = settings.turntable_rate;
    copy_setup_settings(st, settings);
    if (!(st.spin_rate > 0)) settings.turntable_rate = speed;
    show_capture_settings(settings, panel);
}

SceneState shown_setup(const ViewerState& s) {
    SceneState st = s.scene_state;
    capture_keys_into(capture_keys(s), st);
    // The camera's pose as the pane shows it: a turn of the turntable or a
    // drag moves the view, not the setup the window holds.
    if (s.content_kind == ContentKind::model) copy_camera_pose(st, window_view_state(s));
    return st;
}

void apply_scene_state_lines(ViewerState& s, HWND window, const SceneLines& lines) {
    if (lines.empty()) return;
    const bool capture =
        std::any_of(lines.begin(), lines.end(), [](const SceneLine& l) { return is_capture_key(l.key); });
    // The lines set the capture keys over the values the outputs hold, not
    // over those of the last lines; the step an undo goes back to holds
    // those values too, so that the undo gives them back.
    if (capture && s.baseline_set) {
        const float elevation = s.baseline.state.spin_elevation;  // a view member, which no step holds
        capture_keys_into(capture_keys(s), s.baseline.state);
        s.baseline.state.spin_elevation = elevation;
    }
    if (capture) s.scene_state = shown_setup(s);
    s.scene_state = read_scene_state(lines, s.scene_state);
    DisplayPanel& panel = s.display_panel;
    panel.take_view(s.scene_state);
    // The cards of the shown model show what the lines chose.
    panel.refresh_variants();
    panel.refresh_mannequin();
    // What the lines set reaches the scene as a press of the panel would:
    // the panel's values come back into the window, and with them the
    // material variant the model shows; a named setup the panel holds
    // chosen is applied.
    const HWND shown = window ? window : s.hwnd;
    adopt_panel_settings(s, shown);
    apply_panel_setup(s, shown);
    // The view, playback and the first object's placement are the window's
    // own, not the panel's: the lines that name them move them.
    apply_view_lines(s, shown, lines);
    if (!capture) return;
    // The capture keys' values handed to what reads them: the viewer
    // settings (kept as a card's change is) and the capture cards. The
    // sprite card shows the settings before it is painted next.
    if (std::any_of(lines.begin(), lines.end(), [](const SceneLine& l) { return l.key == "spin.elevation"; }))
        panel.set_turntable_elevation(s.scene_state.spin_elevation);
    hand_out_capture_keys(s.scene_state, s.settings, panel);
    note_settings_change(s.settings, s.settings_write_pending, shown_viewer_settings(s), shown);
}

}  // namespace tarnwick::dopus
