/*
 * Maps control ids to what they do in the window: the transport buttons move or play the playhead,
 * the timeline presses change range, rate and looping, and the card table handles popups, docks
 * and toggles. Each table reports through `claimed` whether the id is its own, apart from the
 * returned answer, because a claimed press can still answer false. The playhead is kept in seconds
 * in s.anim_time while the timeline settings count frames, so the code converts between them with
 * the rate in s.ticks.playback.timing.
 */
#include "viewer_window/panel_actions/switch_tables.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/ids/environment_ids.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "tarnwick/panels/ids/lighting_ids.h"
#include "tarnwick/panels/ids/model_info_ids.h"
#include "tarnwick/panels/ids/motion_ids.h"
#include "tarnwick/panels/ids/notice_ids.h"
#include "tarnwick/panels/ids/overhang_ids.h"
#include "tarnwick/panels/ids/places_ids.h"
#include "tarnwick/panels/ids/presentation_ids.h"
#include "tarnwick/panels/ids/rendering_ids.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/panels/ids/sprite_export_ids.h"
#include "tarnwick/panels/ids/sprite_maps_ids.h"
#include "tarnwick/panels/ids/sprite_sheet_ids.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "tarnwick/panels/ids/timing_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/panels/ids/viewpoint_ids.h"
#include "tarnwick/scene/timeline_clock.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/capture/host_status.h"
#include "viewer_window/galleries/window_libraries.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/turntable.h"
#include "viewer_window/motions/motion_making.h"
#include "viewer_window/pane/floor_switches.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/pane/pad_walk.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/pane/pivot_hover.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/scene_edits/clipboard_objects.h"
#include "viewer_window/scene_edits/place_lights.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

// The print cards' switches.
constexpr uint32_t kCutLayersId = kPrintBlockBase + 6;
constexpr uint32_t kShowThinWallsId = kPrintBlockBase + 14;

// Goes through seconds, so the moment stays and only its number changes: frame 60 at 30 fps is 2
// seconds, which is frame 48 at 24 fps.
int32_t convert_frame(int32_t frame, int32_t from_fps, int32_t to_fps) {
    return seconds_to_frame(frame_to_seconds(frame, from_fps), to_fps);
}

// `frame` counts at the rate now in force: frame 45 at 30 fps seeks to 1.5 seconds. The answer is
// true even when the playhead already stood there.
bool seek_to_frame(ViewerState& s, HWND window, int32_t frame) {
    const TimelineSettings& t = s.ticks.playback.timing;
    set_anim_time(s, frame_to_seconds(frame, t.fps));
    invalidate_view(s, window);
    return true;
}

// The playhead's frame and the timeline settings the panel shows now.
void take_settings(ViewerState& s, const TimelineSettings& t) {
    // Must come before the snap below, which reads the rate back from s.ticks rather than from
    // `t`.
    apply_timeline_settings(s.ticks, s.display_panel, t, transport_facts(s));
    s.anim.timeline_settings_kept = true;
    // The playhead snapped to the nearest frame of the (new) rate.
    const TimelineSettings& now = s.ticks.playback.timing;
    // For example, 1.02 seconds at 24 fps is 24.48 frames; the nearest is 24, so the playhead
    // lands on 1.0 second.
    set_anim_time(s, frame_to_seconds(seconds_to_frame(s.anim_time, now.fps), now.fps));
    save_animation(s);
}

}  // namespace

// Works on a copy and touches no window state; the caller has to apply the result. An id without a
// case here gives the settings back unchanged.
TimelineSettings timeline_after_press(const TimelineSettings& in, uint32_t id) {
    TimelineSettings t = in;
    switch (id) {
    case timeline_ids::kPreviewRange: t.preview = !t.preview; break;
    case timeline_ids::kLoop:
        // once -> ping-pong -> loop -> once
        t.loop_mode = t.loop_mode == LoopMode::Once ? LoopMode::PingPong
                      : t.loop_mode == LoopMode::PingPong ? LoopMode::Loop
                                                          : LoopMode::Once;
        break;
    case timing_ids::kFrames: t.show_timecode = false; break;
    case timing_ids::kTimecode: t.show_timecode = true; break;
    default:
        // The id's offset from kRateBase is the index into kRates, so both bounds are needed to
        // stay inside that table.
        if (id >= timing_ids::kRateBase && id < timing_ids::kRateBase + timing_ids::kRateCount) {
            const int32_t rate = timing_ids::kRates[id - timing_ids::kRateBase];
            // The four range ends are converted from `in`, whose fps is still the old rate, so the
            // range covers the same time afterwards. Going from 30 to 24 fps, a start of 30 and an
            // end of 90 become 24 and 72, both spanning 1 to 3 seconds.
            t.start = convert_frame(in.start, in.fps, rate);
            t.end = convert_frame(in.end, in.fps, rate);
            t.preview_start = convert_frame(in.preview_start, in.fps, rate);
            t.preview_end = convert_frame(in.preview_end, in.fps, rate);
            t.fps = rate;
        }
        break;
    }
    return t;
}

