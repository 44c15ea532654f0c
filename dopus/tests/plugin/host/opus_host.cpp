// opus_host: loads tarnwick.dll (beside it, or in ../dopus) with
// LoadLibraryW and makes the calls Directory Opus makes on a viewer plug-in.
//
//   opus_host info                       DVP_IdentifyW: flags, version, names
//   opus_host identify FILE...           DVP_IdentifyFileW, one line a file:
//                                        "taken|refused<TAB>flags<TAB>type<TAB>WxH<TAB>text"
//   opus_host bitmap FILE SIZE OUT.png   DVP_LoadBitmapW (SIZE 0: no desired
//                                        size); OUT.png keeps the alpha
//   opus_host viewer FILE [SECONDS] [--size WxH] [--at X,Y] [--seconds N]
//                                        DVP_CreateViewer (flags 4) in a host
//                                        window, then 0x8F02 with the path
//   opus_host about                      DVP_About: the window, its class,
//                                        caption and size; a second call; Escape
//                                        closes it; DVP_Uninit closes another
//   opus_host configure [SECONDS]        DVP_Configure the same way, with a
//                                        notify window of the host's; SECONDS
//                                        keeps the first window open that long
// With TW_HOST_PROFILE naming a folder, the plug-in sees APPDATA at
// FOLDER\Roaming and LOCALAPPDATA at FOLDER\Local (its settings and log).
// Every mode ends with DVP_Uninit and FreeLibrary and reports on stderr
// whether the library left the process ("unloaded: yes") and whether every
// thread started since loading it has ended ("threads left: none").
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bitmap_pixels_win.h"
#include "host_profile_win.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"

namespace {

constexpr UINT kHostLoadMessage = 0x8F02;  // a UTF-16 path in lParam

using InitFn = BOOL(WINAPI*)();
using UninitFn = void(WINAPI*)();
using IdentifyFn = BOOL(WINAPI*)(void*);
using IdentifyFileFn = BOOL(WINAPI*)(HWND, LPWSTR, void*, HANDLE);
using LoadBitmapFn = HBITMAP(WINAPI*)(HWND, LPWSTR, HANDLE, LPSIZE, HANDLE);
using CreateViewerFn = HWND(WINAPI*)(HWND, LPRECT, DWORD);
using AboutFn = HWND(WINAPI*)(HWND);
using ConfigureFn = HWND(WINAPI*)(HWND, HWND, DWORD);

struct Plugin {
    HMODULE module = nullptr;
    InitFn init = nullptr;
    UninitFn uninit = nullptr;
    IdentifyFn identify = nullptr;
    IdentifyFileFn identify_file = nullptr;
    LoadBitmapFn load_bitmap = nullptr;
    CreateViewerFn create_viewer = nullptr;
    AboutFn about = nullptr;
    ConfigureFn configure = nullptr;
};

template <typename T>
T entry(HMODULE module, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring own_folder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, n);
    const size_t cut = text.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring(L".") : text.substr(0, cut);
}

bool load(Plugin& p) {
    const std::wstring folder = own_folder();
    for (const std::wstring& candidate : {folder + L"\\tarnwick.dll", folder + L"\\..\\dopus\\tarnwick.dll"}) {
        p.module = LoadLibraryW(candidate.c_str());
        if (p.module) break;
    }
    if (!p.module) {
        std::fprintf(stderr, "opus_host: tarnwick.dll was not loaded (error %lu)\n", GetLastError());
        return false;
    }
    p.init = entry<InitFn>(p.module, "DVP_Init");
    p.uninit = entry<UninitFn>(p.module, "DVP_Uninit");
    p.identify = entry<IdentifyFn>(p.module, "DVP_IdentifyW");
    p.identify_file = entry<IdentifyFileFn>(p.module, "DVP_IdentifyFileW");
    p.load_bitmap = entry<LoadBitmapFn>(p.module, "DVP_LoadBitmapW");
    p.create_viewer = entry<CreateViewerFn>(p.module, "DVP_CreateViewer");
    p.about = entry<AboutFn>(p.module, "DVP_About");
    p.configure = entry<ConfigureFn>(p.module, "DVP_Configure");
    if (!p.init || !p.uninit || !p.identify || !p.identify_file || !p.load_bitmap || !p.create_viewer ||
        !p.about || !p.configure) {
        std::fputs("opus_host: an export is missing\n", stderr);
        return false;
    }
    if (!p.init()) {
        std::fputs("opus_host: DVP_Init returned FALSE\n", stderr);
        return false;
    }
    return true;
}

