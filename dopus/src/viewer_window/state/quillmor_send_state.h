// The records the window state keeps for viewer_window/sending/quillmor_send.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "viewer_window/state/quillmor_link.h"

namespace tarnwick::dopus {

struct SendState {
    bool session_asked = false;
    bool app_running = false;
    std::wstring app_path;
    SendChoices choices;
    bool sending = false;
    std::wstring status;         // the scene send's: "Sending", "Not sent", the last result
    std::wstring script_status;  // the script send's, shown on the scripts card
    std::map<std::wstring, SendChoices> remembered;
};

// The record of VWM_SEND_SESSION.
struct SendSession {
    std::wstring app_path;
    bool app_running = false;
    std::map<std::wstring, SendChoices> sends;
    bool sends_loaded = false;
};

// The record of VWM_SEND_DONE: the message ("" sent) and which send it was.
struct SendDone {
    std::string message;
    bool script_send = false;
};

}  // namespace tarnwick::dopus
