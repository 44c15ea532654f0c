// The window messages of the opening road, in one place for the window
// procedure: the host's load message (DVPLUGINMSG_LOADW, 0x8F02, lParam the
// path), VWM_SETTINGS_SEED (the start-up read of the settings, which makes
// the window ready), VWM_DECODED and VWM_COMPOSED; and WM_CREATE, where the
// settings read is started.
#pragma once

#include <windows.h>

#include <string>

namespace tarnwick::dopus {

struct ViewerState;

inline constexpr UINT kHostLoadMessage = 0x8F02;  // DVPLUGINMSG_LOADW
// The longest path the load message is read for (the system's own limit of
// a wide path, in characters).
inline constexpr size_t kLoadPathLimit = 32767;

// True when the message is one of the road's and was handled (`result` is
// its answer); WM_CREATE is seen but left to the procedure (false).
bool handle_open_message(ViewerState& state, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                         LRESULT& result);

// Posts VWM_SETTINGS_SEED to the window with the viewer settings: the
// published copy, or the store's text read now when none is published.
void start_settings_seed(HWND window);

// Copies the NUL-terminated path at `text`, at most kLoadPathLimit
// characters, only through memory that is committed and readable; false (and
// `out` empty) for a null pointer, unreadable memory, an empty path or no
// terminator within the limit.
bool copy_load_path(const wchar_t* text, std::wstring& out);

}  // namespace tarnwick::dopus
