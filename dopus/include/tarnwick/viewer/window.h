// The viewer window as a program outside the viewer library drives it: the
// module and class its windows are made with, and the built-in demo scene
// that a window without a file shows. What a window holds stays inside the
// library; these calls are the questions asked of it from outside.
#pragma once

#include <windows.h>

#include <cstdint>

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

// Creation flags of create_viewer_window: 2 gives the window a border, 4
// marks it as living in a preview pane; other bits are ignored.
inline constexpr unsigned kViewerWindowBordered = 2;
inline constexpr unsigned kViewerWindowInPreviewPane = 4;

// Makes a viewer window as a child of `parent` at `rectangle` (the parent's
// client coordinates): registers the class once per process, starts the
// export agent once per process when the host wants one and none answers,
// and primes the window's background. Null for a null parent or rectangle,
// or when the window could not be made.
HWND create_viewer_window(HWND parent, const RECT* rectangle, unsigned flags);

// The stand-alone program marks its process before it makes its viewer
// window: a viewer there never starts the export agent itself (the program
// is the one that would be started). Off until set.
void set_standalone_host(bool on);
bool standalone_host();
// The stand-alone program marks a start without a file to open: the viewer
// windows made from then on start from the default viewer settings and do
// not read viewer.ini. Off until set.
void set_started_without_file(bool on);
bool started_without_file();

// Sends an in-process request whose lParam is a record of the caller's
// (VWM_START_CONTROL, VWM_START_JOURNAL, the state query and the inspection
// ids): the window believes the record only while this call runs. The
// window's answer; 0 when the request could not be registered.
LRESULT send_viewer_request(HWND window, UINT message, WPARAM wparam, void* record);
// The record of VWM_START_CONTROL, which the stand-alone program's --serve
// hands to the window: the endpoint in, the outcome and the pipe's name out.
struct StartControlRequest {
    const wchar_t* endpoint = nullptr;  // zero-terminated; null or empty: the session's default pipe
    int32_t result = -1;                // 0 serving, 1 served by another process, 2 could not start
    wchar_t pipe_name[256] = {};
};
// The same for an in-process command whose parameters are values, not a
// record (the inspection switches, the shell-open stub 0x1440, walk-mode
// movement): the window takes it only while this call runs.
LRESULT send_viewer_command(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Opens the demo scene at `path` into the window (transient: it keeps no
// per-file records); logs "viewer: demo scene {} -> {started|refused}" and
// repaints. False when the window is not a viewer window, the path is null
// or the open was refused.
bool load_demo_scene(HWND window, const wchar_t* path);

// Marks the window's pane as showing the demo scene with its notice card (a
// repaint shows it). False, and nothing done, when the window is not a
// viewer window.
bool show_demo_scene(HWND window);
// True when the window's last paint put the demo scene's notice card on its
// pane: the card is shown and the pixel at its middle is not the pane's
// background. False for a window that is not a viewer window.
bool demo_card_painted(HWND window);

// True when the window's last paint on the CPU path put a picture on its
// pane: the tone-mapped picture of an image or a rendered model frame (the
// window property "Tarnwick.FrameShown" says a model frame arrived; this says
// a picture reached the pane). False for a window that is not a viewer window.
bool pane_picture_painted(HWND window);

// The latency probe of the window's last orbit press, for the drag
// benchmark: when the press was handled, when the first moving frame asked
// after it arrived and how long the helper took for that frame; and the
// count of model frames the pane has shown. False for a window that is not a
// viewer window.
struct GrabTimes {
    bool closed = false;           // a moving frame closed the probe
    double press_seconds = 0;      // the press, handled
    double frame_seconds = 0;      // the closing frame's arrival
    double frame_render_ms = 0;    // the helper's time for it
    int32_t frame_samples = 0;
    uint32_t press_wait_ms = 0;    // from the press message's time to its handling
    uint32_t frames_shown = 0;
};
bool last_grab_times(HWND window, GrabTimes& out);

// Stops the process-wide render helper, so that the next model frame starts
// a fresh helper process. True when none was running or it stopped; false
// when a render was still in flight after the shutdown wait (the helper is
// left running).
bool stop_render_helper();
// Starts the process-wide render helper now, when none runs, and waits until
// it is running (up to 10 s for a render in flight). False when it could not
// be started.
bool start_render_helper();

}  // namespace tarnwick::dopus
