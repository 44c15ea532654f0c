// The selected joint's rotation rings in the pane: for each rotation axis of
// its hinge row an arc over the axis's range, a knob at the current angle
// and whether the joint stands at a limit of that axis. The skeleton's
// paint draws them; the rectangle bounds what a change of them repaints.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace tarnwick::dopus {

struct ViewerState;

struct JointRing {
    std::vector<float> xs, ys;  // the arc, pane pixels
    float knob_x = 0, knob_y = 0;
    bool at_limit = false;
};

// The rings of the selected joint in a width x height pane, drawn at least
// 56 pixels across their radius; false (and no rings) without a selected
// joint, a hinge row or a pane, or when a point of every arc lies behind the
// camera.
bool joint_rings(const ViewerState& s, uint32_t width, uint32_t height, std::vector<JointRing>& out);

// The rings' points and knobs grown by 4 pixels, floored and ceiled; empty
// without rings.
RECT joint_rings_rect(const ViewerState& s, uint32_t width, uint32_t height);

}  // namespace tarnwick::dopus