bool transport_table(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    using namespace timeline_ids;
    // The transport's ids form one run, so a range test claims them; one without a case in the
    // switch reaches the play code at the end.
    claimed = id >= kFirstFrame && id <= kLastFrame;
    if (!claimed) return false;
    const TimelineSettings& t = s.ticks.playback.timing;
    const auto [first, last] = timeline_play_range(t);
    // The single-frame steps count from this frame, not from the exact time: at 1.0 second and 24
    // fps it is 24, so the steps seek to 23 and 25.
    const int32_t frame = seconds_to_frame(s.anim_time, t.fps);
    switch (id) {
    case kFirstFrame: return seek_to_frame(s, window, first);
    case kPreviousKey: case kNextKey: {
        // The key the transport's button states are worked out from.
        const std::optional<double> key = id == kPreviousKey ? previous_key_time(s.animation.tracks, s.anim_time)
                                                    : next_key_time(s.animation.tracks, s.anim_time);
        // With no key on that side the press still counts as handled, but nothing moves and
        // nothing is repainted.
        if (!key) return true;
        // The key's own time is used without rounding to a frame, so a key lying between two
        // frames is met exactly.
        set_anim_time(s, *key);
        invalidate_view(s, window);
        return true;
    }
    case kBackOneFrame: return seek_to_frame(s, window, frame - 1);
    case kForwardOneFrame: return seek_to_frame(s, window, frame + 1);
    case kLastFrame: return seek_to_frame(s, window, last);
    default: break;
    }
    // kPlay.
    if (s.ticks.playback.playing) {
        set_clip_playing(s, window, false);
    } else {
        // A play-once timeline standing at its end has nothing left to play, so it rewinds before
        // it starts: with a range of 0 to 48, a playhead at frame 48 or later goes to 0. The other
        // loop modes carry on from where they stand.
        if (t.loop_mode == LoopMode::Once && frame >= last) set_anim_time(s, frame_to_seconds(first, t.fps));
        set_clip_playing(s, window, true);
    }
    invalidate_view(s, window);
    return true;
}

bool timeline_settings_table(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    // An id inside the run that timeline_after_press has no case for changes no setting, yet it is
    // still claimed, applied and saved.
    claimed = id == timeline_ids::kPreviewRange || id == timeline_ids::kLoop ||
              (id >= timeline_ids::kFitRange && id <= timing_ids::kFilesRange);
    if (!claimed) return false;
    if (id == timeline_ids::kFitRange) {
        // Only the panel's own timeline view is fitted.
        s.display_panel.on_animation_click(int32_t(id));
        invalidate_view(s, window);
        return true;
    }
    TimelineSettings t = s.ticks.playback.timing;
    if (id == timing_ids::kFilesRange) {
        const int32_t clip = s.current_clip;
        // Without a valid current clip the settings stay as they were, and they are still applied
        // and saved below.
        if (clip >= 0 && size_t(clip) < s.scene.clips.size()) {
            // Only start, end and rate come from the clip; the loop mode and the choice between
            // frames and timecode stay as the user left them.
            const TimelineSettings own = clip_timeline(s.scene.clips[size_t(clip)]);
            t.start = own.start;
            t.end = own.end;
            t.fps = own.fps;
        }
    } else {
        t = timeline_after_press(t, id);
    }
    take_settings(s, t);
    invalidate_view(s, window);
    return true;
}

