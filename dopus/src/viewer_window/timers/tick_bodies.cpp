/*
 * Steps an animated picture by elapsed time and turns the batch run counters into a status line.
 * The status update compares the new line with the text kept in the tick state and touches the
 * shots card only when they differ.
 */
#include "viewer_window/timers/tick_bodies.h"

#include "tarnwick/viewer/runs/run_queue.h"

#include <cstdio>

#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool advance_image_animation(ImageAnimation& a, double dt_seconds) {
    if (!a.playing || a.durations_ms.size() < 2 || !(a.speed > 0) || !(dt_seconds > 0)) return false;
    const size_t before = a.frame;
    // An index past the end of the list is reset before it is used to read a duration.
    if (a.frame >= a.durations_ms.size()) a.frame = 0;
    a.carried_ms += a.speed * dt_seconds * 1000;
    for (;;) {
        // A duration under 2 ms counts as 1 ms, so each pass uses up time and the loop ends. With
        // durations 100 and 50, speed 2 and 0.06 s, 120 ms are carried: frame 0 takes 100 and 20
        // stay for frame 1.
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
    // A loop that comes round to the same frame within one call reports no change.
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

bool update_run_status(const std::atomic<uint32_t>* queued_runs, bool shot_run_active, TickState& ticks,
                       ShotsCard& card, DisplayPanel& panel, HWND window) {
    const RunCounts counts = run_counts();
    RunCounters c;
    c.waiting = counts.waiting;
    c.done = counts.done;
    c.failed = counts.failed;
    c.stopped = counts.stopped;
    // Jobs still being written count until the queue has them.
    c.pending = queued_runs && queued_runs->load() > 0;
    // Pending jobs keep the polling going but do not show the stop button, which follows waiting
    // runs alone.
    const bool keep_polling = c.waiting > 0 || c.pending;
    const bool busy = c.waiting > 0;
    const bool stop_changed = panel.set_stop_runs_shown(busy);
    if (busy != ticks.runs_busy_shown || stop_changed) {
        ticks.runs_busy_shown = busy;
        InvalidateRect(window, nullptr, FALSE);
    }
    // The exchange clears the flag as it reads it, so a single call uses it up.
    const bool folder_empty = ticks.models_folder_empty->exchange(false);
    const std::wstring line = run_status_line(c, folder_empty);
    if (line == ticks.run_text) return keep_polling;
    ticks.run_text = line;
    // While the window produces shots itself the card shows that run.
    if (!shot_run_active) {
        card.run_texts[0] = std::u16string(line.begin(), line.end());
        card.refresh();
    }
    InvalidateRect(window, nullptr, FALSE);
    return keep_polling;
}

}  // namespace tarnwick::dopus
