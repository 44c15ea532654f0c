// The one way this program reaches XInput: the library is loaded from the
// system folder only (never the search path or the current folder),
// "xinput1_4.dll" first, then "xinput9_1_0.dll", and only its
// XInputGetState is used. Walk mode's controller poller and the pane's
// gamepad both read controllers through it.
#pragma once

#include <windows.h>
#include <xinput.h>

#include <memory>

namespace tarnwick::dopus {

using XInputGetStateFn = DWORD(WINAPI*)(DWORD user, XINPUT_STATE* state);

class XInputLibrary {
public:
    // Null when neither library loads from the system folder or the one that
    // loads has no XInputGetState.
    static std::unique_ptr<XInputLibrary> load();
    ~XInputLibrary();
    XInputLibrary(const XInputLibrary&) = delete;
    XInputLibrary& operator=(const XInputLibrary&) = delete;

    XInputGetStateFn get_state() const { return get_state_; }

private:
    XInputLibrary(HMODULE module, XInputGetStateFn function) : module_(module), get_state_(function) {}
    HMODULE module_ = nullptr;
    XInputGetStateFn get_state_ = nullptr;
};

}  // namespace tarnwick::dopus
