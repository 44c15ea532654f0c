// The end of a control verb's "open" of a file that is not a scene: the
// control job that asked is told whether the file reached the pane.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "viewer_window/state/control_scene_node.h"

namespace tarnwick::dopus {

struct ViewerState;

// The job's text: shown, "opened <path>, <n> objects" with, when the list
// is not empty, a second line "+ #<id> <name>" for its first node; not
// shown, "<path> could not be opened".
std::string control_open_report_text(const std::string& path_utf8, bool shown,
                                     const std::vector<ControlSceneNode>& nodes);

// The continuation the open verb hands to open_file: when the window still
// serves and holds job `job`, sets it to state 1 (shown) or 2 with the text
// above, the nodes being those the grammar lists for the window.
std::function<void(bool)> control_open_report(HWND window, uint64_t job, std::string path_utf8);

}  // namespace tarnwick::dopus
