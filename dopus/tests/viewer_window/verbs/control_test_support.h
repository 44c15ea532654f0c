// What the control tests of a real window share: one round of the window's
// messages, and a scene value as `get *` gives it.
#pragma once

#include <windows.h>

#include <string>

#include "viewer_window/state/viewer_state.h"
#include "viewer_window/verbs/control_verbs.h"

namespace tarnwick::dopus::testing {

inline void pump_once(HWND w) {
    MSG m;
    while (PeekMessageW(&m, w, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(5);
}

// The value of `key` in the window's `get *` answer; empty when absent.
inline std::string scene_value(ViewerState& s, HWND w, const std::string& key) {
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Get;
    r.text = "get *";
    const platform::ControlAnswer a = control_get(s, w, r);
    const std::string text(a.body.begin(), a.body.end());
    const size_t at = text.find(key + " = ");
    if (at == std::string::npos) return {};
    const size_t from = at + key.size() + 3;
    return text.substr(from, text.find('\n', from) - from);
}

}  // namespace tarnwick::dopus::testing
