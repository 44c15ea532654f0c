/*
 * Builds a child window that draws a heading and rows of text with GDI, in colours picked from the
 * user's theme. The text lives in a heap block that travels through the window's creation
 * parameter into its user data, where painting reads it and the last window message frees it. The
 * window class is registered on the first request, and the colour functions read the theme setting
 * again at each call.
 */
#include "preview_handler/preview_card.h"

#include <memory>

#include "module/module_state.h"
#include "tarnwick/base/log.h"

namespace tarnwick::explorer {
namespace {

struct CardContent {
    std::wstring message;
    std::vector<std::wstring> lines;
};

using RegGetValueFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);

// The brush lives only for this fill, so repeated paints leave no GDI objects behind.
void paint_ground(HDC dc, const RECT& rect) {
    HBRUSH brush = CreateSolidBrush(card_ground_color());
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void paint_card(HWND window, const CardContent& content) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    paint_ground(dc, client);
    SetBkMode(dc, TRANSPARENT);
    int y = 8;
    HGDIOBJ before = nullptr;
    if (!content.message.empty()) {
        // The negative height asks for 15 units of character height, not counting the internal
        // leading that a positive value would include.
        HFONT heading = CreateFontW(-15, 0, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
        before = SelectObject(dc, heading);
        SetTextColor(dc, card_accent_color());
        RECT box{8, 8, client.right - 8, client.bottom};
        // DrawTextW returns the height of the wrapped text, measured from the box's top at 8. A 40
        // pixel heading therefore ends at 48 and the rows start at 54, which leaves a gap of 6.
        // DT_NOPREFIX keeps an ampersand in the message as it is.
        y = DrawTextW(dc, content.message.c_str(), int(content.message.size()), &box, DT_NOPREFIX | DT_WORDBREAK) + 14;
        // A font must be out of the device context before it can be deleted, so the earlier one
        // goes back first.
        SelectObject(dc, before);
        DeleteObject(heading);
    }
    HFONT lines = CreateFontW(-12, 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH, L"Consolas");
    before = SelectObject(dc, lines);
    SetTextColor(dc, card_text_color());
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    for (const std::wstring& line : content.lines) {
        TextOutW(dc, 8, y, line.c_str(), int(line.size()));
        y += metrics.tmHeight + 2;
    }
    SelectObject(dc, before);
    DeleteObject(lines);
    EndPaint(window, &paint);
}

LRESULT CALLBACK probe_pane_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    try {
        // Null until WM_CREATE has stored the pointer. A WM_PAINT without content goes to
        // DefWindowProcW.
        auto* content = reinterpret_cast<CardContent*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
        case WM_CREATE:
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
            return 0;
        case WM_PAINT:
            if (content) {
                paint_card(window, *content);
                return 0;
            }
            break;
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(window, &client);
            paint_ground(HDC(wparam), client);
            // Nonzero tells Windows that the background is already erased.
            return 1;
        }
        case WM_NCDESTROY:
            // Ends the ownership that show_card handed over; the pointer is cleared so that a
            // later message cannot reach freed text.
            delete content;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            return 0;
        default:
            break;
        }
    } catch (...) {
        note_boundary_exception("probe_pane_proc", "survival");
        // The area must end up validated even after a failed paint, or Windows would go on sending
        // WM_PAINT for it. The bare ground stands in for the text.
        if (message == WM_PAINT) {
            HDC dc = GetDC(window);
            RECT client;
            GetClientRect(window, &client);
            paint_ground(dc, client);
            ReleaseDC(window, dc);
            ValidateRect(window, nullptr);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Tried once per load of the module. If registration fails, it is not repeated, and show_card
// returns null because the window cannot be created.
void register_card_class() {
    static bool tried = false;
    if (tried) return;
    tried = true;
    WNDCLASSEXW type = {};
    type.cbSize = sizeof type;
    type.lpfnWndProc = probe_pane_proc;
    type.hInstance = own_module();
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = preview_card_class;
    RegisterClassExW(&type);
}

}  // namespace

bool light_theme() {
    // The function is looked up once and kept, while the value itself is read at each call. A
    // missing function, a missing value or one that is not a DWORD counts as the dark theme.
    static const RegGetValueFunction read = [] {
        HMODULE advapi = LoadLibraryW(L"advapi32.dll");
        return advapi ? reinterpret_cast<RegGetValueFunction>(
                            reinterpret_cast<void*>(GetProcAddress(advapi, "RegGetValueW")))
                      : nullptr;
    }();
    if (!read) return false;
    DWORD value = 0, bytes = sizeof value;
    return read(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &bytes) == ERROR_SUCCESS &&
           value != 0;
}

COLORREF card_ground_color() { return light_theme() ? RGB(232, 232, 232) : RGB(32, 32, 32); }
COLORREF card_text_color() { return light_theme() ? RGB(20, 20, 20) : RGB(230, 230, 230); }
COLORREF card_accent_color() { return light_theme() ? RGB(138, 58, 0) : RGB(240, 180, 96); }

HWND show_card(HWND parent, RECT rect, const std::wstring& message, std::vector<std::wstring> lines) {
    try {
        auto content = std::make_unique<CardContent>(CardContent{message, std::move(lines)});
        register_card_class();
        // Each axis falls back separately: a rect 300 wide but 0 high gives a 300 by 16 window.
        const int width = rect.right > rect.left ? rect.right - rect.left : 16;
        const int height = rect.bottom > rect.top ? rect.bottom - rect.top : 16;
        HWND window = CreateWindowExW(0, preview_card_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect.left,
                                      rect.top, width, height, parent, nullptr, own_module(), content.get());
        // The unique_ptr still owns the content here, so it is freed on this path.
        if (!window) return nullptr;
        content.release();  // the window owns it now, until WM_NCDESTROY
        // Fills the new window at once, without waiting for its first WM_PAINT to be dispatched.
        HDC dc = GetDC(window);
        RECT client;
        GetClientRect(window, &client);
        paint_ground(dc, client);
        ReleaseDC(window, dc);
        return window;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace tarnwick::explorer
