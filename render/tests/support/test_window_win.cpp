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

bool windows_exist() { return true; }

}  // namespace tw_render_test
