// The display panel's pending question ("REMOVE FROM THE SCENE?", "SAVE
// YOUR SCRIPT FIRST?" and the like) left unanswered.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// Every waiting request of the prompt is emptied (a waiting action is
// dropped without being run), the prompt is hidden and the view repainted.
void dismiss_question(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
