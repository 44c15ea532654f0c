// The records the window state keeps for viewer_window/pane/pad_walk.h
// (the functions that act on them are declared there).
#pragma once

#include <cstdint>

#include "tarnwick/viewer/walk_ground.h"

namespace tarnwick::dopus {

struct PadWalkState {
    bool walk_on = false;
    bool walk_started = false;  // the walker stands at the view
    uint16_t pad_buttons = 0;   // the buttons seen at the last read
    // Walking keys the window holds itself (else the keyboard is read).
    WalkKeys held_walk_keys;
    bool held_keys_in_use = false;
};

// The controller's button bits (the XInput layout).
inline constexpr uint16_t kPadLeft = 0x0004, kPadRight = 0x0008, kPadStickPress = 0x0040,
                          kPadShoulder = 0x0100, kPadA = 0x1000, kPadB = 0x2000, kPadY = 0x8000;

}  // namespace tarnwick::dopus
