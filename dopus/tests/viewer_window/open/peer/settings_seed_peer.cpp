// A process that ends right after making a viewer window, while the window's
// start-up read of the settings is still running: its store's read takes a
// second and then writes MARKER. The process must wait for that read as its
// statics go, and end with 0.
//
// settings_seed_peer MARKER. Exits 2 on a bad argument, 3 when no window
// could be made.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/viewer_ini.h"
#include "viewer_window/state/window_proc.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::wstring marker = std::filesystem::path(argv[1]).wstring();
    tarnwick::dopus::ViewerIniStore store;
    store.path = [] { return std::wstring(L"C:\\tw-seed-peer\\") + std::to_wstring(GetCurrentProcessId()) + L"\\viewer.ini"; };
    store.load = [marker] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        HANDLE h = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        return tarnwick::dopus::ViewerIniText{};
    };
    store.write = [](const std::function<std::string()>&) { return false; };
    store.now_ticks = [] { return tarnwick::dopus::unix_ticks_now(); };
    tarnwick::dopus::set_viewer_ini_store(store);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &tarnwick::dopus::ViewerWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TarnwickSeedPeerWindow";
    if (!RegisterClassExW(&wc)) return 3;
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    return window ? 0 : 3;
}
