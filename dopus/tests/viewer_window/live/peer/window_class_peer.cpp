// A library holding its own copy of the viewer's window classes and one-time
// steps, so that the tests can load it, run them, unload it and load it
// again, each load with fresh one-time flags.
#include <windows.h>

#include "tarnwick/viewer/window_classes.h"
#include "viewer_window/live/agent_start.h"

namespace {

constexpr UINT kWhoAreYou = WM_APP + 7;

LRESULT CALLBACK peer_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == kWhoAreYou) return 0x5EE5;
    return DefWindowProcW(window, message, w, l);
}

}  // namespace

// Registers the three classes against this library with its own procedure;
// returns the procedure, so the test can compare what the classes hold.
extern "C" __declspec(dllexport) void* peer_register_classes() {
    tarnwick::dopus::set_window_class_procedures({peer_procedure, peer_procedure, peer_procedure});
    tarnwick::dopus::ensure_viewer_window_class();
    tarnwick::dopus::ensure_full_screen_class();
    tarnwick::dopus::ensure_present_class();
    return reinterpret_cast<void*>(&peer_procedure);
}

// Runs the one-time agent start with `seam`; 1 when it threw.
extern "C" __declspec(dllexport) int peer_start_agent_once(const tarnwick::dopus::AgentStartSeam* seam) {
    tarnwick::dopus::set_agent_start_seam(*seam);
    try {
        tarnwick::dopus::start_agent_once();
        return 0;
    } catch (...) {
        return 1;
    }
}
