// The plug-in's configure window: a top-level window that shows the settings
// card and runs its actions. Work that may take seconds (asking the
// stand-alone program about the export agent's logon task or changing it,
// switching crash reports, gathering what the card shows) runs in detached
// jobs that post their results back to the window. At most one window exists
// per process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "tarnwick/viewer/host.h"

namespace tarnwick::dopus {

inline constexpr wchar_t kConfigureWindowClass[] = L"TarnwickConfigureWindowClass";
inline constexpr wchar_t kConfigureWindowCaption[] = L"Tarnwick settings";

// Window messages of the configure window.
inline constexpr UINT kConfigureSettingsArrived = 0x1490;  // the viewer settings asked for are published
inline constexpr UINT kConfigureFactsArrived = 0x1492;     // lParam: a facts record, the window's from then on
inline constexpr UINT kConfigureToggleDone = 0x1493;       // lParam: a toggle result, the window's from then on

// Stores the notify window in the host, then opens the window owned by
// `parent` (may be null) or brings the open one forward; null when it could
// not be created.
HWND open_configure_window(HWND parent, HWND notify_window, uint32_t notify_data);
// Destroys the configure window when it exists.
void close_configure_window();

// The thumbnail controls (the host's two operations for them): the state the
// blocks show, and one control's action with the text to show. False for an
// id that is not a thumbnail control.
void configure_thumbnail_state(ui::ThumbnailCardState& state);
bool apply_configure_thumbnail_control(int32_t control, std::wstring& message);

// The key a refresh carries: FNV-1a (64-bit) of "stamp,background,antialiasing"
// in decimal, an antialiasing value above 3 written as 1.
uint64_t thumbnail_settings_key(int32_t stamp_mm, int32_t background, int32_t antialiasing);

// Runs the stand-alone program "tarnwick_view.exe" found beside the render
// helper with one switch, without a window, waiting at most 5 seconds; true
// when it ended in that time, its exit code in `exit_code`.
bool run_viewer_program(const wchar_t* switch_text, DWORD& exit_code);

}  // namespace tarnwick::dopus
