// Which window is in front as the game controller's input sees it: the
// system's foreground window, or (in tests, whose windows share a display
// with other tests' windows) a window the test names.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

using ForegroundWindowFn = HWND (*)();

// The source the controller's foreground rule asks; null restores
// GetForegroundWindow.
void set_pad_foreground_source(ForegroundWindowFn source);

}  // namespace tarnwick::dopus
