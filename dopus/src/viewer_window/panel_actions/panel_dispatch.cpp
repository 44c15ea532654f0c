// The stages run in a fixed order and the first that claims the id decides
// the result: the panel's own families first (modes), then the single ids,
// the animation card, keying, the cameras card, the rig and paint cards,
// the object tools, and last whatever the panel's cards claim.
#include "viewer_window/panel_actions/panel_dispatch.h"

#include <algorithm>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/panels/cards/card_table.h"
#include "tarnwick/panels/cards/id_families.h"
#include "tarnwick/panels/cards/panel_modes.h"
#include "tarnwick/panels/ids/anim_file_ids.h"
#include "tarnwick/panels/ids/animation_ids.h"
#include "tarnwick/panels/ids/cameras_ids.h"
#include "tarnwick/panels/ids/capture_ids.h"
#include "tarnwick/panels/ids/environment_ids.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "tarnwick/panels/ids/key_channels_ids.h"
#include "tarnwick/panels/ids/lighting_ids.h"
#include "tarnwick/panels/ids/motion_ids.h"
#include "tarnwick/panels/ids/notice_ids.h"
#include "tarnwick/panels/ids/places_ids.h"
#include "tarnwick/panels/ids/pose_ids.h"
#include "tarnwick/panels/ids/recent_ids.h"
#include "tarnwick/panels/ids/record_ids.h"
#include "tarnwick/panels/ids/reset_ids.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/panels/ids/shots_ids.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "tarnwick/panels/ids/timing_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/panels/ids/viewpoint_ids.h"
#include "tarnwick/panels/ids/weight_paint_ids.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/viewer_records/templates/shot_rows.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_keys.h"
#include "viewer_window/anim/clip_placement.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/driven_values.h"
#include "viewer_window/anim/light_drivers.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/cameras/bookmark_slots.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/capture/host_status.h"
#include "viewer_window/capture/queued_runs.h"
#include "viewer_window/capture/shot_runs.h"
#include "viewer_window/cards/camera_card.h"
#include "viewer_window/cards/recent_card.h"
#include "viewer_window/cards/thumbnail_card.h"
#include "viewer_window/characters/character_window.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/files/named_setups.h"
#include "viewer_window/fullscreen/full_screen.h"
#include "viewer_window/galleries/window_libraries.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/motions/anim_files.h"
#include "viewer_window/motions/clip_file_choice.h"
#include "viewer_window/motions/motion_making.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/open/printer_files.h"
#include "viewer_window/open/shell_opens.h"
#include "viewer_window/pane/pad_walk.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/pane/remembered_choices.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/pane/view_operations.h"
#include "viewer_window/panel_actions/capture_presses.h"
#include "viewer_window/panel_actions/card_resets.h"
#include "viewer_window/panel_actions/card_row_presses.h"
#include "viewer_window/panel_actions/curve_edit_presses.h"
#include "viewer_window/panel_actions/edit_tool_presses.h"
#include "viewer_window/panel_actions/gallery_tiles.h"
#include "viewer_window/panel_actions/light_card_presses.h"
#include "viewer_window/panel_actions/panel_question.h"
#include "viewer_window/panel_actions/portfolio_send_press.h"
#include "viewer_window/panel_actions/rigged_export_press.h"
#include "viewer_window/panel_actions/shell_presses.h"
#include "viewer_window/panel_actions/switch_tables.h"
#include "viewer_window/panel_actions/timeline_presses.h"
#include "viewer_window/rig/joint_list.h"
#include "viewer_window/rig/joint_tools.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/rig/skeleton_edits.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/floor_placing.h"
#include "viewer_window/scene_edits/light_edits.h"
#include "viewer_window/scene_edits/replace_prompt.h"
#include "viewer_window/scene_tree/scene_tree.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/state/window_queries.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace tarnwick::dopus {

