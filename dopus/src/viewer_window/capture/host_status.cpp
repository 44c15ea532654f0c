#include "viewer_window/capture/host_status.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>

#include "tarnwick/base/log.h"
#include "viewer_records/lists/pane_status.h"
#include "viewer_window/input/view_glide.h"
#include "viewer_window/plugin_messages/host_messages.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {
namespace {

// The status notification's body after its header.
struct StatusNotice {
    NMHDR header;
    const wchar_t* text;
    int32_t version;
    int32_t reserved;
};

std::atomic<bool> g_other_thread_logged{false};

}  // namespace

std::wstring host_status_line(ViewerState& s, HWND window) {
    const std::wstring title = std::filesystem::path(s.file_path).filename().wstring();
    if (s.content_kind == 2) {
        ModelStatus m;
        m.title = title;
        m.triangles = s.scene.indices.size() / 3;
        pane_size(window, m.width, m.height);
        m.free_camera = s.view_cameras.free_camera;
        m.zoom_percent = zoom_percent(s, window);
        return model_status_text(m);
    }
    if (s.content_kind == 1 && s.shown_image.width > 0 && s.shown_image.height > 0)
        return picture_status_text(title, s.shown_image.width, s.shown_image.height, zoom_percent(s, window), -1);
    return {};
}

void send_host_status(ViewerState& s, HWND window) {
    HWND parent = GetParent(window);
    if (!parent) return;
    if (GetWindowThreadProcessId(parent, nullptr) != GetCurrentThreadId()) {
        if (!g_other_thread_logged.exchange(true))
            TW_INFO("viewer: the parent window belongs to another thread, so Directory Opus's notifications are "
                    "not sent to it");
        return;
    }
    // The text lives until the synchronous send returns.
    const std::wstring line = host_status_line(s, window);
    if (line.empty()) return;
    StatusNotice notice{};
    notice.header.hwndFrom = window;
    notice.header.idFrom = UINT_PTR(GetDlgCtrlID(window));
    notice.header.code = UINT(kNotifyStatus);
    notice.text = line.c_str();
    notice.version = 1;
    notice.reserved = 0;
    SendMessageW(parent, WM_NOTIFY, notice.header.idFrom, reinterpret_cast<LPARAM>(&notice));
}

void report_zoom_to_host(HWND window, ViewerState& s) {
    if (s.content_kind != 2 || !s.view_cameras.free_camera) return;
    send_host_zoom(window, s);  // the status line follows it
}

uint32_t zoom_percent_of(float zoom) {
    const double x = double(zoom) * 100.0 + 0.5;
    return x > 0 && x < 4294967295.0 ? uint32_t(x) : 0;
}

LPCWSTR region_cursor(int32_t handle) {
    switch (handle) {
    case 1:
    case 5: return IDC_SIZENWSE;
    case 2:
    case 6: return IDC_SIZENS;
    case 3:
    case 7: return IDC_SIZENESW;
    case 4:
    case 8: return IDC_SIZEWE;
    case 9: return IDC_SIZEALL;
    default: return IDC_CROSS;
    }
}

}  // namespace tarnwick::dopus
