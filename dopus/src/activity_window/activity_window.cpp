/*
 * Shows a ring's entries in a single top-level window. open_activity_window builds the state,
 * hands it to the window as creation data and starts a timer; each tick runs poll_ring, which
 * moves new ring entries into the panel, and a repaint follows only if something changed. Painting
 * goes through the GPU presenter first and falls back to a CPU bitmap. Input messages go to the
 * panel, and WM_NCDESTROY frees the state. The window, its state and the two globals are used
 * without a lock, so calls belong on the window's thread.
 */
#include "tarnwick/viewer/activity.h"

#include <windowsx.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

// The toolkit's headers come before the host's, whose dopus::ui would
// otherwise hide tarnwick::ui inside this namespace.
#include "tarnwick/gpu_ui/presenter.h"
#include "tarnwick/panel_text/panel_text.h"
#include "tarnwick/panels/activity/activity_panel.h"
#include "tarnwick/viewer/activity_window_opener.h"
#include "tarnwick/viewer/offscreen_dc.h"
#include "tarnwick/viewer/pane_card_paint.h"
#include "tarnwick/viewer/window_classes.h"

#include "tarnwick/base/log.h"
#include "tarnwick/platform/activity_ring.h"

namespace tarnwick::dopus {

namespace {

constexpr UINT_PTR kTimer = 1;
constexpr UINT kTimerMs = 100;
// The same grey 32 is used by the GPU clear colour and the CPU fill, so erasing and painting do
// not flicker between shades.
constexpr COLORREF kBackground = RGB(32, 32, 32);
constexpr int32_t kClientWidth = 720, kClientHeight = 640;

// One window's state, reached through GWLP_USERDATA by the window procedure and through g_state by
// the free functions.
struct ActivityWindowState {
    ActivityPanel panel;
    std::string name;
    // Null until the named ring could be opened; poll_ring tries again on each call.
    std::unique_ptr<platform::ActivityRing> ring;
    // Number of the first entry not yet polled; the ring counts from 1.
    uint64_t next = 1;
    bool tracking_leave = false;
    OffscreenDC back;
    gpu_ui::Presenter presenter;
    uint8_t presenter_started = 0;
    // Once true it stays true, and this window paints on the CPU from then on.
    bool presenter_stopped = false;
    // Glyph generation the current layout was measured with.
    uint64_t glyphs_seen = 0;
};

// Set and cleared together with g_state; both are null while no window is open.
HWND g_window = nullptr;
ActivityWindowState* g_state = nullptr;

// Returns true only if entries were added, so callers can repaint on the result.
bool poll_ring(ActivityWindowState& s) {
    if (!s.ring) {
        s.ring = platform::ActivityRing::open(s.name);
        if (!s.ring) return false;
        s.next = 1;
    }
    // Read once, so entries pushed during the loop wait for the next poll. With nothing new,
    // newest is next - 1 and the loop does not run.
    const uint64_t newest = s.ring->head();
    // A ring made anew under the same name numbers from 1 again.
    if (newest + 1 < s.next) s.next = 1;
    // Entries that fell out of the ring are skipped. Were there 8 slots, next 1 and newest 9 would
    // move next to 2, leaving the eight entries 2 to 9.
    if (newest >= s.next + platform::ACTIVITY_SLOTS) s.next = newest - (platform::ACTIVITY_SLOTS - 1);
    std::vector<platform::ActivityEntry> fresh;
    for (uint64_t n = s.next; n <= newest; ++n) {
        platform::ActivityEntry entry;
        if (s.ring->read(n, entry)) fresh.push_back(std::move(entry));
    }
    // Moves on even past numbers that read refused, so each number is tried once.
    s.next = newest + 1;
    if (fresh.empty()) return false;
    s.panel.add_entries(std::move(fresh));
    return true;
}

void paint_cpu(HWND window, HDC dc, ActivityWindowState& s) {
    RECT client{};
    GetClientRect(window, &client);
    const int32_t width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return;
    // Without a back buffer nothing is drawn in this pass.
    if (!s.back.ensure(dc, width, height) || !s.back.bits) return;
    auto* pixels = static_cast<uint8_t*>(s.back.bits);
    // Four bytes a pixel, all set to 32, which clears the previous frame to the background.
    std::fill(pixels, pixels + size_t(width) * size_t(height) * 4, uint8_t(32));
    ui::Canvas canvas = ui::Canvas::over(pixels, width, height);
    canvas.clip = ui::Rect{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28};
    CanvasRegion region(canvas);
    ui::PaintOutput output;
    s.panel.root.paint(region.canvas(), output);
    region.present(output);
    BitBlt(dc, 0, 0, width, height, s.back.dc, 0, 0, SRCCOPY);
}

// BeginPaint and EndPaint enclose both paths, because an update region left invalid would bring
// WM_PAINT again without end.
void paint(HWND window, ActivityWindowState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    const bool gpu = !s.presenter_stopped &&
                     s.presenter.paint(s.presenter_started, window, gpu_ui::kPresenterLostMessage, ui::Color{32, 32, 32, 1},
                                       [&s](ui::Canvas& canvas, ui::PaintOutput& out) { s.panel.root.paint(canvas, out); });
    if (!gpu) paint_cpu(window, dc, s);
    EndPaint(window, &ps);
}

// No erase is asked for, since painting covers the whole client area.
void repaint(HWND window) { InvalidateRect(window, nullptr, FALSE); }

LRESULT activity_procedure_impl(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto* s = reinterpret_cast<ActivityWindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE or after WM_NCDESTROY find no state and get the default
    // handling.
    if (!s) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
    case WM_SIZE:
        s->panel.resize(LOWORD(lparam), HIWORD(lparam));
        repaint(window);
        return 0;
    case WM_PAINT:
        paint(window, *s);
        return 0;
    case WM_PRINTCLIENT:
        paint_cpu(window, reinterpret_cast<HDC>(wparam), *s);
        return 0;
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(window, &client);
        HBRUSH brush = CreateSolidBrush(kBackground);
        FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
        DeleteObject(brush);
        return 1;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    // The window's last message. The pointer is cleared before the state is deleted, so a later
    // lookup finds null, not freed memory.
    case WM_NCDESTROY:
        KillTimer(window, kTimer);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        s->presenter.stop();
        delete s;
        if (g_window == window) {
            g_window = nullptr;
            g_state = nullptr;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    case WM_KEYDOWN: {
        ui::Key key;
        switch (wparam) {
        case VK_BACK: key = ui::Key::Backspace; break;
        case VK_DELETE: key = ui::Key::Delete; break;
        case VK_RETURN: key = ui::Key::Enter; break;
        case VK_ESCAPE: key = ui::Key::Escape; break;
        case VK_LEFT: key = ui::Key::Left; break;
        case VK_RIGHT: key = ui::Key::Right; break;
        default: return 0;
        }
        if (s->panel.key(key)) repaint(window);
        return 0;
    }
    case WM_CHAR:
        // Codes below 32, such as backspace (8) and enter (13), are left out because WM_KEYDOWN
        // has already handled those keys.
        if (wparam >= 32 && s->panel.on_char(char16_t(wparam))) repaint(window);
        return 0;
    case WM_TIMER: {
        if (wparam != kTimer) break;
        bool changed = poll_ring(*s);
        // tick_progress stands left of the ||, so it runs even when the poll has already reported
        // a change.
        changed = s->panel.tick_progress(GetTickCount64()) || changed;
        const uint64_t glyphs = panel_text::panel_text_generation();
        if (glyphs != s->glyphs_seen) {
            s->glyphs_seen = glyphs;
            // New glyph pages change what the measured texts lay out to.
            s->panel.resize(s->panel.width, s->panel.height);
            changed = true;
        }
        if (changed) repaint(window);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (!s->tracking_leave) {
            // Windows reports a leave once per request, so tracking is asked for again on the
            // first move after each WM_MOUSELEAVE.
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
            s->tracking_leave = TrackMouseEvent(&track) != FALSE;
        }
        if (s->panel.root.mouse_move(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))) repaint(window);
        return 0;
    case WM_LBUTTONDOWN:
        // With the capture held, the button's release arrives here even when the pointer has left
        // the window.
        SetCapture(window);
        SetFocus(window);
        s->panel.root.press(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        repaint(window);
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == window) ReleaseCapture();
        s->panel.release(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        repaint(window);
        return 0;
    case WM_MOUSEWHEEL: {
        // Turning the wheel towards the user gives a negative delta, so -240 becomes 2 notches.
        const int32_t notches = -GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
        if (s->panel.scroll_by(notches * s->panel.root.theme.wheel_step)) repaint(window);
        return 0;
    }
    case WM_MOUSELEAVE:
        s->tracking_leave = false;
        if (s->panel.root.leave()) repaint(window);
        return 0;
    case gpu_ui::kPresenterLostMessage:
        s->presenter.stop();
        s->presenter_stopped = true;
        repaint(window);
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK activity_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    try {
        return activity_procedure_impl(window, message, wparam, lparam);
    } catch (...) {
        // Nothing may leave a window procedure.
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

void register_class() {
    static std::once_flag once;
    std::call_once(once, [] {
        // No background brush is set, so erasing is left to WM_ERASEBKGND.
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = activity_procedure;
        wc.hInstance = own_module_handle();
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kActivityWindowClass;
        RegisterClassExW(&wc);
    });
}

// Queued runs in the viewer window show their progress here.
[[maybe_unused]] const bool opener_installed = (set_activity_window_opener(&open_activity_window), true);

}  // namespace

HWND open_activity_window(HWND owner, const std::string& pipe_name, bool shown) {
    // An open window is reused as it is; pipe_name is not looked at here.
    if (g_window && IsWindow(g_window)) {
        if (shown) {
            ShowWindow(g_window, SW_SHOW);
            SetForegroundWindow(g_window);
        }
        return g_window;
    }
    register_class();
    // Text measuring must be in place before the first resize below lays out the panel.
    panel_text::start_panel_text();
    ui::set_canvas_text_measure(&panel_text::measure_panel_text);
    ui::set_text_margin(2);
    auto state = std::make_unique<ActivityWindowState>();
    state->name = pipe_name;
    state->glyphs_seen = panel_text::panel_text_generation();
    constexpr DWORD style = WS_OVERLAPPEDWINDOW;
    RECT r{0, 0, kClientWidth, kClientHeight};
    // Grows the rectangle by the frame and caption so that the client area itself comes to 720 x
    // 640.
    AdjustWindowRectEx(&r, style, FALSE, 0);
    HWND window = CreateWindowExW(0, kActivityWindowClass, L"Tarnwick activity", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  r.right - r.left, r.bottom - r.top, owner, nullptr, own_module_handle(), state.get());
    if (!window) {
        TW_WARN("activity: the window could not be created (error {})", GetLastError());
        return nullptr;
    }
    // From here the window owns the state, and WM_NCDESTROY deletes it.
    g_state = state.release();
    g_window = window;
    RECT client{};
    GetClientRect(window, &client);
    g_state->panel.resize(client.right - client.left, client.bottom - client.top);
    // A first poll fills the list before the window is shown, instead of one tick later.
    poll_ring(*g_state);
    SetTimer(window, kTimer, kTimerMs, nullptr);
    if (shown) {
        // A new window appears without taking the focus, unlike an open one that is brought
        // forward.
        ShowWindow(window, SW_SHOWNOACTIVATE);
        UpdateWindow(window);
    }
    TW_INFO("activity: watching {}", pipe_name);
    return window;
}

void close_activity_window() {
    // DestroyWindow runs WM_NCDESTROY before it returns, so the state is already freed when the
    // globals are cleared.
    if (g_window && IsWindow(g_window)) DestroyWindow(g_window);
    g_window = nullptr;
    g_state = nullptr;
}

bool poll_activity_window() {
    if (!g_state) return false;
    const bool changed = poll_ring(*g_state);
    if (changed && g_window) InvalidateRect(g_window, nullptr, FALSE);
    return changed;
}

size_t activity_window_entry_count() { return g_state ? g_state->panel.entries.size() : 0; }

}  // namespace tarnwick::dopus
