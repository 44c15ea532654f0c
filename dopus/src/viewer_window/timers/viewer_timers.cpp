#include "viewer_window/timers/viewer_timers.h"

#include "viewer_window/capture/capture_window.h"
#include "viewer_window/control/script_card.h"
#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/galleries/window_libraries.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/open/setup_memory.h"
#include "viewer_window/state/pane_frame_state.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"
#include "viewer_window/timers/tick_bodies.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/capture/sheet_playback.h"

namespace tarnwick::dopus {

void start_resize_timer(ViewerState& s, HWND window) {
    // Only a change of size freezes the pane: a WM_SIZE that repeats the
    // size (a window being shown) keeps the current frame as it is.
    RECT r{};
    GetClientRect(window, &r);
    PaneFrameState& p = s.pane_frame;
    if (r.right == p.client_width && r.bottom == p.client_height) return;
    p.client_width = r.right;
    p.client_height = r.bottom;
    s.pane_frame.resizing = true;
    SetTimer(window, kResizeTimer, kResizeSettleMs, nullptr);
    // The stored frame follows the new size at once, stretched.
    InvalidateRect(window, nullptr, FALSE);
}

void on_deferred_update_timer(HWND window, ViewerState& s) {
    KillTimer(window, kResizeTimer);
    if (!s.pane_frame.resizing) return;
    s.pane_frame.resizing = false;
    reset_frame_statistics(s.pane_frame);
    InvalidateRect(window, nullptr, TRUE);
}

void update_image_animation_timer(ViewerState& s, HWND window) {
    const ImageAnimation& a = s.ticks.image_animation;
    if ((a.playing && a.durations_ms.size() > 1) || sheet_playing(s))
        SetTimer(window, kImageAnimationTimer, 15, nullptr);
    else
        KillTimer(window, kImageAnimationTimer);
}

bool run_viewer_timer(ViewerState& s, HWND window, UINT_PTR id) {
    switch (id) {
    case kResizeTimer:
        on_deferred_update_timer(window, s);
        return true;
    case kProbeMapTimer:
        if (poll_probe_map(s, window)) InvalidateRect(window, nullptr, FALSE);
        return true;
    case kSpritePreviewTimer:
        tick_sprite_preview(s, window);
        return true;
    case kImageAnimationTimer:
        if (tick_image_animation(s, window)) InvalidateRect(window, nullptr, FALSE);
        return true;
    case kLoadProgressTimer:
        if (s.pending_open || (s.pane_renderer && s.pane_renderer->busy()))
            s.load_progress.tick(false);
        else
            KillTimer(window, kLoadProgressTimer);
        // While the first frame of a model is made, the card says what the
        // render worker is doing.
        if (!s.pending_open && s.pane_renderer && s.cannot_open_card.kind == PaneStatusCard::Loading) {
            const char* before = s.progress_text;
            set_busy_text(s, s.pane_renderer->phase());
            if (s.progress_text != before) InvalidateRect(window, nullptr, FALSE);
        }
        return true;
    case kRigJobTimer:
        sync_rig_binding(s);
        return true;
    case kSceneAutosaveTimer:
        // The same clock keeps the shown file's setup once it changed.
        save_scene_memory_now(s);
        autosave_tick(s, window, int64_t(GetTickCount64()));
        return true;
    case kSettingsRetryTimer:
        flush_file_records(s, window);
        return true;
    case kRunStatusTimer:
        if (!update_run_status(s, window)) KillTimer(window, kRunStatusTimer);
        return true;
    case kPanelTimer:
        on_panel_timer(s, window);
        return true;
    case kCaretTimer:
        on_caret_timer(s, window);
        return true;
    case kGalleryImportTimer:
        watch_environment_job(s, window);
        return true;
    case kScriptThumbTimer:
        script_thumb_tick(s, window);
        return true;
    default:
        return run_capture_timer(s, window, id);
    }
}

}  // namespace tarnwick::dopus
