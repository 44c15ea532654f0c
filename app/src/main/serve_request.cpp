#include "main/serve_request.h"

#include <cwchar>

#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_messages.h"

namespace tarnwick::app {

TarnwickServe make_serve_request(const std::wstring& endpoint) {
    TarnwickServe request;
    const size_t n = endpoint.size() < 63 ? endpoint.size() : 63;
    std::wmemcpy(request.endpoint, endpoint.data(), n);
    request.endpoint[n] = 0;
    return request;
}

void send_serve_request(HWND viewer, TarnwickServe& request) {
    // The window takes its own record of the request; this program's record
    // is translated into it and back.
    dopus::StartControlRequest start;
    start.endpoint = request.endpoint;
    dopus::send_viewer_request(viewer, dopus::VWM_START_CONTROL, 0, &start);
    request.status = start.result < 0 ? 2 : start.result;
    std::wmemcpy(request.pipe_name, start.pipe_name, 256);
    request.pipe_name[255] = 0;
}

}  // namespace tarnwick::app
