// The status verb and the busy reason it reports.
#include <cstdio>
#include <string>

#include "tarnwick/base/utf16.h"
#include "tarnwick/script/answer_names.h"
#include "tarnwick/script/script_errors.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/camera_readouts.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_nodes.h"
#include "viewer_window/verbs/control_verbs.h"

namespace tarnwick::dopus {

// The first reason that holds is the one given, so a running script hides a drag. An empty result
// means the pane is free.
std::optional<std::string> control_busy_reason(const ViewerState& s) {
    if (s.control && s.control->script) return script::describe_script_error("busy");
    // Asked ahead of the general drag test, which would give a brush stroke the less exact text.
    if (s.pane_drag == Drag_Brush) return std::string("a paint stroke is in progress");
    if (s.pane_drag != 0) return std::string("the person is dragging");
    if (s.rig.fitting) return std::string("the rig is being placed by hand");
    return std::nullopt;
}

std::string control_status(const ViewerState& s, HWND window) {
    std::string out = "revision " + std::to_string(s.scene_revision) + "\n";
    out += "model " + (s.content_kind == ContentKind::model ? script::answer_name(narrow(s.file_path), 4096) : std::string("none")) +
           "\n";
    std::optional<std::string> busy = control_busy_reason(s);
    if (!busy) {
        // The capture slot is asked only when nothing else is busy, and only here:
        // control_busy_reason alone does not report it. A null slot reason leaves the pane free.
        if (const char* slot = capture_slot_busy_reason(s)) busy = slot;
    }
    out += "busy " + (busy ? *busy : std::string("no")) + "\n";
    // State 0 is a job still under way; finished ones are set to 1 or 2. Without a control session
    // the count stays 0.
    size_t running = 0;
    if (s.control)
        for (const ControlJob& job : s.control->jobs) running += job.state == 0 ? 1 : 0;
    out += "jobs running " + std::to_string(running) + "\n";
    const FolderRunStatus run = folder_run_status(s);
    out += "run " + std::to_string(run.files) + " files " + run.state + "\n";
    if (run.active) out += "run progress " + std::to_string(run.done) + " of " + std::to_string(run.total) + "\n";
    const std::string capture = capture_status_line(s);
    // The capture text may or may not bring its own line end; one is added only where it lacks it,
    // so that the objects line starts on a line of its own.
    if (!capture.empty()) out += capture + (capture.back() == '\n' ? "" : "\n");
    // Counted, not listed: the status is polled, and a list makes a text
    // for every light of a large scene.
    out += "objects " + std::to_string(control_node_count(s)) + "\n";
    // The pick is an index into the objects and may be negative or out of range, so it is checked
    // before use. The answer gives the object's id, since that is what other verbs take.
    const int32_t picked = s.pointer.picked_object;
    if (picked >= 0 && size_t(picked) < s.objects.size())
        out += "selected #" + std::to_string(s.objects[size_t(picked)].id) + "\n";
    else
        out += "selected none\n";
    uint32_t width = 0, height = 0;
    pane_size(window, width, height);
    out += "pane " + std::to_string(width) + "x" + std::to_string(height) + "\n";
    // A track index outside the animation's cameras counts as no track, and the line then tells
    // free from orbit.
    const int32_t shown = shown_camera_track(s);
    if (shown >= 0 && size_t(shown) < s.animation.cameras.size())
        out += "camera through " + script::answer_name(s.animation.cameras[size_t(shown)].name) + "\n";
    else
        out += s.view_cameras.free_camera ? "camera free\n" : "camera orbit\n";
    // An anim_time of 1.5 during playback reads "time 1.500 playing".
    char time[64];
    std::snprintf(time, sizeof time, "time %.3f %s\n", s.anim_time, s.ticks.playback.playing ? "playing" : "stopped");
    out += time;
    out += "undo " + std::to_string(s.undo_steps.size()) + " redo " + std::to_string(s.redo_steps.size()) + "\n";
    return out;
}

}  // namespace tarnwick::dopus
