// The request with which the program asks its viewer window to serve the
// control pipe, and its sending.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tarnwick::app {

struct TarnwickServe {
    uint32_t size = sizeof(TarnwickServe);
    wchar_t endpoint[64] = {};  // --serve-name, cut to 63 characters; empty: the default endpoint
    int32_t status = 2;         // 0 served, 1 another host took the pipe first, else no pipe
    wchar_t pipe_name[256] = {};  // the served pipe's full name, when status is 0
};
static_assert(sizeof(TarnwickServe) == 648);

// A request for `endpoint` with status 2.
TarnwickServe make_serve_request(const std::wstring& endpoint);
// Sends VWM_START_CONTROL with the request to the viewer window and fills
// in its status and pipe name from the answer.
void send_serve_request(HWND viewer, TarnwickServe& request);

}  // namespace tarnwick::app
