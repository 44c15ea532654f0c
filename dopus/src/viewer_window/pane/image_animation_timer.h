// Timer 15, which both an animated picture and a playing sprite sheet step:
// armed while either plays.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// Keeps timer 15 at 15 ms while the animated picture or the loaded sheet
// plays, else kills it.
void update_image_animation_timer(const ViewerState& s, HWND window);

}  // namespace tarnwick::dopus
