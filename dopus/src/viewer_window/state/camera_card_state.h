// The records the window state keeps for viewer_window/cards/camera_card.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/anim/anim_document.h"

namespace tarnwick::dopus {

// What the card keeps beside the document's cameras.
struct CameraCardState {
    int32_t selected = -1;       // the card's selected camera
    bool looked_through = false;  // the pane shows a scene camera
    int32_t camera_return = -1;
};

}  // namespace tarnwick::dopus
