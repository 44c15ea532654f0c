// The records the window state keeps for viewer_window/verbs/control_open_report.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::dopus {

// One scene node as the control grammar lists it.
struct ControlSceneNode {
    uint64_t id = 0;
    std::string name;
};

}  // namespace tarnwick::dopus