namespace {

constexpr uint32_t kLightDriverBase = 0x3A000;
constexpr uint32_t kLightDriverCount = 65;  // none, then at most 64 source objects
constexpr uint32_t kLayFlatId = kPrintBlockBase + 5;
constexpr uint32_t kBoneRowCount = 2048;

void repaint_erasing(HWND window) {
    if (window) InvalidateRect(window, nullptr, TRUE);
}

bool in_family(uint32_t id, uint32_t base, uint32_t count) { return id >= base && id - base < count; }

// --- the prompt ---

void confirm_clear_all_keys(ViewerState& s, HWND window) {
    s.animation.tracks.clear();
    // The clip's converted keys went with the rest: they stay off until a
    // clip is chosen again.
    AnimWindowState& a = s.anim;
    a.clip_keys_layer = make_track("");
    a.held_clip = a.fetch_clip = -1;
    a.keys_from_scratch = true;
    s.display_panel.set_keyed_tracks(false);
    save_animation(s);
    refresh_anim_file_card(s.display_panel, anim_file_card(s));
    set_anim_time(s, s.anim_time);
    repaint_erasing(window);
}

bool confirm_pending(ViewerState& s, HWND window) {
    PanelConfirm& c = s.confirm;
    DisplayPanel& panel = s.display_panel;
    if (s.scripts.question_showing) {
        // The notebook's "SAVE YOUR SCRIPT FIRST?": Discard runs what waited.
        answer_notebook_question(s, window, true);
        return true;
    }
    if (c.action) {
        auto action = std::move(c.action);
        c.action = nullptr;
        panel.dismiss_prompt();
        c.running = true;
        action(s, window);
        c.running = false;
        invalidate_view(s, window);
        return true;
    }
    if (c.remove) {
        panel.dismiss_prompt();
        remove_pending_row(s, window);
        invalidate_view(s, window);
        return true;
    }
    if (c.clear_all_keys) {
        c.clear_all_keys = false;
        panel.dismiss_prompt();
        confirm_clear_all_keys(s, window);
        return true;
    }
    if (c.key_everything) {
        c.key_everything = false;
        panel.dismiss_prompt();
        key_everything(s, window);
        return true;
    }
    const std::wstring path = std::exchange(c.open_path, std::wstring());
    c.open_from_recent = false;
    panel.dismiss_prompt();
    if (!path.empty()) open_waiting_file(s, window, path);
    return true;
}

bool cancel_pending(ViewerState& s, HWND window) {
    if (s.scripts.question_showing) answer_notebook_question(s, window, false);
    dismiss_question(s, window);
    return true;
}

// --- stages ---

bool mode_press(ViewerState& s, HWND window, uint32_t id) {
    DisplayPanel& panel = s.display_panel;
    const bool timeline_before = panel.timeline_dock_wanted;
    const bool first_leave = id == uint32_t(toolbar_ids::kBackToBrowse) && panel.weight_painting;
    const bool back = id == uint32_t(toolbar_ids::kBackToBrowse);
    if (!panel.on_mode_press(int32_t(id))) return false;
    if (first_leave) {
        repaint_erasing(window);
        return true;
    }
    // The mode chosen, or the browsing the back button returns to, is the
    // one the next file of this kind opens in. Pressing the current mode's
    // row leaves it for browsing and keeps the mode remembered.
    if (back || panel.mode == int32_t(id) - kModeRowBase) remember_start_mode(s, window);
    if (panel.mode == panel_modes::kAnimation && !panel.timeline_dock_wanted)
        panel.toggle_popup(timeline_ids::kCard, GetTickCount64());
    if (panel.timeline_dock_wanted != timeline_before) report_zoom_to_host(window, s);
    repaint_erasing(window);
    return true;
}

// Play (321), "Play in place", "Show rig": the panel flips its
// state first, and refuses while the model has no clips.
bool transport_press(ViewerState& s, HWND window, uint32_t id) {
    DisplayPanel& panel = s.display_panel;
    if (!panel.on_animation_click(int32_t(id))) return false;
    if (id == uint32_t(toolbar_ids::kPlay)) {
        if (!set_clip_playing(s, window, panel.playing)) panel.set_playing(false);
    } else if (id == animation_ids::kPlayInPlace) {
        place_clip_in_place(s, window);
    } else if (id == animation_ids::kShowRig) {
        // The view takes the switch: the pane draws the skeleton while on.
        s.scene_state.anim_skeleton = panel.show_rig();
    }
    show_animation_note(s.display_panel, animation_note(s));
    invalidate_view(s, window);
    return true;
}

bool clip_tile_press(ViewerState& s, HWND window, uint32_t id) {
    const int32_t clip = clip_from_control(id);
    if (clip < 0) return false;
    if (size_t(clip) >= s.scene.clips.size()) return false;
    select_anim_clip(s, window, uint32_t(clip));
    // The chosen clip is measured and placed as the travel choice says: a
    // walk across the floor plays on the spot unless the user kept its
    // root motion.
    place_clip(s, window, uint32_t(clip), window_clip_place(s), [](ViewerState& st, HWND, const Bounds& end, bool ok) {
        if (!ok) return;
        if (animated_clip_shown(st)) st.anim.clip_travel = end;
        show_animation_note(st.display_panel, animation_note(st));
    });
    set_keys_from_scratch(s, window, false);
    save_animation(s);
    return true;
}

bool ask_clear_all_keys(ViewerState& s, HWND window) {
    PanelConfirm& c = s.confirm;
    c.clear_others();
    c.key_everything = false;
    c.clear_all_keys = true;
    s.display_panel.close_popup();
    s.display_panel.show_prompt(u"CLEAR ALL KEYS?", u"", u"Clear all keys", u"Cancel");
    invalidate_view(s, window);
    return true;
}

// The timing and range controls the panel keeps (the rates, "Frames" and
// "Timecode", the loop mode, the preview range and the typed range): the
// playback takes the panel's range and the document is saved.
bool timing_press(ViewerState& s, HWND window, uint32_t id) {
    const bool timing = (id >= timeline_ids::kStart && id <= timeline_ids::kLoop) || id == record_ids::kStart ||
                        id == record_ids::kEnd || (id >= timing_ids::kRateBase && id <= timing_ids::kTimecode);
    if (!timing || !s.display_panel.on_animation_click(int32_t(id))) return false;
    const DisplayPanel& panel = s.display_panel;
    TimelineSettings t = s.ticks.playback.timing;
    t.start = panel.timeline_start;
    t.end = panel.timeline_end;
    t.fps = panel.timeline_fps;
    t.preview = panel.motion.preview_range;
    t.loop_mode = LoopMode(std::clamp(panel.motion.play_mode, 0, 2));
    t.show_timecode = panel.motion.time_display == 1;
    apply_timeline_settings(s.ticks, s.display_panel, t, transport_facts(s));
    s.anim.timeline_settings_kept = true;
    save_animation(s);
    invalidate_view(s, window);
    return true;
}

bool rig_and_paint_press(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    claimed = true;
    DisplayPanel& panel = s.display_panel;
    // While joints are adjusted or placed by hand, the pose card, "Clear
    // all" and "Remove skeleton" wait: the adjustment ends with Done or
    // Discard changes first.
    if ((id == pose_ids::kCard || id == rig_ids::kClearAll || id == rig_ids::kRemoveSkeleton) && fitting_skeleton(s))
        return true;
    switch (id) {
    case rig_ids::kFitSkeleton: case rig_ids::kRigTheShape:
        return start_skeleton_fit(s, window, id == rig_ids::kRigTheShape);
    case rig_ids::kStop:
        cancel_rig_job(s);
        invalidate_view(s, window);
        return true;
    case rig_ids::kFitManually:
        // "Fit to my joints" while the joints are placed by hand fits to them.
        if (s.rig.fitting) return start_skeleton_fit(s, window, false);
        enter_rig_manual(s);
        sync_rig_binding(s);
        invalidate_view(s, window);
        return true;
    case rig_ids::kAdjustJoints: return start_joint_adjustment(s, window);
    case rig_ids::kRemoveSkeleton:
        leave_rig(s, window);
        return true;
    case rig_ids::kClearAll: return clear_rig_changes(s, window);
    case rig_ids::kCenter: case rig_ids::kRefit: case rig_ids::kMirror:
    case rig_ids::kAddBone: case rig_ids::kRemoveBone:
        return joint_tool_press(s, window, id);
    case rig_ids::kReach: case rig_ids::kFalloff: {
        // The picked bone's reach or falloff takes the slider's value.
        const int32_t bone = s.rig.held_joint;
        if (bone < 0 || size_t(bone) >= s.scene.bones.size()) return true;
        if (s.rig.reaches.size() < s.scene.bones.size()) s.rig.reaches.resize(s.scene.bones.size());
        s.rig.reaches[size_t(bone)].values[id - rig_ids::kReach] =
            id == rig_ids::kReach ? panel.rig_reach() : panel.rig_falloff();
        request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
        sync_rig_binding(s);
        invalidate_view(s, window);
        return true;
    }
    case rig_ids::kRigidPieces:
        // "Rigid pieces": the bind's rigid flag flips, and the card shows it.
        s.rig.bind_flags[1] = s.rig.bind_flags[1] != 0 ? 0 : 1;
        if (panel.rc.rigid) panel.rc.rigid->on = s.rig.bind_flags[1] != 0;
        request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
        sync_rig_binding(s);
        invalidate_view(s, window);
        return true;
    case rig_ids::kPaintWeights: return enter_weight_paint(s, window);
    case rig_ids::kDoneAdjusting: case rig_ids::kDiscardChanges:
        return end_joint_adjustment(s, window, id == rig_ids::kDiscardChanges);
    case rig_ids::kSaveRig: save_rig_file(s, window); return true;
    case rig_ids::kLoadRig: load_rig_file(s, window); return true;
    case anim_file_ids::kSaveAnimation: save_anim_file(s, window); return true;
    case anim_file_ids::kLoadAnimation: load_anim_file(s, window); return true;
    case rig_ids::kExportModel: export_rigged_model(s, window); return true;
    default: break;
    }
    using namespace weight_paint_ids;
    // The Bones and Brush entries open their cards, and so do a stepper's
    // value and its icon (its third and fourth buttons).
    const bool stepper = in_family(id, kStepBase, 4 * kStepValues);
    if (id == kBonesCard || id == kBrushCard || (stepper && (id - kStepBase) % 4 >= 2)) {
        panel.toggle_popup(id == kBonesCard ? kBonesCard : kBrushCard, GetTickCount64());
        invalidate_view(s, window);
        return true;
    }
    if (in_family(id, kBrushModeBase, 5) || id == kMirror || id == kOverSurface || stepper) {
        if (!panel.on_brush_click(int32_t(id))) {
            claimed = false;
            return false;
        }
        invalidate_view(s, window);
        return true;
    }
    if (in_family(id, kBonePickBase, kBoneRowCount)) return pick_painted_bone(s, window, id - kBonePickBase);
    if (in_family(id, kBoneLockBase, kBoneRowCount)) return flip_bone_lock(s, window, id - kBoneLockBase);
    // The stroke undo and redo entries, and the brush's lock of the bone
    // being painted.
    if (s.weight_painting && (id == kLockBone || id == kUndoStroke || id == kRedoStroke)) {
        const bool done = id == kUndoStroke   ? undo_paint_stroke(s)
                          : id == kRedoStroke ? redo_paint_stroke(s)
                                              : s.painting.hand.bone >= 0 &&
                                                    flip_bone_lock(s, window, uint32_t(s.painting.hand.bone));
        invalidate_view(s, window);
        return done;
    }
    if (s.weight_painting) {
        switch (id) {
        case kKeepWeights:
            commit_painted_weights(s, window);
            invalidate_view(s, window);
            return true;
        case kKeepAsDraft: case kDiscardStrokes:
            if (id == kKeepAsDraft) end_paint_with_draft(s, window);
            else discard_painting(s, window);
            invalidate_view(s, window);
            return true;
        case kResumeDraft: return resume_paint_draft(s, window);
        case kStartFresh:
            start_fresh_painting(s, window);
            invalidate_view(s, window);
            return true;
        case kDeleteDraft:
            return delete_paint_draft(s, window);
        default: break;
        }
    }
    claimed = false;
    return false;
}

bool object_press(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    claimed = true;
    switch (id) {
    case scene_ids::kSceneList: return press_scene_tree(s, window);
    case scene_ids::kAddModel:
        add_model_from_host(s, window);
        return true;
    case scene_ids::kRemove:
        ask_remove_row(s, window, panel_picked_object(s));
        return true;
    case scene_ids::kAttach: return follow_or_detach_picked(s, window);
    case scene_ids::kRename: return rename_picked_object(s, window);
    case viewpoint_ids::kParallel: {
        // "Parallel (orthographic)": the projection flips, and the card's
        // switch shows it.
        const bool parallel = s.camera_view.projection == projections::kParallel;
        set_projection(s.camera_view, s.display_panel, s.frame_loop, s.pane_frame, window,
                       parallel ? s.camera_view.last_perspective : projections::kParallel);
        invalidate_view(s, window);
        return true;
    }
    case places_ids::kAdd:
        add_place(s.handles, s.display_panel, s.place_writers, places_context_of(s, window));
        invalidate_view(s, window);
        return true;
    case places_ids::kRemove:
        delete_place(s.handles, s.display_panel, s.place_writers, places_context_of(s, window));
        invalidate_view(s, window);
        return true;
    case kLayFlatId:
        lay_flat(s, window);
        return true;
    case scene_ids::kOriginToCentre: case scene_ids::kOriginToBase:
        set_pivot_to_bounds(s, window, id == scene_ids::kOriginToBase);
        return true;
    default: claimed = false; return false;
    }
}

// A tile of the scenes card: the second press of one tile within the
// double-click time opens its scene; an empty tile is no press. `f` is the
// window's list of scene files.
enum class TilePress { none, first, second };
TilePress scene_tile_press(SceneFileRecords& f, int32_t n) {
    if (n < 0 || size_t(n) >= f.listed.size()) return TilePress::none;
    const uint32_t now = GetTickCount();
    const bool second = f.pressed_tile == n && now - f.pressed_at <= GetDoubleClickTime();
    f.pressed_tile = second ? -1 : n;
    f.pressed_at = now;
    return second ? TilePress::second : TilePress::first;
}

// The name field is no press: the name it commits is taken with the panel's
// edits.
bool is_camera_card_id(uint32_t id) {
    using namespace cameras_ids;
    return id == kAddCamera || id == kKeyCamera || id == kLookThrough || id == kRemove || id == kAimAtSelected ||
           (id >= kCameraButtonBase && id < kCameraButtonBase + kMostCameras);
}

}  // namespace