namespace {

// The plain switches of the sprite sheet, maps and export cards.
ui::Toggle* sprite_switch(const SpriteControls& sc, uint32_t id) {
    // Only looks the toggle up; card_switch_table flips it. A pointer that is null in the card
    // comes back as null, and the caller then goes on to its later tests as if the id were not a
    // sprite switch.
    switch (id) {
    case sprite_sheet_ids::kTopAndBottom: return sc.top_and_bottom;
    case sprite_sheet_ids::kParallel: return sc.parallel;
    case sprite_sheet_ids::kTransparentBackground: return sc.transparent;
    case sprite_sheet_ids::kStartAtFront: return sc.front;
    case sprite_sheet_ids::kCellsInPane: return sc.cells_in_pane;
    case sprite_sheet_ids::kLockAngles: return sc.lock_angles;
    case sprite_sheet_ids::kSceneLight: return sc.scene_light;
    case sprite_sheet_ids::kAnimateKeys: return sc.animate_keys;
    default: break;
    }
    using sprite_maps_ids::kMapBase, sprite_maps_ids::kMapCount;
    using sprite_export_ids::kEngineBase, sprite_export_ids::kEngineCount;
    // The offset is the array index: kMapBase gives maps[0], and kMapBase + kMapCount is already
    // outside. The engines below work the same way.
    if (id >= kMapBase && id < kMapBase + kMapCount) return sc.maps[id - kMapBase];
    if (id >= kEngineBase && id < kEngineBase + kEngineCount) return sc.engines[id - kEngineBase];
    return nullptr;
}

// The switches whose option the panel keeps and nothing else holds: the
// card flips them when the root reports the click.
ui::Toggle* kept_switch(const DisplayPanel& p, uint32_t id) {
    // A lookup like sprite_switch: null means no such switch, or one whose pointer is not set. The
    // flip and its side effects are in card_switch_table.
    switch (id) {
    case presentation_ids::kTurnOtherWay: return p.cc.turn_reverse;
    case presentation_ids::kKeepLightingStill: return p.cc.still_lighting;
    case rig_ids::kMoveThisJointOnly: return p.rc.move_only;
    case viewpoint_ids::kNearFromSurface: return p.mc.near_auto_toggle;
    case motion_ids::kRepairMotion: return p.rc.repair;
    case scene_ids::kAskBeforeRemoving: return p.lists.ask_before_removing;
    default: return nullptr;
    }
}

// "Set orbit centre: click the model": the next click on the model sets the
// orbit centre; the marker of the last pick goes, and an open card closes
// so that the model can be clicked.
void flip_orbit_centre_pick(ViewerState& s, HWND window) {
    PaneHandles& h = s.handles;
    h.pick_pivot = !h.pick_pivot;
    // The old marker is cleared through its record before that record is reset on the next line;
    // the other way round, the call would get an empty one.
    clear_hover_marker(s.pointer.pivot_hover, window);
    s.pointer.pivot_hover = PivotHover{};
    if (h.pick_pivot) s.display_panel.close_popup();
    s.display_panel.set_orbit_centre_on(h.pick_pivot);
    send_host_status(s, window);
    invalidate_view(s, window);
}

// "Show overhangs" and "Show thin walls" switch the view between their
// shading mode and the plain one.
void flip_view_mode(ViewerState& s, HWND window, int32_t mode) {
    DisplayPanel& p = s.display_panel;
    // Mode 0 is the plain view. With 18 showing, a press for 18 goes back to 0, while a press for
    // 22 goes straight to 22.
    p.select_shading(p.shading_mode == mode ? 0 : mode);
    // Both cards are refreshed whichever was pressed, because entering one mode ends the other.
    p.refresh_overhang();
    p.refresh_thin_walls();
    adopt_panel_settings(s, window);
}

}  // namespace

