#include <algorithm>
#include <cmath>
#include "viewer_window/pane/panel_edits.h"

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/cameras_ids.h"
#include "tarnwick/scene/timeline_clock.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/track_view.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/cards/camera_card.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timeline/curve_channels.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

// The breakdown slider: only a value that differs from the one reported
// last (at first the one it was built with) keys breakdowns.
void take_breakdown(ViewerState& s, HWND window) {
    float x = 0;
    if (s.display_panel.take_between_value(x)) key_breakdown(s, window, x);
}

// The preview range dragged by its handles on the track or curve view.
bool take_dragged_range(ViewerState& s, HWND window) {
    int32_t start = 0, end = 0;
    if (!s.display_panel.take_time_range(start, end)) return false;
    TimelineSettings t = s.ticks.playback.timing;
    t.preview_start = start;
    t.preview_end = end;
    t = sanitise_timeline_settings(t);
    s.animation.settings = t;
    s.animation.has_settings = true;
    s.anim.timeline_settings_kept = true;
    apply_timeline_settings(s.ticks, s.display_panel, t, transport_facts(s));
    const auto [first, last] = timeline_range(s);
    set_anim_time(s, std::clamp(s.anim_time, first, std::max(first, last)));
    save_animation(s);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

}  // namespace

void scrub_to(ViewerState& s, HWND window, double seconds) {
    stop_playback(s.ticks, s.frame_loop.pacer);
    s.display_panel.set_playing(false);
    s.anim.pose_held = false;
    const TimelineSettings& t = s.ticks.playback.timing;
    const int32_t low = std::min(t.start, t.end), high = std::max(t.start, t.end);
    const int32_t frame = std::clamp(seconds_to_frame(std::isfinite(seconds) ? seconds : 0.0, t.fps), low, high);
    set_anim_time(s, frame_to_seconds(frame, t.fps));
    if (window) InvalidateRect(window, nullptr, FALSE);
}

bool on_panel_edit_body(ViewerState& s, HWND window) {
    DisplayPanel& panel = s.display_panel;
    // The track view's own edits (a key drag it ended) are taken with the
    // panel's settings afterwards (take_timeline_view_edits).
    take_breakdown(s, window);
    // The cameras card's name field committed: the chosen camera takes it
    // (an empty name renames nothing).
    if (panel.take_camera_rename()) camera_card_press(s, window, cameras_ids::kName);
    take_dragged_range(s, window);
    // A playhead dragged on the timeline moves the clock after the range
    // took effect.
    if (panel.pull_playhead()) scrub_to(s, window, panel.motion.time);
    // A key picked in the track view: the graph shows its row with the key
    // selected (nothing, when the key is gone).
    if (::tarnwick::ui::TrackView* tracks = panel.tc.tracks; tracks && tracks->selection_changed) {
        tracks->selection_changed = false;
        int32_t row = -1;
        float time = 0;
        if (!tracks->selection.empty()) {
            const ::tarnwick::ui::KeyRef k = tracks->selection.front();
            if (k.row >= 0 && size_t(k.row) < tracks->rows.size() && k.key >= 0 &&
                size_t(k.key) < tracks->rows[size_t(k.row)].times.size()) {
                row = k.row;
                time = tracks->rows[size_t(k.row)].times[size_t(k.key)];
            }
        }
        select_keys_at(s.animation, curve_follow(s), s.display_panel, s.curve_target, row, time);
        if (window) InvalidateRect(window, nullptr, FALSE);
    }
    // The hand card's sliders and the held joint's typed angles, then the
    // chain and the tool the pose handles work with.
    apply_pose_blend(s, window);
    apply_typed_joint_angles(s, window);
    take_pose_card_settings(s.display_panel, s.handles.pose);
    // A frame typed into "Current frame": the clock goes there.
    bool sent = false;
    if (double seconds = 0; panel.take_seek_time(seconds)) {
        stop_playback(s.ticks, s.frame_loop.pacer);
        panel.set_playing(false);
        s.anim.pose_held = false;
        set_anim_time(s, seconds);
        show_animation_note(s.display_panel, animation_note(s));
        if (window) InvalidateRect(window, nullptr, FALSE);
        sent = true;
    }
    // A frame or a value typed into the key editor: the graph's selected
    // keys take it (the document follows with the view's other edits).
    panel.take_key_editor_edits();
    // A start or end typed into the timeline card or the record card and
    // entered (or left): the timeline takes the range as the timing
    // controls give it.
    for (::tarnwick::ui::TextField* f : {panel.tc.start, panel.tc.end, panel.tc.record_start, panel.tc.record_end})
        if (f && f->changed && !f->shows_caret()) sent |= apply_panel_action(s, window, f->id);
    return sent;
}

}  // namespace tarnwick::dopus