bool apply_panel_action_itself(ViewerState& s, HWND window, uint32_t id) {
    DisplayPanel& panel = s.display_panel;
    if (id == notice_ids::kPromptConfirm) return confirm_pending(s, window);
    if (id == notice_ids::kPromptCancel) return cancel_pending(s, window);
    if (in_family(id, uint32_t(kModeRowBase), uint32_t(kModeCount)) || id == uint32_t(toolbar_ids::kBackToBrowse))
        return mode_press(s, window, id);

    // The setups card: a setup loaded onto the panel is taken into the
    // window, then applied to the pane, its camera with it.
    {
        bool applied = false;
        if (panel.on_setups_click(int32_t(id), applied)) {
            if (applied) {
                adopt_panel_settings(s, window);
                apply_panel_setup(s, window);
            }
            invalidate_view(s, window);
            return true;
        }
    }

    // The shots card's Produce, and a shot's own item, which produces that shot alone.
    if (const int shot = shot_run_press(int32_t(id)); shot != kNotAShotRunPress)
        return start_shot_run(s, window, shot);

    // Single ids before the families.
    switch (id) {
    case shots_ids::kOpenRunFolder: return open_export_folder(window, shots_ids::kOpenRunFolder);
    case shots_ids::kRunOnFolder: return run_on_folder(s, s.shots_card, window);
    case shots_ids::kStopRuns:
        return stop_queued_runs(s.queued_runs.get(), s.shot_run_active, s.ticks, s.shots_card, s.display_panel, window);
    case environment_ids::kRemoveHdri: return remove_chosen_environment(s, window);
    case lighting_ids::kRemoveGoboImage: return remove_chosen_gobo(s, window);
    case floor_ids::kRemoveFloor: return remove_chosen_floor(s, window);
    case toolbar_ids::kMoveLights:
        // "Move lights in the view": the rig and light handles on or off.
        toggle_light_editing(s.handles, s.settings, s.display_panel, s.settings_write_pending, window,
                             model_view_with_geometry(s));
        return true;
    case toolbar_ids::kFullScreen:
        return full_screen_press(full_screen_place(s), s.display_panel,
                                 window);
    case capture_ids::kSendToPortfolio:
        // A key typed into the card is stored first, then the send starts.
        s.display_panel.hand_over_portfolio_key();
        start_portfolio_send(portfolio_source_of(s), s.portfolio_job, s.display_panel, window);
        return true;
    default: break;
    }
    // The scene files: "Save scene" (the scene card's and the rail's) and
    // "Load scene".
    switch (id) {
    case scene_ids::kSaveScene: case toolbar_ids::kSaveScene:
        save_scene_to_file(s, window);
        return true;
    case scene_ids::kLoadScene:
        choose_scene_to_open(s, window);
        return true;
    default: break;
    }
    // A view tile of the viewpoint card (or the pane menu's Viewpoint
    // entry): the view takes that preset.
    if (in_family(id, uint32_t(kViewTileBase), uint32_t(kViewPresetCount))) {
        const int32_t n = int32_t(id - uint32_t(kViewTileBase));
        if (!apply_view_preset(s, window, n)) return false;
        panel.select_view(n);
        invalidate_view(s, window);
        return true;
    }
    // A place of the places card: the view goes there.
    if (in_family(id, uint32_t(kPlaceTileBase), uint32_t(kMaxPlaces))) {
        if (!go_to_capture_place(s, window, int32_t(id - uint32_t(kPlaceTileBase)))) return false;
        invalidate_view(s, window);
        return true;
    }
    // The bookmarks card's "Save" buttons keep the view in their slot.
    if (in_family(id, uint32_t(kBookmarkSaveBase), 3)) {
        keep_camera_bookmark(s.opening, s.bookmark_writers, s.display_panel, int32_t(id - uint32_t(kBookmarkSaveBase)),
                             view_bookmark(s));
        invalidate_view(s, window);
        return true;
    }
    // Its named buttons bring a kept view back.
    if (in_family(id, uint32_t(kBookmarkRecallBase), 3)) {
        if (!apply_camera_bookmark(s, window, int32_t(id - uint32_t(kBookmarkRecallBase))))
            return false;
        if (window) send_host_zoom(window, s);
        return true;
    }

    if (id == timeline_ids::kRows || id == timeline_ids::kGraph) {
        panel.on_animation_click(int32_t(id));
        invalidate_view(s, window);
        return true;
    }
    if (in_family(id, uint32_t(kMotionClipBase), uint32_t(kMaxMotionClips))) {
        const uint32_t n = id - uint32_t(kMotionClipBase);
        return make_library_motion(s.motions, s.motion_box, window, motion_target(s), n);
    }
    if (id == motion_ids::kAddClipFile) {
        const std::optional<std::wstring> path = choose_clip_file(window);
        return !path || make_file_motion(s.motions, s.motion_box, window, motion_target(s), *path);
    }
    if (in_family(id, uint32_t(kClipTileBase), uint32_t(kMaxClips))) return clip_tile_press(s, window, id);
    if (id == uint32_t(toolbar_ids::kPlay) || id == animation_ids::kPlayInPlace || id == animation_ids::kShowRig)
        return transport_press(s, window, id);
    if (in_family(id, kLightDriverBase, kLightDriverCount) ||
        (id >= lighting_ids::kDriveNear && id <= lighting_ids::kDriveAtFar)) {
        // The card takes the press (a source tile) or the moved slider first.
        if (id >= lighting_ids::kDriveNear && id <= lighting_ids::kDriveAtFar)
            panel.read_lights_card();
        else
            panel.on_look_click(int32_t(id));
        apply_light_drivers(s, window);
        invalidate_view(s, window);
        return true;
    }
    if (id >= key_channels_ids::kChannelBase && id < key_channels_ids::kChannelBase + key_channels_ids::kChannels) {
        if (!panel.on_animation_click(int32_t(id))) return false;
        invalidate_view(s, window);
        return true;
    }
    if (id == timeline_ids::kAddKey) return add_graph_key(s, window) || add_key(s, window);
    {
        bool claimed = false;
        const bool transport = transport_table(s, window, id, claimed);
        if (claimed) return transport;
        const bool timeline = timeline_settings_table(s, window, id, claimed);
        if (claimed) return timeline;
    }
    if (timing_press(s, window, id)) return true;
    if (is_curve_edit_id(id)) return curve_edit_press(s, window, id);
    if (id == key_channels_ids::kClearAllKeys) return ask_clear_all_keys(s, window);
    if (id >= reset_ids::kEverything && id <= reset_ids::kScene) return reset_press(s, window, id);
    if (id == timeline_ids::kIsolate) return isolate_press(s, window);
    if (id == timeline_ids::kRemoveKey)
        return remove_selected_keys(s, window) || remove_key(s, window);
    if (id == timeline_ids::kAllActors) {
        // "All actors": every character plays its clip on its own clock, or
        // all of them go by the picked clip's.
        s.anim.own_clocks = !s.anim.own_clocks;
        sync_camera_list(camera_list_of(s), s.display_panel);
        invalidate_view(s, window);
        return true;
    }
    if (id == timeline_ids::kClipToKeys) {
        // "Clip to keys": the selected clip's keys become the timeline's own.
        clip_to_keys(s, window);
        return true;
    }
    if (is_camera_card_id(id)) {
        // A camera added or removed is a timeline row more or less.
        const bool handled = camera_card_press(s, window, int32_t(id));
        sync_track_rows(s);
        return handled;
    }

    if (in_family(id, uint32_t(kSceneTileBase), uint32_t(kSceneTileCount))) {
        const int32_t n = int32_t(id - uint32_t(kSceneTileBase));
        const TilePress press = scene_tile_press(s.scene_files, n);
        if (press == TilePress::second) open_listed_scene(s.scene_files, s.scene_box, window, scene_base_file(s), n);
        return press != TilePress::none;
    }

    if (id == recent_ids::kCard) return press_recent_card(s, window);
    // A row of the recent card opens its file, asking first when the scene
    // holds work.
    if (const int32_t row = panel.recent_index_of_tile(int32_t(id)); row >= 0) return press_recent_entry(s, window, row);

    // The capture card's stills, recordings, sheet and region.
    {
        bool taken = false;
        const bool capture = capture_card_press(s, window, id, taken);
        if (taken) return capture;
    }

    bool claimed = false;
    const bool shell = shell_press(s, window, id, claimed);
    if (claimed) return shell;
    const bool tile = gallery_tile_press(s, window, id, claimed);
    if (claimed) return tile;
    const bool card_row = card_row_press(s, window, id, claimed);
    if (claimed) return card_row;
    const bool character = character_press(s, window, id, claimed);
    if (claimed) return character;
    const bool rig = rig_and_paint_press(s, window, id, claimed);
    if (claimed) return rig;
    const bool pose = pose_card_press(s, window, id, claimed);
    if (claimed) return pose;
    const bool joint = joint_list_press(s, window, id, claimed);
    if (claimed) return joint;
    const bool lights = light_card_press(s, window, id, claimed);
    if (claimed) return lights;
    const bool object = object_press(s, window, id, claimed);
    if (claimed) return object;
    const bool tools = edit_tool_press(s, window, id, claimed);
    if (claimed) return tools;
    const bool card = card_switch_table(s, window, id, claimed);
    if (claimed) return card;

    // The scene card's placed-light editor: its clicks and sliders, then
    // the edit to the light it shows.
    if (panel.light_edit_shown && (panel.on_light_edit_click(int32_t(id)) ||
                                   (id >= scene_ids::kBrightness && id <= scene_ids::kLightSize))) {
        LightEditRecord r;
        if (panel.take_light_edit(r) && r.number >= 0) {
            PlacedLightEdit edit;
            edit.kind = r.kind;
            std::copy(r.colour, r.colour + 3, edit.colour);
            edit.intensity = r.brightness;
            edit.cone = r.cone;
            edit.size = r.size;
            edit.shadows = r.shadow;
            edit.gobo = r.pattern;
            apply_placed_light_edit(s, window, r.number, edit);
        }
        invalidate_view(s, window);
        return true;
    }
    // The shot rows' buttons move a shot of the template being edited.
    if (shot_row_press(s.shots_card, int32_t(id))) {
        invalidate_view(s, window);
        return true;
    }
    // The shots card keeps its templates itself.
    if (is_shots_card_id(int32_t(id))) {
        const bool taken = s.shots_card.on_templates_click(int32_t(id));
        invalidate_view(s, window);
        return taken;
    }
    // The thumbnails card's stamp rows belong to the host.
    const bool stamp = thumbnail_card_press(s.display_panel, window, id, claimed);
    if (claimed) return stamp;
    // An environment tile: the window's choice follows the card's, so that
    // the status, the settings and "Remove this HDRI" name the map shown.
    if (const int32_t n = environment_from_control(id); n >= 0 && panel.on_card_click(int32_t(id))) {
        choose_environment(s, window, panel.environment_choice);
        invalidate_view(s, window);
        return true;
    }
    if (print_card_press(s, window, id)) return true;
    if (id == uint32_t(kDefaultsButtonId) && panel.open_card != 0) return reset_panel_card(s, window, panel.open_card);
    // Whatever the panel's cards keep themselves.
    if (panel.on_card_click(int32_t(id))) {
        invalidate_view(s, window);
        return true;
    }
    // A rail or strip entry with a card of its own opens or closes it.
    if (panel.sheet(int32_t(id)) && panel.toggle_popup(int32_t(id), GetTickCount64())) {
        invalidate_view(s, window);
        return true;
    }
    // A value control (a slider, a field) is read from its widget with the
    // panel's edits; for any other control this is a press without effect.
    TW_DEBUG("panel: nothing handles control {}", id);
    return false;
}

bool apply_panel_action(ViewerState& s, HWND window, int32_t action) {
    const uint32_t id = uint32_t(action);
    if (id == timeline_ids::kAutoKey) {
        s.display_panel.set_auto_key_on(!s.display_panel.auto_key_on());
        invalidate_view(s, window);
        return true;
    }
    const bool handled = apply_panel_action_itself(s, window, id);
    // Opening or closing the pose card begins or ends posing.
    set_pose_mode(s, window);
    key_pressed_control(s, id);
    apply_light_drivers(s, window);
    return handled;
}

int apply_panel_press(ViewerState& s, HWND window, unsigned id) { return apply_panel_action(s, window, int32_t(id)) ? 2 : 0; }

}  // namespace tarnwick::dopus
