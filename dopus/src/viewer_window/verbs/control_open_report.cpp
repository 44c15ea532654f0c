/*
 * Tells a control job how the opening of its file ended. The returned callback holds only the
 * window, the job number and the path, and looks the rest up when it is called.
 */
#include "viewer_window/verbs/control_open_report.h"

#include <utility>

#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

std::string control_open_report_text(const std::string& path_utf8, bool shown,
                                     const std::vector<ControlSceneNode>& nodes) {
    if (!shown) return path_utf8 + " could not be opened";
    std::string text = "opened " + path_utf8 + ", " + std::to_string(nodes.size()) + " objects";
    if (!nodes.empty()) text += "\n+ #" + std::to_string(nodes.front().id) + " " + nodes.front().name;
    return text;
}

std::function<void(bool)> control_open_report(HWND window, uint64_t job, std::string path_utf8) {
    return [window, job, path = std::move(path_utf8)](bool shown) {
        // State and job are looked up afresh because either may be gone by the time the open ends;
        // then the report is dropped.
        ViewerState* s = viewer_state_of(window);
        if (!s || !s->control) return;
        ControlJob* found = find_control_job(*s->control, job);
        if (!found) return;
        // A failed open lists no nodes.
        const std::vector<ControlSceneNode> nodes = shown ? control_scene_nodes(*s) : std::vector<ControlSceneNode>{};
        set_control_job_state(*found, shown ? 1 : 2, control_open_report_text(path, shown, nodes));
    };
}

}  // namespace tarnwick::dopus
