// The window messages of the opening road, in one place for the window
// procedure: the host's load message (DVPLUGINMSG_LOADW, 0x8F02, lParam the
// path), VWM_SETTINGS_SEED (the start-up read of the settings, which makes
// the window ready), VWM_DECODED and VWM_COMPOSED; and WM_CREATE, where the
// settings read is started.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// True when the message is one of the road's and was handled (`result` is
// its answer); WM_CREATE is seen but left to the procedure (false).
bool handle_open_message(ViewerState& state, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                         LRESULT& result);

}  // namespace tarnwick::dopus
