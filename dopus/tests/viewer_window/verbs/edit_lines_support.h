// What the edit-line tests of a real viewer window share: one batch applied
// as a client's apply call, a read's text, the scene text without its
// revision line, and
// the window's messages pumped for a while (compositions land through them).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_verbs.h"

namespace tarnwick::dopus::testing {

struct Edited {
    uint32_t status = 0;
    std::string text;
};

inline Edited apply_batch(ViewerState& s, HWND w, const std::string& body, uint32_t mode = 0) {
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Apply;
    r.text = body;
    r.mode = mode;
    const platform::ControlAnswer a = control_edit(s, w, r);
    return {a.status, std::string(a.body.begin(), a.body.end())};
}

// The body of a read (`status`, `get`, `list ...`) as a client reads it.
inline std::string read_text(ViewerState& s, HWND w, const std::string& what) {
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Get;
    r.text = what;
    const platform::ControlAnswer a = control_get(s, w, r);
    return std::string(a.body.begin(), a.body.end());
}

inline std::string scene_text(ViewerState& s, HWND w) {
    const std::string text = read_text(s, w, "get *");
    return text.substr(text.find('\n') + 1);  // past the revision line
}

inline void pump_messages(HWND w, int rounds = 100) {
    for (int i = 0; i < rounds; ++i) {
        MSG m;
        while (PeekMessageW(&m, w, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(5);
    }
}

}  // namespace tarnwick::dopus::testing
