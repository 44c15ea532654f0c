#include <windows.h>

#include "test_window.h"

namespace tw_render_test {

uint64_t make_test_window(int width, int height) {
    static const wchar_t* name = L"TarnwickRenderTestWindow";
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = name;
        RegisterClassW(&wc);
        registered = true;
    }
    HWND hwnd = CreateWindowExW(0, name, L"test", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    return reinterpret_cast<uint64_t>(hwnd);
}

void destroy_test_window(uint64_t window) {
    if (window) DestroyWindow(reinterpret_cast<HWND>(window));
}

namespace {
int64_t dc_pixel(HWND hwnd, int x, int y) {
    HDC dc = GetDC(hwnd);
    if (!dc) return -1;
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    if (c == CLR_INVALID) return -1;
    return (int64_t(GetRValue(c)) << 16) | (int64_t(GetGValue(c)) << 8) | int64_t(GetBValue(c));
}
}  // namespace

int64_t test_window_pixel(uint64_t window, int x, int y, bool screen) {
    const HWND hwnd = reinterpret_cast<HWND>(window);
    if (!screen) return dc_pixel(hwnd, x, y);
    POINT p{x, y};
    if (!ClientToScreen(hwnd, &p)) return -1;
    return dc_pixel(nullptr, p.x, p.y);
}

void pump_test_window_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool windows_exist() { return true; }

}  // namespace tw_render_test
