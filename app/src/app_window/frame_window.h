// The stand-alone program's top-level frame around the viewer window: title,
// icon, a minimum size, full screen on F11, Esc to leave, file drops passed
// on, the "&Activity" entry of a serving viewer, and the first load (the
// file given, else the demo scene) posted to itself once created.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tarnwick::app {

inline constexpr const wchar_t* kFrameClass = L"TarnwickViewerFrame";
inline constexpr UINT kFrameLoad = WM_APP + 2;       // the first load
inline constexpr UINT kFullScreenCommand = 0x100;    // system-menu command
inline constexpr UINT kActivityCommand = 0x110;      // system-menu command
inline constexpr int32_t kFrameMinWidth = 480;
inline constexpr int32_t kFrameMinHeight = 360;

struct FrameOptions {
    int32_t width = 0;   // client size; 0 or less: the system's size, shown maximised
    int32_t height = 0;
    bool no_activate = false;  // shown without activation; the viewer is not focused
    bool no_autoload = false;  // no first load
    bool hidden = false;       // never shown
};

struct FrameState {
    HWND viewer = nullptr;
    std::wstring file;  // empty: the demo scene
    int32_t width = 0, height = 0;
    bool no_activate = false;
    bool no_autoload = false;
    bool hidden = false;
    bool full_screen = false;
    std::string pipe_name;  // the served control pipe; empty when not serving
    WINDOWPLACEMENT placement{};
    LONG_PTR style = 0, ex_style = 0;
};

// Registers TarnwickViewerFrame once per process.
void ensure_frame_class();
// The frame window, or null (logged at WARN).
HWND open_frame_window(const std::wstring& file, const FrameOptions& options);
// "Tarnwick", or the file's name (after its last '\' or '/') + " - Tarnwick";
// "Tarnwick" when that name is empty.
std::wstring frame_title(const std::wstring& file);
// The state of a frame window; null for any other window.
FrameState* frame_state_of(HWND window);
HWND viewer_of_frame(HWND window);
// Keeps the served pipe's name and adds "&Activity" to the system menu.
void remember_pipe_name(HWND frame, const std::string& pipe_name);
// The message loop's filter: Esc and F11 for a window inside a frame (the
// viewer may take them first). True when the message was taken.
bool pretranslate_frame_key(const MSG& message);
void toggle_full_screen(HWND frame, FrameState& state);

}  // namespace tarnwick::app
