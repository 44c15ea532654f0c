/*
 * Builds the summary line and the zoom figure of the pane and sends them to the parent window as
 * WM_NOTIFY messages. Both notices live on the stack and go out with SendMessageW, so the parent
 * must read them during the call. They are sent only to a parent on the calling thread; otherwise
 * nothing is sent. A zoom notice is followed by a fresh status line, because the line also
 * contains the zoom.
 */
#include "viewer_window/capture/host_status.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer_records/lists/pane_status.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/paint/image_picture.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/pane/view_operations.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/small_texts.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {
namespace {

// The zoom notification's body after its header.
struct ZoomNotice {
    // The header has to stay first: a WM_NOTIFY receiver gets the address of the whole struct and
    // reads it as an NMHDR before it looks at the code.
    NMHDR header;
    int32_t reserved_a;
    int32_t zoom;
    int32_t reserved_b;
};

// Shared by the windows of the process, so the log line below appears once, not at each status
// update.
std::atomic<bool> g_other_thread_logged{false};

}  // namespace

// A window without a parent gives false, so callers need no null check of their own.
bool parent_on_this_thread(HWND window) {
    HWND parent = GetParent(window);
    return parent && GetWindowThreadProcessId(parent, nullptr) == GetCurrentThreadId();
}

NMHDR host_notify_header(HWND window, int code) {
    NMHDR h{};
    h.hwndFrom = window;
    h.idFrom = UINT_PTR(GetDlgCtrlID(window));
    h.code = UINT(code);
    return h;
}

bool host_picture_shown(const ViewerState& s) {
    return s.content_kind == ContentKind::picture && s.shown_image.complete() && s.shown_image.width > 0;
}

View2D host_picture_view(const ImageFit& fit, const ShownImage& image, HWND window) {
    int32_t width = 0, height = 0;
    client_size(window, width, height);
    // Negative sizes are raised to 0 before the cast, which would otherwise turn -1 into
    // 4294967295.
    return shown_picture_view(fit, image, uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)));
}

int32_t zoom_percent(const ViewerState& s, HWND window) {
    // Stays 1, reported as 100, for an empty pane and for a picture that host_picture_shown does
    // not accept yet.
    float zoom = 1;
    if (s.content_kind == ContentKind::model)
        zoom = orbit_zoom(s);
    else if (host_picture_shown(s))
        zoom = host_picture_view(s.image_fit, s.shown_image, window).zoom;
    return int32_t(zoom_percent_of(zoom));
}

// Returns the parent's answer to the zoom notice, not to the status line that follows it. Without
// a parent on this thread it returns 0 and sends neither.
LRESULT send_host_zoom(HWND window, const ViewerState& s) {
    if (!parent_on_this_thread(window)) return 0;
    ZoomNotice notice{host_notify_header(window, kNotifyZoom), 0, zoom_percent(s, window), 0};
    const LRESULT answer =
        SendMessageW(GetParent(window), WM_NOTIFY, notice.header.idFrom, reinterpret_cast<LPARAM>(&notice));
    send_host_status(s, window);
    return answer;
}