int thread_count() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

int threads_before_load = 0;

// DVP_Uninit, FreeLibrary, and whether the library left the process.
int unload(Plugin& p, int rc) {
    p.uninit();
    wchar_t name[MAX_PATH];
    const DWORD n = GetModuleFileNameW(p.module, name, MAX_PATH);
    FreeLibrary(p.module);
    const std::wstring path(name, n);
    // Detached work holds its own load count and gives it back as its thread
    // ends: the library leaves once the last of them is done.
    bool gone = false, threads_done = false;
    for (int i = 0; i < 200 && !(gone && threads_done); ++i) {
        if (i > 0) Sleep(50);
        gone = GetModuleHandleW(path.c_str()) == nullptr;
        threads_done = thread_count() <= threads_before_load;
    }
    std::fprintf(stderr, "unloaded: %s\nthreads left: %s (%d before loading, %d after unloading)\n",
                 gone ? "yes" : "no", threads_done ? "none" : "some", threads_before_load, thread_count());
    return rc;
}

int info(Plugin& p) {
    std::vector<uint8_t> record(256, 0);
    wchar_t extensions[1024] = {}, name[128] = {}, description[128] = {}, copyright[128] = {}, web[128] = {};
    auto put = [&](size_t at, auto value) { std::memcpy(record.data() + at, &value, sizeof(value)); };
    put(0, uint32_t(record.size()));
    put(16, static_cast<wchar_t*>(extensions));
    put(24, static_cast<wchar_t*>(name));
    put(32, static_cast<wchar_t*>(description));
    put(40, static_cast<wchar_t*>(copyright));
    put(48, static_cast<wchar_t*>(web));
    put(56, uint32_t(1024));
    put(60, uint32_t(128));
    put(64, uint32_t(128));
    put(68, uint32_t(128));
    put(72, uint32_t(128));
    if (!p.identify(record.data())) return 1;
    uint32_t flags, high, low;
    std::memcpy(&flags, &record[4], 4);
    std::memcpy(&high, &record[8], 4);
    std::memcpy(&low, &record[12], 4);
    std::printf("flags 0x%X version %u.%u.%u.%u\n", flags, high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
    std::printf("name %s\ndescription %s\nextensions %s\n", tarnwick::narrow(name).c_str(),
                tarnwick::narrow(description).c_str(), tarnwick::narrow(extensions).c_str());
    // A record that is too small is refused.
    put(0, uint32_t(131));
    std::printf("small record %s\n", p.identify(record.data()) ? "taken" : "refused");
    return 0;
}

int identify(Plugin& p, int argc, wchar_t** argv) {
    for (int i = 2; i < argc; ++i) {
        std::vector<uint8_t> record(64, 0);
        wchar_t text[256] = {};
        wchar_t* pointer = text;
        const uint32_t capacity = 256;
        std::memcpy(&record[24], &pointer, sizeof(pointer));
        std::memcpy(&record[32], &capacity, 4);
        const BOOL taken = p.identify_file(nullptr, argv[i], record.data(), nullptr);
        uint32_t flags, width, height;
        uint16_t type;
        std::memcpy(&flags, &record[4], 4);
        std::memcpy(&type, &record[8], 2);
        std::memcpy(&width, &record[12], 4);
        std::memcpy(&height, &record[16], 4);
        std::printf("%s\t%u\t%u\t%ux%u\t%s\n", taken ? "taken" : "refused", flags, type, width, height,
                    tarnwick::narrow(text).c_str());
    }
    std::fflush(stdout);
    return 0;
}

int bitmap(Plugin& p, const wchar_t* file, int size, const wchar_t* out) {
    SIZE desired{size, size};
    std::wstring path(file);
    HBITMAP bitmap = p.load_bitmap(nullptr, path.data(), nullptr, size > 0 ? &desired : nullptr, nullptr);
    if (!bitmap) {
        std::fputs("opus_host: DVP_LoadBitmapW returned no bitmap\n", stderr);
        return 1;
    }
    DIBSECTION section{};
    if (GetObjectW(bitmap, sizeof(section), &section) != sizeof(section) || section.dsBm.bmBitsPixel != 32 ||
        !section.dsBm.bmBits) {
        std::fputs("opus_host: the bitmap is not a 32-bit DIB section\n", stderr);
        DeleteObject(bitmap);
        return 1;
    }
    const int width = section.dsBm.bmWidth, height = section.dsBm.bmHeight;
    const std::vector<uint8_t> pixels = tw_test::bitmap_pixels(bitmap, width, height);
    if (pixels.empty()) {
        std::fputs("opus_host: the bitmap's pixels could not be read\n", stderr);
        DeleteObject(bitmap);
        return 1;
    }
    const std::vector<uint8_t> png = tarnwick::encode_png(pixels, width, height, tarnwick::png_alpha_straight);
    DeleteObject(bitmap);
    FILE* f = _wfopen(out, L"wb");
    if (!f || std::fwrite(png.data(), 1, png.size(), f) != png.size()) {
        if (f) std::fclose(f);
        std::fputs("opus_host: the PNG was not written\n", stderr);
        return 1;
    }
    std::fclose(f);
    std::printf("bitmap %dx%d\n", width, height);
    return 0;
}

LRESULT CALLBACK frame_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    if (message == WM_SIZE) {
        if (HWND child = GetWindow(window, GW_CHILD)) MoveWindow(child, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool parse_pair(const wchar_t* text, wchar_t mark, long low, int& first, int& second) {
    wchar_t* end = nullptr;
    const long a = std::wcstol(text, &end, 10);
    if (!end || *end != mark) return false;
    const long b = std::wcstol(end + 1, &end, 10);
    if (!end || *end != 0 || a < low || b < low || a > 8192 || b > 8192) return false;
    first = int(a);
    second = int(b);
    return true;
}

int viewer(Plugin& p, int argc, wchar_t** argv) {
    int width = 800, height = 600, x = 0, y = 0, seconds = 30;
    int i = 3;
    if (i < argc && argv[i][0] != L'-') seconds = std::max(1, _wtoi(argv[i++]));
    for (; i + 1 < argc; i += 2) {
        if (std::wcscmp(argv[i], L"--size") == 0 && parse_pair(argv[i + 1], L'x', 16, width, height)) continue;
        if (std::wcscmp(argv[i], L"--at") == 0 && parse_pair(argv[i + 1], L',', 0, x, y)) continue;
        if (std::wcscmp(argv[i], L"--seconds") == 0) {
            seconds = std::max(1, _wtoi(argv[i + 1]));
            continue;
        }
        std::fwprintf(stderr, L"opus_host: bad option %ls\n", argv[i]);
        return 2;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &frame_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = L"TarnwickOpusHostLister";
    if (!RegisterClassExW(&wc)) return 1;
    HWND frame = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"opus_host", WS_POPUP | WS_CLIPCHILDREN, x, y,
                                 width, height, nullptr, nullptr, instance, nullptr);
    if (!frame) return 1;
    RECT pane{0, 0, width, height};
    HWND view = p.create_viewer(frame, &pane, 4);
    if (!view) {
        std::fputs("opus_host: DVP_CreateViewer returned no window\n", stderr);
        DestroyWindow(frame);
        return 1;
    }
    ShowWindow(frame, SW_SHOW);
    UpdateWindow(frame);
    const std::wstring path = argv[2];
    SendMessageW(view, kHostLoadMessage, 0, reinterpret_cast<LPARAM>(path.c_str()));
    SetTimer(frame, 1, UINT(seconds) * 1000, nullptr);
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == frame) {
            DestroyWindow(frame);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// Runs the thread's messages for about `ms` milliseconds.
void pump(DWORD ms) {
    const DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < ms) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

// One line a fact of a plug-in window: "window CLASS|CAPTION|visible|WxH".
void describe_window(const char* what, HWND window) {
    wchar_t class_name[128] = {}, caption[128] = {};
    GetClassNameW(window, class_name, 128);
    GetWindowTextW(window, caption, 128);
    RECT client{};
    GetClientRect(window, &client);
    std::printf("%s %s|%s|%s|%ldx%ld\n", what, tarnwick::utf16_to_utf8(reinterpret_cast<const char16_t*>(class_name)).c_str(),
                tarnwick::utf16_to_utf8(reinterpret_cast<const char16_t*>(caption)).c_str(),
                IsWindowVisible(window) ? "visible" : "hidden", client.right - client.left,
                client.bottom - client.top);
}

// A plug-in window opened twice (one window); Escape closes it; opened again,
// DVP_Uninit (in unload) closes it. `open` makes the plug-in's call; the first
// window stays open `seconds` (half a second for 0) while its jobs post back.
template <typename Open>
int card_window(Plugin& p, const char* what, Open open, DWORD seconds) {
    HWND window = open();
    if (!window || !IsWindow(window)) {
        std::printf("%s: no window\n", what);
        return 1;
    }
    describe_window(what, window);
    pump(seconds > 0 ? seconds * 1000 : 500);
    HWND again = open();
    std::printf("second call: %s\n", again == window ? "same window" : "another window");
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    pump(300);
    std::printf("after escape: %s\n", IsWindow(window) ? "open" : "closed");
    HWND reopened = open();
    std::printf("reopened: %s\n", reopened && IsWindow(reopened) ? "open" : "none");
    pump(300);
    p.uninit();
    std::printf("after uninit: %s\n", reopened && IsWindow(reopened) ? "open" : "closed");
    return 0;
}

int about(Plugin& p) {
    return card_window(p, "about", [&p] { return p.about(nullptr); }, 0);
}

// DVP_Configure, each call with a notify window of the host's.
int configure(Plugin& p, DWORD seconds) {
    HWND notify = CreateWindowExW(0, L"STATIC", L"notify", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    DWORD data = 7;
    const int rc = card_window(p, "configure", [&] { return p.configure(nullptr, notify, data++); }, seconds);
    if (notify) DestroyWindow(notify);
    return rc;
}

int run(int argc, wchar_t** argv) {
    tw_test::use_host_profile();
    if (argc < 2) {
        std::fputs("usage: opus_host info | identify FILE... | bitmap FILE SIZE OUT.png | viewer FILE [SECONDS] | about | configure [SECONDS]\n",
                   stderr);
        return 2;
    }
    threads_before_load = thread_count();
    Plugin p;
    if (!load(p)) return 1;
    const std::wstring mode = argv[1];
    if (mode == L"info") return unload(p, info(p));
    if (mode == L"identify") return unload(p, identify(p, argc, argv));
    if (mode == L"bitmap" && argc == 5) return unload(p, bitmap(p, argv[2], _wtoi(argv[3]), argv[4]));
    if (mode == L"viewer" && argc >= 3) return unload(p, viewer(p, argc, argv));
    if (mode == L"about") return unload(p, about(p));
    if (mode == L"configure") return unload(p, configure(p, argc >= 3 ? DWORD(_wtoi(argv[2])) : 0));
    std::fputs("opus_host: unknown mode\n", stderr);
    return unload(p, 2);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    return run(argc, argv);
}
