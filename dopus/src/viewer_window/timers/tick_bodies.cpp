#include "viewer_window/timers/tick_bodies.h"

#include "tarnwick/viewer/runs/run_queue.h"

#include "viewer_window/anim/clip_time.h"

#include <algorithm>
#include <cstdio>

#include "tarnwick/viewer/pane.h"
#include "viewer_window/capture/sheet_playback.h"
#include "viewer_window/capture/sprite_sheets.h"
#include "viewer_window/pane/probe_pictures.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"
#include "viewer_window/timers/viewer_timers.h"

namespace tarnwick::dopus {

bool advance_image_animation(ImageAnimation& a, double dt_seconds) {
    if (!a.playing || a.durations_ms.size() < 2 || !(a.speed > 0) || !(dt_seconds > 0)) return false;
    const size_t before = a.frame;
    if (a.frame >= a.durations_ms.size()) a.frame = 0;
    a.carried_ms += a.speed * dt_seconds * 1000;
    for (;;) {
        const double due = a.durations_ms[a.frame] < 2 ? 1.0 : double(a.durations_ms[a.frame]);
        if (a.carried_ms < due) break;
        a.carried_ms -= due;
        if (a.frame + 1 < a.durations_ms.size()) {
            ++a.frame;
        } else if (a.loop) {
            a.frame = 0;
        } else {
            a.playing = false;
            a.carried_ms = 0;
            break;
        }
    }
    return a.frame != before;
}

std::wstring run_status_line(const RunCounters& c, bool folder_empty) {
    wchar_t line[96];
    if (folder_empty || c.waiting > 0) {
        if (c.waiting > 0)
            std::swprintf(line, 96, L"%u waiting, %u done, %u failed.", c.waiting, c.done, c.failed);
        else
            std::swprintf(line, 96, L"No models in that folder.");
    } else if (c.stopped > 0) {
        std::swprintf(line, 96, L"%u done, %u failed, %u stopped.", c.done, c.failed, c.stopped);
    } else {
        std::swprintf(line, 96, L"%u done, %u failed.", c.done, c.failed);
    }
    return line;
}

bool tick_image_animation(ViewerState& s, HWND window) {
    TickState& t = s.ticks;
    const double now = now_seconds();
    const double dt = t.image_anim_last > 0 ? now - t.image_anim_last : 0;
    t.image_anim_last = now;
    // A sprite sheet plays through its own player and shows its cells.
    if (sheet_loaded(s)) {
        const bool shown = tick_sheet(s, window, dt);
        update_image_animation_timer(s, window);
        return shown;
    }
    const bool changed = advance_image_animation(t.image_animation, dt);
    if (changed) {
        // The frame's picture is shown by the animated-picture layer, which
        // joins with its package; the pane repaints from the new frame.
        ++t.image_frames_shown;
        ++s.shown_image.generation;
    }
    update_image_animation_timer(s, window);
    return changed;
}

bool playback_tick(ViewerState& s, HWND window) {
    TickState& t = s.ticks;
    ClipPlayback& p = t.playback;
    if (!p.playing) return false;
    const double now = now_seconds();
    const double dt = t.playback_last > 0 ? now - t.playback_last : 0;
    t.playback_last = now;
    const int32_t frame_before = seconds_to_frame(p.time, p.timing.fps);
    // A loop shows its last frame for a whole frame, but each step that
    // lands there is held to the end: ticks shorter than a frame would keep
    // the playhead on it for good unless the time spent there adds up.
    const double end = frame_to_seconds(timeline_play_range(p.timing).second, p.timing.fps);
    const bool looping = p.timing.loop_mode == LoopMode::Loop && p.direction > 0;
    const double carried = looping && p.time >= end && dt > 0 ? p.held_at_end : 0;
    const PlayheadStep step = advance_playhead(p.timing, p.time, p.direction, dt + carried);
    const double past_end = std::min(p.time, end) + dt + carried - end;
    if (dt > 0) p.held_at_end = looping && step.time >= end && past_end > 0 ? past_end : 0;
    p.time = step.time;
    p.direction = step.direction;
    if (step.stopped) {
        stop_playback(s);
        s.display_panel.set_playing(false);
    }
    set_anim_time(s, p.time);
    (void)window;
    // A frame asked for that nothing renders any more would hold the pane
    // on its last picture for the rest of the playback.
    const bool asked_again = keep_pane_frames_coming(s);
    return asked_again || step.stopped || seconds_to_frame(p.time, p.timing.fps) != frame_before;
}

bool poll_probe_map(ViewerState& s, HWND window) { return take_probe_pictures(s, window); }

void tick_sprite_preview(ViewerState& s, HWND window) {
    // The sprite card's preview, once the card and the pane have settled.
    sprite_preview_tick(s, window);
}

bool update_run_status(ViewerState& s, HWND window) {
    const RunCounts counts = run_counts();
    RunCounters c;
    c.waiting = counts.waiting;
    c.done = counts.done;
    c.failed = counts.failed;
    c.stopped = counts.stopped;
    // Jobs still being written count until the queue has them.
    c.pending = s.queued_runs && s.queued_runs->load() > 0;
    const bool keep_polling = c.waiting > 0 || c.pending;
    const bool busy = c.waiting > 0;
    if (busy != s.ticks.runs_busy_shown) {
        s.ticks.runs_busy_shown = busy;
        InvalidateRect(window, nullptr, FALSE);
    }
    const bool folder_empty = s.ticks.models_folder_empty->exchange(false);
    const std::wstring line = run_status_line(c, folder_empty);
    if (line == s.ticks.run_text) return keep_polling;
    s.ticks.run_text = line;
    // While the window produces shots itself the card shows that run.
    if (!s.shot_run_active) {
        s.shots_card.run_texts[0] = std::u16string(line.begin(), line.end());
        s.shots_card.refresh();
    }
    InvalidateRect(window, nullptr, FALSE);
    return keep_polling;
}

}  // namespace tarnwick::dopus
