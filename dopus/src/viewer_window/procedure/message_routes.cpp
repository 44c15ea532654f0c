#include "viewer_window/open/open_scene.h"
#include "viewer_window/procedure/message_routes.h"

#include <deque>
#include <memory>
#include <string>

#include "tarnwick/base/log.h"
#include "tarnwick/stores/viewer_settings.h"
#include "tarnwick/viewer/active_viewer.h"
#include "tarnwick/viewer/help_resources.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/jobs/records_in_flight.h"
#include "tarnwick/viewer/pane.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/lists/window_values.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_keys.h"
#include "viewer_window/anim/clip_placement.h"
#include "viewer_window/anim/driven_values.h"
#include "viewer_window/anim/playhead_pose.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/capture/export_requests.h"
#include "viewer_window/capture/recordings.h"
#include "viewer_window/capture/shot_runs.h"
#include "viewer_window/capture/sprite_sheets.h"
#include "viewer_window/cards/scene_list.h"
#include "viewer_window/characters/character_window.h"
#include "viewer_window/control/control_hub.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/galleries/window_libraries.h"
#include "viewer_window/image_actions/image_saved.h"
#include "viewer_window/inspection/inspection_messages.h"
#include "viewer_window/motions/anim_files.h"
#include "viewer_window/motions/motion_making.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/open_messages.h"
#include "viewer_window/pane/pad_walk.h"
#include "viewer_window/pane/texture_stream.h"
#include "viewer_window/pane/volume_series.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/rig/pose_solve.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/place_lights.h"
#include "viewer_window/sending/portfolio_send.h"
#include "viewer_window/sending/quillmor_send.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/toolbar_icons.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/state/window_proc.h"
#include "viewer_window/tasks/orphan_runs.h"
#include "viewer_window/verbs/control_files.h"
#include "viewer_window/verbs/control_templates.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/script_file_landing.h"
#include "viewer_window/verbs/script_runs.h"

