/*
 * Shows one About window at a time: a second request brings the open one to the front. The card is
 * built and measured before the window exists, then handed to it through its user data, and the
 * window procedure passes messages on to the shared card window code with callbacks for layout and
 * clicks. The state is freed when the window receives WM_NCDESTROY. The two globals are not
 * locked, and Windows lets only the creating thread destroy a window, so opening and closing
 * belong on the same thread.
 */
#include "plugin/about_window.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <string>

// The toolkit's headers come before the host's, whose dopus::ui would
// otherwise hide tarnwick::ui inside this namespace.
#include "tarnwick/panels/host_cards/about_card.h"
#include "tarnwick/viewer/offscreen_dc.h"

#include "plugin/card_window.h"
#include "plugin/opus_host.h"
#include "plugin/plugin.h"
#include "tarnwick/base/log.h"
#include "tarnwick/viewer/log_sinks.h"
#include "tarnwick/wire/request.h"
#include "tarnwick/wire/text.h"

namespace tarnwick::dopus {
namespace {

// Allocated by open_about_window() and owned by the window from then on; the pointer in its user
// data is the one that gets deleted.
struct AboutWindow {
    AboutCard card;
    OffscreenDC back;
    bool tracking_leave = false;
};

HWND g_window = nullptr;
AboutWindow* g_state = nullptr;

// Copies unit by unit, which keeps surrogate pairs whole because wchar_t is 16 bits wide on
// Windows.
std::u16string to_u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

AboutInfo about_info() {
    AboutInfo info;
    const std::string version(wire::version());
    info.version = std::u16string(version.begin(), version.end());
    const std::string build = build_kind();
    info.build = std::u16string(build.begin(), build.end());
    const std::string protocol = std::to_string(wire::PROTOCOL_VERSION);
    info.wire_protocol = std::u16string(protocol.begin(), protocol.end());
    info.notices_path = to_u16(opus_host().notices_path());
    info.log_path = to_u16(opus_host().log_path());
    return info;
}

void act_on(HWND window, int32_t id) {
    OpusHost& host = opus_host();
    if (id == kAboutOpenNoticesId) {
        const std::wstring path = host.notices_path();
        if (path.empty()) {
            TW_WARN("about: the third-party notices are not installed beside the plugin");
            return;
        }
        host.open_target(path.c_str());
    } else if (id == kAboutLogLinkId) {
        const std::wstring path = host.log_path();
        if (!path.empty()) host.open_target(path.c_str());
    } else if (id == kAboutCloseId) {
        // WM_NCDESTROY is delivered before this call returns, so the window's state is already
        // deleted afterwards and must not be used.
        DestroyWindow(window);
    }
}

LRESULT CALLBACK about_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<AboutWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent during CreateWindowExW arrive before the state is attached and get the default
    // handling.
    if (!state) return DefWindowProcW(window, message, wparam, lparam);
    try {
        if (message == WM_NCDESTROY) {
            // Cleared before the delete, so that a later message finds null and not a dangling
            // pointer.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            delete state;
            if (g_window == window) {
                g_window = nullptr;
                g_state = nullptr;
            }
            return DefWindowProcW(window, message, wparam, lparam);
        }
        CardWindowParts parts;
        parts.root = &state->card.root;
        parts.back = &state->back;
        parts.tracking_leave = &state->tracking_leave;
        parts.layout = [state](int32_t width, int32_t height) { layout_about_card(state->card, width, height); };
        parts.act_on = [window](int32_t id) { act_on(window, id); };
        return card_window_answer(window, parts, message, wparam, lparam);
    } catch (...) {
        // Nothing may leave a window procedure into the host.
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void register_class() {
    // Window classes are registered per process, and a second registration under the same name
    // would fail.
    static std::once_flag once;
    std::call_once(once, [] { register_card_window_class(kAboutWindowClass, about_procedure); });
}

}  // namespace

HWND open_about_window(HWND parent) {
    if (g_window && IsWindow(g_window)) {
        SetForegroundWindow(g_window);
        return g_window;
    }
    register_class();
    auto state = std::make_unique<AboutWindow>();
    build_about_card(state->card);
    refresh_about_card(state->card, about_info());
    // A height with practically no limit makes the layout report what the card needs; halving
    // INT_MAX leaves room for sums on top of it.
    const int32_t needed = layout_about_card(state->card, kCardWindowWidth, INT_MAX / 2);

    const RECT r = host_window_rect(parent, needed, kCardWindowStyle, kCardWindowExStyle);
    HWND window = CreateWindowExW(kCardWindowExStyle, kAboutWindowClass, kAboutWindowCaption, kCardWindowStyle,
                                  r.left, r.top,
                                  r.right - r.left, r.bottom - r.top, parent, nullptr, plugin_module(), nullptr);
    if (!window) {
        TW_WARN("about: the window could not be created (error {})", GetLastError());
        return nullptr;
    }
    // Released only now that the window exists; on the failure path above, the unique_ptr still
    // frees the state.
    g_state = state.release();
    g_window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(g_state));
    RECT client{};
    GetClientRect(window, &client);
    // Laid out again at the real client size, since the size messages of the creation found no
    // state to act on.
    layout_about_card(g_state->card, client.right - client.left, client.bottom - client.top);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    TW_INFO("about: shown for Tarnwick {} ({} build, wire protocol {})", wire::version(), build_kind(),
            wire::PROTOCOL_VERSION);
    return window;
}

void close_about_window() {
    if (g_window && IsWindow(g_window)) DestroyWindow(g_window);
    // The procedure has normally cleared both already; this covers a handle whose window was gone
    // before the call.
    g_window = nullptr;
    g_state = nullptr;
}

}  // namespace tarnwick::dopus
