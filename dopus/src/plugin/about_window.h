// The plug-in's about window: a small top-level window that shows the about
// card and answers its three actions (open the notices file, open the log
// file, close). At most one exists per process.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

inline constexpr wchar_t kAboutWindowClass[] = L"TarnwickAboutWindowClass";
inline constexpr wchar_t kAboutWindowCaption[] = L"About Tarnwick";

// Opens the about window owned by `parent` (may be null), or brings the open
// one forward; null when the window could not be created.
HWND open_about_window(HWND parent);
// Destroys the about window when it exists.
void close_about_window();

}  // namespace tarnwick::dopus