namespace tarnwick::dopus {
namespace {

using ControlCallBox = std::shared_ptr<platform::ControlCall>;

constexpr UINT kStateQuery = 0x1400;
constexpr UINT kSwallowedInspection = 0x140B;
constexpr UINT kLastInspection = 0x140F;
constexpr UINT kFirstAutomation = 0x1440;
constexpr UINT kLastAutomation = 0x1446;
constexpr UINT kPanelParity = VWM_PANEL_PARITY;
constexpr UINT kFirstHostMessage = 0x8F06;
constexpr UINT kLastHostMessage = 0x8F2A;

// The ids whose lParam is a record of an in-process sender, valid for the
// call only.
bool is_request(UINT message) {
    return (message >= kStateQuery && message <= kLastInspection) ||
           (message >= kFirstAutomation && message <= kLastAutomation) || message == kPanelParity ||
           message == VWM_START_CONTROL || message == VWM_START_JOURNAL;
}

// The ids of the opening road: the host's load message, the settings seed,
// the decode's and the composition's results.
bool is_opening_message(UINT message) {
    return message == kHostLoadMessage || message == VWM_SETTINGS_SEED || message == VWM_DECODED ||
           message == VWM_MERGE_ASKED || message == VWM_COMPOSED || message == VWM_SCENE_BOX || message == VWM_AUTOSAVED ||
           message == VWM_RECOVERED_SCENE || message == VWM_SAVED ||
           message == VWM_PRINTERS;
}

LRESULT pass_on(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

// --- the control channel ---

void answer_not_serving(const ControlCallBox& call) {
    if (call) call->answer(platform::make_control_answer(platform::ControlStatus(9), "this window does not serve"));
}

// The first open of a window runs: the file it was started with (or the
// demo scene) is still decoding, and nothing is shown yet.
bool first_open_in_flight(const ViewerState& s) { return s.pending_open && s.content_kind == ContentKind::nothing; }

// A look next in the queue waits for the maps of the texture limits in
// force: a key or a tile that changed them starts a plan, which the streamer
// installs in the background.
bool look_waits(ViewerState& s, HWND window) {
    const std::deque<ControlCallBox>& queue = s.control->queue;
    return !queue.empty() && queue.front() && queue.front()->request.kind == platform::ControlRequestKind::Look &&
           look_waits_for_textures(s.texture_stream, s.scene, s.objects, limits_plan(s, window), window, now_seconds());
}

// A call handed to the window (or none: only the queue runs). Calls run
// while the window is ready (its settings seed applied), its first open has
// landed (so that `--serve model.glb` and the calls typed after it run as
// typed, on the model), no composition is in flight and no look waits for
// its maps; the rest wait in the session's queue.
void control_offer(ViewerState& s, HWND window, ControlCallBox call) {
    run_control_queue(
        *s.control, std::move(call),
        [&s, window] {
            return window_ready(s) && !first_open_in_flight(s) && !composition_in_flight(s) &&
                   s.control->checks_in_flight->load() == 0 && !look_waits(s, window);
        },
        [&s, window](const ControlCallBox& c) { perform_control_call(s, window, c); },
        [&s, window] { step_script_run(s, window); });
}

// The settings arrived: control calls that waited for them run, and the
// pane is repainted.
void became_ready(ViewerState& s, HWND window) {
    if (s.control && !s.control->queue.empty()) control_offer(s, window, nullptr);
    InvalidateRect(window, nullptr, TRUE);
}

// A control session's first reads: the gallery and the motion library, so
// that "list envs" and "list motions" have their answers, and the templates.
void start_session_reads(ViewerState& s, HWND window) {
    list_gallery_detached(s, window);
    list_motion_library(s.motions, s.motion_box, window);
    read_templates_detached(s, window, 0);
}

LRESULT on_control_call(ViewerState* s, HWND window, LPARAM lparam) {
    std::unique_ptr<ControlCallBox> box = take_record<ControlCallBox>(VWM_CONTROL_CALL, lparam);
    ControlCallBox call = box ? std::move(*box) : nullptr;
    if (call) {
        if (s && !s->control && is_hub_window(window))
            open_control_session(s->control, hub_activity_ring(), [s, window] { start_session_reads(*s, window); });
        if (s && s->control)
            control_offer(*s, window, std::move(call));
        else
            answer_not_serving(call);
    } else if (s && s->control) {
        control_offer(*s, window, nullptr);
    }
    return 0;
}

LRESULT on_start_control(ViewerState* s, HWND window, LPARAM lparam) {
    auto* request = reinterpret_cast<StartControlRequest*>(lparam);
    if (!s || !request) return 0;
    ControlSessionHooks hooks;
    hooks.on_call = [window](const ControlCallBox& call) {
        return post_shared_owner(window, VWM_CONTROL_CALL, call) == PostOutcome::posted;
    };
    hooks.start_reads = [s, window] { start_session_reads(*s, window); };
    return start_control_session(s->control, *request, hooks) ? 1 : 0;
}

// The longest path taken from the sender's record.
constexpr size_t kJournalPathLimit = 32767;

LRESULT on_start_journal(ViewerState* s, HWND window, LPARAM lparam) {
    if (!s || !lparam || s->journal_file) return 0;
    // The in-process sender's record, checked in flight: a path it made,
    // copied no further than its terminator within the limit.
    const auto* text = reinterpret_cast<const wchar_t*>(lparam);
    const size_t length = wcsnlen(text, kJournalPathLimit + 1);
    if (length == 0 || length > kJournalPathLimit) return 0;
    return start_journal(*s, window, std::wstring(text, length), L"") ? 1 : 0;
}

// --- settings ---

LRESULT on_settings_write_failed(ViewerState* s, HWND window, LPARAM lparam) {
    std::unique_ptr<ViewerSettings> unsaved = take_record<ViewerSettings>(VWM_SETTINGS_WRITTEN, lparam);
    if (!s || !unsaved) return 0;
    s->unsaved_settings = std::move(unsaved);
    s->settings_write_pending = true;
    SetTimer(window, kSettingsRetryTimer, note_settings_retry(*s->file_records.settings_health), nullptr);
    return 0;
}

// --- the host's answers ---

// The choosers' answers come back in one record, one kind each.
void host_choice_landed(ViewerState& s, HWND window, LPARAM lparam) {
    std::unique_ptr<HostChoice> choice = take_record<HostChoice>(VWM_HOST_CHOSEN, lparam);
    if (choice) host_choice_arrived(s, window, *choice);
}

// --- the record messages without a handler of their own yet ---

LRESULT free_record_message(UINT message, WPARAM wparam, LPARAM lparam) {
    free_message_payload(message, wparam, lparam);
    return 0;
}

}  // namespace

void host_choice_arrived(ViewerState& s, HWND window, const HostChoice& choice) {
    s.scene_files.host_chooser_open = false;
    characters_chosen(s.characters, s.motion_box, s.display_panel, window, choice);
    model_choice_arrived(s, window, choice);
    scene_choice_arrived(s, window, choice);
}

bool is_private_message(UINT message) {
    return (message >= kStateQuery && message <= kLastViewerMessage) || message >= kHostLoadMessage;
}

LRESULT route_private_message(ViewerState* s, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // A request's record is believed only while its in-process sender's
    // call runs; any other lParam is answered as no record. A command's
    // lParam is a value (a brightness, a jump), never read as a record: its
    // own gate below decides.
    if (is_request(message) && !is_inspection_command(message) && lparam && !request_in_call(message, lparam))
        return 0;
    // A command without a record counts only inside its in-process
    // sender's send_viewer_command call.
    if (is_inspection_command(message) && !command_in_call(message, window)) return 0;
    LRESULT result = 0;
    if (s && is_opening_message(message)) {
        const bool was_ready = window_ready(*s);
        const bool was_opening = first_open_in_flight(*s);
        if (handle_open_message(*s, window, message, wparam, lparam, result)) {
            if (!was_ready && window_ready(*s)) became_ready(*s, window);
            // An adopted composition answers the edits that waited for it
            // and lets the calls that waited for it run.
            else if (message == VWM_COMPOSED && s->control) {
                answer_held_edits(*s);
                if (!s->control->queue.empty() || s->control->script) control_offer(*s, window, nullptr);
            }
            // The first open landed (or failed): the calls that waited for it run.
            else if (was_opening && !first_open_in_flight(*s) && s->control) {
                if (!s->control->queue.empty() || s->control->script) control_offer(*s, window, nullptr);
            }
            return result;
        }
    }
    switch (message) {
    case VWM_CONTROL_CALL: return on_control_call(s, window, lparam);
    case VWM_SCRIPT_CHECKED: {
        std::unique_ptr<ScriptParsed> parsed = take_record<ScriptParsed>(message, lparam);
        if (s && parsed) script_checked(*s, window, std::move(parsed));
        return 0;
    }
    case VWM_SETTINGS_WRITTEN: return on_settings_write_failed(s, window, lparam);
    case VWM_POSE_SOLVED:
        if (s) on_pose_solved(*s, window);
        return 0;
    case VWM_START_CONTROL: return on_start_control(s, window, lparam);
    case VWM_START_JOURNAL: return on_start_journal(s, window, lparam);
    case VWM_DESTINATION:
        if (s) destination_landed(*s, window, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_SCRIPT_READ:
        if (s) script_file_landed(*s, window, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_JOURNAL_WRITTEN:
        if (s) journal_written(*s, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_SCRIPTS_LISTED:
        if (s) scripts_listed(s->display_panel, s->scripts, window, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_SCRIPT_WRITTEN:
        if (s) script_written(s->display_panel, s->scripts, window, lparam);
        else if (lparam) free_record_message(message, wparam, lparam);
        return 0;
    case VWM_TEMPLATE_RESULT:
        if (s) template_result_landed(*s, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_LOOK_ENCODED:
        if (!s) return free_record_message(message, wparam, lparam);
        on_look_encoded(*s, lparam);
        return 0;
    case VWM_LIGHT_DROPPED: return on_light_dropped(s, window, lparam);
    case VWM_CAPTURE_READY:
        if (s) on_capture_ready(*s, window);
        return 0;
    case VWM_CAPTURED:
        if (s) capture_landed(s->captures, s->display_panel, window, lparam);
        else free_message_payload(message, wparam, lparam);
        return 0;
    case VWM_IMAGE_SAVED:
        if (s) image_saved_landed(*s, window, lparam);
        else free_message_payload(message, wparam, lparam);
        return 0;
    case VWM_RECORD_READY:
        if (s) record_ready_landed(*s, window, lparam);
        else free_message_payload(message, wparam, lparam);
        return 0;
    case VWM_PORTFOLIO_CHANGED:
        if (s) portfolio_send_ended(s->portfolio_job, s->display_panel, window);
        return 0;
    case VWM_SHOT_RUN:
        if (s) on_shot_run_result(*s, window, take_record<RunWriteResult>(message, lparam));
        else free_message_payload(message, wparam, lparam);
        return 0;
    case VWM_SPRITE_READY:
        if (s) sprite_ready_landed(*s, window, lparam);
        else free_message_payload(message, wparam, lparam);
        return 0;
    case VWM_EXPORT_LANDED:
        if (s) export_folder_landed(*s, window, lparam);
        else free_message_payload(message, wparam, lparam);
        return 0;
    case VWM_SEQUENCE_FOUND: {
        std::unique_ptr<SequenceFound> found = take_record<SequenceFound>(message, lparam);
        if (s) volume_sequence_found(*s, window, std::move(found));
        return 0;
    }
    case VWM_SEQUENCE_FRAME: {
        std::unique_ptr<SequenceFrame> frame = take_record<SequenceFrame>(message, lparam);
        if (s && sequence_frame_landed(s->volume_series, s->scene, s->objects, s->display_panel, window,
                                       std::move(frame)))
            show_sequence_frame(s->volume_series, s->anim_time, s->timeline, s->scene, window);
        return 0;
    }
    case VWM_PLAYHEAD_POSE: {
        std::unique_ptr<PlayheadPoseFrame> frame = take_record<PlayheadPoseFrame>(message, lparam);
        if (s) playhead_pose_landed(playhead_at(*s), s->anim.playhead_pose, window, std::move(frame));
        return 0;
    }
    case VWM_MOTION_BOX:
        if (s) motion_box_landed(*s, window);
        return 0;
    case VWM_RIG_FILE:
        if (s) rig_file_landed(*s, window, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_ANIM_FILE:
        if (s) anim_file_landed(*s, window, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_CLIP_PLACED:
        if (s) clip_placed(*s, window, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_LIBRARIES:
        if (s) libraries_landed(*s, window, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_LIBRARY_REMOVED:
        if (s) library_removal_landed(*s, window, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_GALLERY_LISTED:
        if (s)
            gallery_list_landed(*s, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_HOST_CHOSEN:
        if (s) host_choice_landed(*s, window, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_SCENE_LIST:
        if (s) scene_list_landed(s->file_path, s->scene_files, s->display_panel, window, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_RIG_MANUAL:
        if (s) rig_manual_landed(s->rig, window, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_PRINT_MEASURED:
        if (s) flat_face_landed(print_ticket(*s), s->placement, s->display_panel, window, lparam);
        else free_record_message(message, wparam, lparam);
        return 0;
    case VWM_SEND_SESSION: return on_send_session(s, window, lparam);
    case VWM_SEND_DONE: return on_send_done(s, window, lparam);
    case VWM_HELP_CATALOGUE:
        // The module's help texts are ready: the panels' tooltips come from them.
        if (s) {
            if (std::shared_ptr<const HelpCatalogue> help = help_catalogue()) {
                s->display_panel.help_catalogue = help;
                s->display_panel.apply_help_tooltips();
                s->image_panel.set_texts(std::move(help));
            }
        }
        return 0;
    case VWM_TAKE_UP_RUNS:
        // Any caller in the process may ask for the take-up of orphaned
        // runs that the window's start does once.
        take_up_orphan_runs_now();
        return 0;
    case kHostLoadMessage: return 0;  // no state: nothing to open into
    case kSwallowedInspection:
    case VWM_WEIGHT_VIEW_READY:
        // Nothing to do here: the procedure's after-message step repaints
        // the panel's dirty rectangle.
        return 0;
    default: break;
    }
    if (carries_record(message)) return free_record_message(message, wparam, lparam);
    if (is_inspection_message(message)) return answer_inspection(s, window, message, wparam, lparam);
    // The host's ids answer also without a state (0x8F07's capabilities).
    if (message >= kFirstHostMessage && message <= kLastHostMessage) {
        if (on_host_message(s, window, message, wparam, lparam, result)) return result;
        return pass_on(window, message, wparam, lparam);
    }
    if (!s) return pass_on(window, message, wparam, lparam);
    switch (message) {
    case VWM_FRAME_TICK:
        if (on_frame_tick(*s, window)) return 0;
        break;
    case VWM_PANE_FRAME: on_pane_frame(*s, window); return 0;
    case VWM_SEQUENCE_CHANGED:
        show_sequence_frame(s->volume_series, s->anim_time, s->timeline, s->scene, window);
        return 0;
    case VWM_WALK_UPDATE: pad_buttons_changed(*s, window); return 0;
    case VWM_TEXTURES_CHANGED:
        // Finished maps wait while the view moves or plays; the tick that
        // ends the motion, or the next settled frame, installs them.
        if (!s->frame_loop.on && !s->ticks.playback.playing)
            adopt_streamed_maps(s->texture_stream, s->scene, s->objects, stream_subject(*s), window);
        // A look that waited for the maps takes them.
        if (s->control && !s->control->queue.empty()) control_offer(*s, window, nullptr);
        return 0;
    case VWM_CLIP_KEYS: adopt_clip_keys(*s, window); return 0;
    case VWM_ANIM_SAVED:
        refresh_anim_file_card(s->display_panel, anim_file_card(*s));
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case VWM_OBJECT_ADDED: objects_added(*s, window); return 0;
    case VWM_ICONS_READY:
        icons_ready(s->display_panel, s->image_panel, s->cannot_open_card, s->hwnd,
                    reinterpret_cast<const ui::IconStore*>(lparam));
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case VWM_PANEL_TEXT_READY:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case VWM_PRESENTER: on_presenter_lost(s->presenter, s->pane_frame, window); return 0;
    case VWM_HUB_CHANGED: on_hub_changed(s->in_preview_pane, s->display_panel, window); return 0;
    case VWM_FOLDER_OPENED:
        // Posted only when the folder could not be opened; wParam is the
        // action's panel id.
        if (const char* text = folder_failure_text(uint32_t(wparam)))
            show_panel_notice(s->display_panel, window, wparam == kImagePanelFolderAction, text);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case VWM_MARK_CLEARED:
        if (wparam == 1) {
            TW_INFO("shell: cleared the downloaded mark, so Explorer will preview it now");
            // The file is no longer blocked: its card goes from the panel.
            s->opening.downloaded = false;
            s->display_panel.show_notice(u"");
            s->display_panel.set_blocked_file(u"");
        } else
            TW_WARN("shell: could not clear the downloaded mark");
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    default: break;
    }
    if (is_request(message)) {
        if (on_host_message(s, window, message, wparam, lparam, result)) return result;
    }
    return pass_on(window, message, wparam, lparam);
}

}  // namespace tarnwick::dopus
