// The "camera" lines of an edit batch: scene cameras added, their poses set
// and keyed, the pane looking through one or following the cut row, cuts
// keyed, cameras aimed and dropped. The check fills the line's VerbPlan and
// changes nothing; the applier changes the animation document's cameras and
// their keys. At most eight cameras exist. UI thread only.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/script/edit_line.h"
#include "tarnwick/script/node_refs.h"

namespace tarnwick::dopus {

struct ViewerState;
struct VerbPlan;

inline constexpr std::string_view kCameraForm =
    "camera add <name> eye x y z aim x y z|<node> [lens mm] [parallel] | camera set <name> [eye x y z] "
    "[aim x y z|<node>] [lens mm] [parallel|perspective] [at <seconds>] | camera look <name>|off | "
    "camera cut <name> at <seconds> | camera aim <name> at x y z|<node> | camera drop <name>";

// The camera called `name`, or -1 with "no camera is called <name>; list
// cameras names them".
int32_t camera_track_named(const ViewerState& state, std::string_view name, std::string& refusal);

// The check of a "camera" line: empty with `plan` filled, else the refusal:
// the camera form, "a scene holds 8 cameras", "a camera is called <name>
// already", the name's refusal, "camera cut <name> at <seconds>", "camera
// aim <name> at x y z|<node>", "eye takes x y z", "aim takes x y z or a
// node", "at takes seconds", "a camera is added with its eye and its aim",
// or a node's refusal.
std::string plan_camera_line(const ViewerState& state, const std::vector<std::string>& words,
                             std::span<const script::ControlNode> nodes, VerbPlan& plan);

// Applies a checked line; "+ camera <slot> <name>" for an added camera and
// "no camera command <word>" go to `body`.
void apply_camera_edit(ViewerState& state, HWND window, const script::EditLine& line, const VerbPlan& plan,
                       std::string& body);

}  // namespace tarnwick::dopus
