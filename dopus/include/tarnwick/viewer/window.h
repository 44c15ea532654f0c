// The viewer window as a program outside the viewer library drives it: the
// module and class its windows are made with, and the built-in demo scene
// that a window without a file shows. What a window holds stays inside the
// library; these calls are the questions asked of it from outside.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

// The module that holds the viewer code: the instance of every viewer window.
HINSTANCE viewer_module();
// The class name viewer windows are made with ("TarnwickViewerWindowClass").
const wchar_t* viewer_window_class();
// Registers the viewer window class with the viewer's window procedure, once
// per process, for a program that makes viewer windows but no full-screen
// window (that class gets no procedure; the present window's is the pane's).
// Window creation fails afterwards when the registration did.
void register_viewer_window_class_alone();

// Marks the window's pane as showing the demo scene with its notice card (a
// repaint shows it). False, and nothing done, when the window is not a
// viewer window.
bool show_demo_scene(HWND window);
// True when the window's last paint put the demo scene's notice card on its
// pane: the card is shown and the pixel at its middle is not the pane's
// background. False for a window that is not a viewer window.
bool demo_card_painted(HWND window);

}  // namespace tarnwick::dopus