// Tries the fixed ids first, then the sprite switches, the lens controls, the kept switches and
// last the light kinds. `claimed` starts as true and is withdrawn only at the very end, so every
// earlier return counts as claimed, even one that answers false.
bool card_switch_table(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    DisplayPanel& panel = s.display_panel;
    claimed = true;
    // Read once, so that two docks toggled by the same press get the same time.
    const uint64_t now = GetTickCount64();
    switch (id) {
    case floor_ids::kCard:
        // Asked for on a closing press too, since toggle_popup alone decides whether the card
        // opens or closes.
        request_library_rescan(s.libraries, s.hwnd);
        panel.toggle_popup(floor_ids::kCard, now);
        invalidate_view(s, window);
        return true;
    case environment_ids::kCard:
        request_libraries(s.libraries, s.hwnd, library_environments);
        prepare_user_hdris(s.libraries, s.display_panel, window);
        panel.toggle_popup(environment_ids::kCard, now);
        invalidate_view(s, window);
        return true;
    case model_info_ids::kTooltips:
        // The panel's flag is the state; the card's toggle, which may be null, and the image panel
        // are only brought into line with it.
        panel.tooltips_on = !panel.tooltips_on;
        if (panel.mc.model_tooltips_toggle) panel.mc.model_tooltips_toggle->on = panel.tooltips_on;
        // A bubble that stands goes with the switch.
        if (!panel.tooltips_on) panel.clear_hover();
        s.image_panel.set_tooltips_on(panel.tooltips_on);
        mark_settings_dirty(s.settings_write_pending, window);
        return true;
    case scene_ids::kClose: case notice_ids::kCloseSceneList:
        // toggle_popup would open a list that is not wanted, so the test keeps this press a pure
        // close.
        if (panel.scene_dock_wanted) panel.toggle_popup(scene_ids::kCard, now);
        // The pane grew by the list's width: the host's zoom readout follows.
        report_zoom_to_host(window, s);
        mark_settings_dirty(s.settings_write_pending, window);
        invalidate_view(s, window);
        return true;
    case scene_ids::kLightingLink: case lighting_ids::kRenderingCardLink:
        panel.toggle_popup(id == scene_ids::kLightingLink ? int32_t(lighting_ids::kCard) : rendering_ids::kCard, now);
        invalidate_view(s, window);
        return true;
    case toolbar_ids::kFloorAndGrid:
        panel.set_floor_and_grid(!panel.floor.floor_and_grid);
        mark_settings_dirty(s.settings_write_pending, window);
        return true;
    case toolbar_ids::kSceneAndTimeline:
        panel.set_scene_and_timeline(!panel.floor.scene_and_timeline);
        mark_settings_dirty(s.settings_write_pending, window);
        return true;
    case kCloseButtonId:
        panel.close_popup();
        invalidate_view(s, window);
        return true;
    case toolbar_ids::kFreeCamera:
        set_free_camera(s, window, !free_camera_on(s));
        send_host_status(s, window);
        return true;
    case toolbar_ids::kWalk:
        set_walk_mode(s, window, !s.pad_walk.walk_on, true);
        send_host_status(s, window);
        return true;
    case toolbar_ids::kUndo: undo_step(s, window); return true;
    case toolbar_ids::kRedo: redo_step(s, window); return true;
    case scene_ids::kDuplicate: duplicate_picked(s, window); return true;
    case motion_ids::kCard:
        list_motion_library(s.motions, s.motion_box, window);
        panel.toggle_popup(motion_ids::kCard, now);
        invalidate_view(s, window);
        return true;
    case scene_ids::kCard: case timeline_ids::kCard: {
        // The scene and timeline docks; with "Scene and timeline together"
        // the other follows.
        const uint32_t other = id == scene_ids::kCard ? uint32_t(timeline_ids::kCard) : uint32_t(scene_ids::kCard);
        // The rows are synced before the scene dock is toggled, here and when it follows the
        // timeline.
        if (id == scene_ids::kCard) sync_outliner(s, window);
        panel.toggle_popup(int32_t(id), now);
        // The flags are compared after the first toggle instead of toggling both blindly. With
        // both docks closed, opening one makes them differ, so the other opens too; if the other
        // was already open they now agree, and it stays.
        if (panel.floor.scene_and_timeline && panel.scene_dock_wanted != panel.timeline_dock_wanted) {
            if (other == scene_ids::kCard) sync_outliner(s, window);
            panel.toggle_popup(int32_t(other), now);
        }
        // Reported after both docks have settled, so the host hears of the zoom once per press.
        report_zoom_to_host(window, s);
        mark_settings_dirty(s.settings_write_pending, window);
        invalidate_view(s, window);
        return true;
    }
    case toolbar_ids::kResetView:
        reset_view(s, window);
        return true;
    case toolbar_ids::kOrbitCentre:
        flip_orbit_centre_pick(s, window);
        return true;
    case toolbar_ids::kScaleReference:
        panel.set_scale_reference_on(!panel.scale_reference_on());
        mark_settings_dirty(s.settings_write_pending, window);
        invalidate_view(s, window);
        return true;
    case toolbar_ids::kOriginAndAxes:
        panel.set_axes_on(!panel.axes_on());
        mark_settings_dirty(s.settings_write_pending, window);
        invalidate_view(s, window);
        return true;
    case presentation_ids::kTurntable:
        set_continuous_motion(s, window, !continuous_motion_on(s));
        send_host_status(s, window);
        return true;
    case floor_ids::kFloor: case toolbar_ids::kShowFloor:
        toggle_floor(s, window);
        return true;
    case toolbar_ids::kGrid:
        toggle_grid(s, window);
        return true;
    case overhang_ids::kShowOverhangs:
        flip_view_mode(s, window, 18);
        return true;
    case kShowThinWallsId:
        flip_view_mode(s, window, 22);
        return true;
    case kCutLayersId:
        // The layer view follows "Cut"; the print card's choices are settings.
        panel.cut_on = !panel.cut_on;
        panel.refresh_layers();
        adopt_panel_settings(s, window);
        mark_settings_dirty(s.settings_write_pending, window);
        return true;
    case viewpoint_ids::kNearClip:
        // The slider's value is read with the panel's edits; it is a setting.
        mark_settings_dirty(s.settings_write_pending, window);
        // The window is tested because InvalidateRect with a null handle would repaint all windows
        // on the screen.
        if (window) InvalidateRect(window, nullptr, FALSE);
        return true;
    case places_ids::kStartHere:
        choose_bookmark(s.handles, s.display_panel, s.place_writers, places_context_of(s, window));
        invalidate_view(s, window);
        return true;
    case timeline_ids::kDockedClose:
        // A close pressed when the dock is already unwanted is claimed but answers false, so the
        // caller does not repaint.
        if (!panel.timeline_dock_wanted) return false;
        // Reuses the timeline dock's own case, so a linked scene dock, the zoom report and the
        // settings are handled alike. It goes one level deep, as that case does not call back.
        return card_switch_table(s, window, timeline_ids::kCard, claimed);
    default: break;
    }
    if (ui::Toggle* t = sprite_switch(panel.sc, id)) {
        // The sprite cards' switches each flip their option; the sheet reads
        // them from the cards, and all but "Animate keys" are settings.
        t->on = !t->on;
        if (id == sprite_sheet_ids::kTopAndBottom) panel.refresh_sprite_summary();
        if (id != sprite_sheet_ids::kAnimateKeys) mark_settings_dirty(s.settings_write_pending, window);
        invalidate_view(s, window);
        return true;
    }
    // This call can change the card as well as recognise the id, so it stands after the fixed ids
    // and the sprite switches, which return before it.
    if (panel.on_lens_click(int32_t(id))) {
        // The lens slider, the scene camera's field and the lens chips: the
        // view takes the field the card now holds (a parallel view keeps its
        // own narrow field).
        if (s.camera_view.projection != projections::kParallel) {
            s.camera_view.vertical_fov = s.camera_view.lens_fov = panel.vertical_fov();
            leave_camera_view(s.camera_view);
            if (window) start_frame_loop(s.frame_loop, s.pane_frame, window);
        }
        // Outside the projection test: the lens chosen in a parallel view is kept as a setting
        // even though the view does not take it yet.
        mark_settings_dirty(s.settings_write_pending, window);
        invalidate_view(s, window);
        return true;
    }
    if (ui::Toggle* t = kept_switch(panel, id)) {
        t->on = !t->on;
        // This option and the near-clip one below have a second copy outside their toggle, which
        // must follow here or the two would disagree.
        if (id == presentation_ids::kTurnOtherWay) s.handles.turntable_reversed = t->on;
        if (id == viewpoint_ids::kNearFromSurface) panel.lens.near_auto = t->on;
        // This switch acts through the rig binding and is not marked as a setting, unlike the
        // others in this group.
        if (id == rig_ids::kMoveThisJointOnly) {
            sync_rig_binding(s);
        } else {
            mark_settings_dirty(s.settings_write_pending, window);
        }
        // These three go through invalidate_view; the remaining kept switches mark the whole
        // client area directly, and only when there is a window.
        if (id == viewpoint_ids::kNearFromSurface || id == scene_ids::kAskBeforeRemoving || id == rig_ids::kMoveThisJointOnly)
            invalidate_view(s, window);
        else if (window)
            InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    if (id >= scene_ids::kAddLightBase && id < scene_ids::kAddLightBase + scene_ids::kLightKinds) {
        // The armed kind is dropped by the next press in the pane; the same
        // kind pressed again disarms.
        const int32_t kind = int32_t(id - scene_ids::kAddLightBase);
        // -1 stands for no armed kind. With kind 1 armed, pressing 1 again passes -1, while
        // pressing 0 passes 0 and replaces it.
        arm_light_placement(s.armed_light, s.display_panel, window, s.armed_light == kind ? -1 : kind);
        return true;
    }
    claimed = false;
    return false;
}

}  // namespace tarnwick::dopus