std::wstring host_status_line(const ViewerState& s, HWND window) {
    const std::wstring title = std::filesystem::path(s.file_path).filename().wstring();
    // The shown file's size once its decode reported it.
    const int64_t file_size = s.opening.file_bytes > 0 && s.opening.file_bytes < uint64_t(INT64_MAX)
                                  ? int64_t(s.opening.file_bytes)
                                  : -1;
    // The status record is filled from state the window already holds; model_status_text turns it
    // into words.
    if (s.content_kind == ContentKind::model) {
        constexpr float kToDegrees = 57.29577951308232f;
        ModelStatus m;
        m.title = title;
        // Three indices make one triangle, so 36 indices are reported as 12. The slow model check
        // further down takes the raw index count instead.
        m.triangles = s.scene.indices.size() / 3;
        pane_size(window, m.width, m.height);
        const LibraryState& lib = s.libraries;
        m.environment_choice = lib.environment_index;
        // The choice counts from 1 while the list counts from 0: choice 1 reads environments[0]. A
        // choice of 0 or less, or one past the end of the list, leaves the file name empty.
        if (lib.environment_index >= 1 && size_t(lib.environment_index) <= lib.environments.size())
            m.environment_file =
                std::filesystem::path(widen(lib.environments[size_t(lib.environment_index - 1)])).filename().wstring();
        m.floor_on = s.scene_state.floor_on;
        m.shading_mode = int32_t(s.scene_state.display_mode);
        const PaneHandles& h = s.handles;
        m.free_camera = s.view_cameras.free_camera;
        const WalkPose& free = s.view_cameras.free_shown;
        m.yaw_deg = free.yaw * kToDegrees;
        m.pitch_deg = free.pitch * kToDegrees;
        m.eye[0] = free.position.x, m.eye[1] = free.position.y, m.eye[2] = free.position.z;
        m.turntable = h.turntable_on;
        m.turntable_rate = h.turntable_speed;
        m.turntable_reversed = h.turntable_reversed;
        m.picking_pivot = h.pick_pivot;
        m.view_preset = shown_view_preset(s);
        const OrbitPose& orbit = s.view_cameras.orbit_shown;
        m.azimuth_deg = orbit.yaw * kToDegrees;
        m.elevation_deg = orbit.pitch * kToDegrees;
        m.pivot[0] = orbit.offset.x, m.pivot[1] = orbit.offset.y, m.pivot[2] = orbit.offset.z;
        m.zoom_percent = zoom_percent(s, window);
        m.file_size = file_size;
        std::wstring line = slow_model_warning(s.scene.indices.size(), model_status_text(m));
        // A setup remembered for the file is in force until the next file.
        if (!s.setup_note.empty()) line += L"  |  " + s.setup_note;
        return line;
    }
    // Asks only for a size, not for a complete picture, so a line can appear while the zoom in it
    // is still the default 100.
    if (s.content_kind == ContentKind::picture && s.shown_image.width > 0 && s.shown_image.height > 0)
        return picture_status_text(title, s.shown_image.width, s.shown_image.height, zoom_percent(s, window),
                                   file_size);
    return {};
}

void send_host_status(const ViewerState& s, HWND window) {
    HWND parent = GetParent(window);
    if (!parent) return;
    // SendMessageW to a window of another thread would block this one until that thread handled
    // the message.
    if (GetWindowThreadProcessId(parent, nullptr) != GetCurrentThreadId()) {
        // exchange returns the previous value, so only the first caller sees false and logs, even
        // when two threads arrive together.
        if (!g_other_thread_logged.exchange(true))
            TW_INFO("viewer: the parent window belongs to another thread, so Directory Opus's notifications are "
                    "not sent to it");
        return;
    }
    // The text lives until the synchronous send returns.
    const std::wstring line = host_status_line(s, window);
    // With an empty pane no notice goes out, so the parent is not sent an empty text.
    if (line.empty()) return;
    // The notice borrows the characters of `line`, which must therefore outlive the send below.
    HostStatusNotice notice{host_notify_header(window, kNotifyStatus), line.c_str(), 1, 0};
    SendMessageW(parent, WM_NOTIFY, notice.header.idFrom, reinterpret_cast<LPARAM>(&notice));
}

void report_zoom_to_host(HWND window, const ViewerState& s) {
    if (s.content_kind != ContentKind::model || !s.view_cameras.free_camera) return;
    send_host_zoom(window, s);  // the status line follows it
}

uint32_t zoom_percent_of(float zoom) {
    // Adding a half before the cast cuts off the fraction rounds to nearest: 1.237 becomes 124.2
    // and gives 124, 1.234 becomes 123.9 and gives 123.
    const double x = double(zoom) * 100.0 + 0.5;
    // Casting a value outside the range of uint32_t is undefined, so such values give 0. NaN fails
    // both comparisons and gives 0 too.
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
