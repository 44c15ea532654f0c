// shell_host: makes the calls Explorer makes of a thumbnail handler, for
// the tests of tarnwick_shell.dll under wine.
//
//   shell_host register DLL     DllRegisterServer; the two class keys are
//                               mirrored under HKLM, where wine's COM looks
//   shell_host unregister DLL   DllUnregisterServer; the mirror goes
//   shell_host thumb FILE SIZE OUT.png [--item]
//                               CoCreateInstance of the thumbnail class,
//                               IInitializeWithFile (or IInitializeWithItem
//                               of SHCreateItemFromParsingName), GetThumbnail;
//                               the bitmap with its alpha as a PNG, and a
//                               line "alpha N WxH"; exit 3 with "hr 0x..."
//                               when GetThumbnail fails; with TW_HOST_PROFILE
//                               naming a folder, APPDATA is FOLDER\Roaming and
//                               LOCALAPPDATA FOLDER\Local (settings and log)
//   shell_host thumbs SIZE FOLDER FILE...
//                               the thumbnails of the files in this one
//                               process, as Explorer asks for a folder's (a
//                               provider each, by path): FOLDER\N.png for
//                               the Nth file, a line "N FILE: alpha 2 WxH,
//                               M ms" (or "hr 0x..., M ms") each, then
//                               "total M ms"; exit 3 when one failed
//   shell_host factory DLL      the class factory's answers and
//                               DllCanUnloadNow around LockServer
//   shell_host crash DLL inside|outside|abort-inside|abort-outside FOLDER
//                               with LOCALAPPDATA at FOLDER, dumps wanted and
//                               a filter and an abort handler of its own
//                               installed first ("previous filter 0x..." or
//                               "previous abort handler" when one runs; exit
//                               3): makes a thumbnail provider, which arms
//                               crash capture, then faults or calls abort() in
//                               a callback of the library's (inside) or, after
//                               releasing everything and FreeLibrary, in its
//                               own code (outside); prints "pinned" when the
//                               library stayed loaded
//   shell_host probe DLL FILE FOLDER on|off
//                               with LOCALAPPDATA at FOLDER, the probe switch
//                               on (or absent) and a small picture on the
//                               clipboard: two thumbnail requests for FILE in
//                               this process; prints "clipboard picture kept"
//                               when the picture is still there afterwards
//                               (the tests' registry lock is held throughout)
//   shell_host preview FILE [--size WxH] [--at X,Y] [--seconds N]
//                      [--then FILE2 SECONDS2] [--stream] [--card]
//                      [--abort FOLDER]
//                               the library beside this program's folder
//                               (..\tarnwick_shell.dll): a preview handler of
//                               the preview class, initialised with FILE (by
//                               its path, or with --stream as a stream, the
//                               PreviewRefuseStream switch at 0 meanwhile),
//                               sited (a frame of this program's), parented
//                               to a top-level window at X,Y of WxH and shown
//                               for N seconds (with --card, the PreviewProbe
//                               switch at 1: the measurement card instead of
//                               the viewer; with --abort, the PreviewAbort
//                               switch at 1 for a child of this program that
//                               previews FILE with LOCALAPPDATA at FOLDER:
//                               "child exit N", "switch left" when the switch
//                               outlived it); with --then, Unload and FILE2
//                               in the same handler for SECONDS2 more. Prints
//                               "shown FILE", "spill files N" (the files in
//                               LocalLow\Tarnwick\preview) after each
//                               DoPreview and after the last Unload
//   shell_host preview-calls FILE
//                               the order of the host's calls: DoPreview
//                               before SetWindow, a second Initialize, the
//                               declined stream interface, a destroyed
//                               parent refused twice, then a live one, Unload
//                               destroying the pane, destroyed parents
//                               rescued through the site (its own window, the
//                               top-level browser's) or refused when the site
//                               has none, DllCanUnloadNow ("ok" or "FAILED"
//                               lines)
//   shell_host hold-registry    holds the tests' registry lock until its
//                               standard input ends (prints "held")
#include <windows.h>
#include <knownfolders.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bitmap_pixels_win.h"
#include "host_profile_win.h"
#include "tarnwick/base/png_writer.h"

namespace {

constexpr CLSID kThumbnail = {0xA9DC795B, 0xB0BB, 0x4F07, {0xA9, 0x3E, 0x73, 0x17, 0x13, 0xC1, 0xEE, 0x53}};
constexpr CLSID kPreview = {0x68B8C0AA, 0x2796, 0x4C1C, {0xA4, 0xA4, 0x4A, 0xD8, 0x62, 0x49, 0xA4, 0x0A}};
constexpr const wchar_t* kClassKeys[] = {L"Software\\Classes\\CLSID\\{A9DC795B-B0BB-4F07-A93E-731713C1EE53}",
                                         L"Software\\Classes\\CLSID\\{68B8C0AA-2796-4C1C-A4A4-4AD86249A40A}"};

using Entry = HRESULT(STDAPICALLTYPE*)();
using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

HMODULE load(const wchar_t* dll) {
    HMODULE module = LoadLibraryW(dll);
    if (!module) std::fprintf(stderr, "cannot load the library: error %lu\n", GetLastError());
    return module;
}

int call_entry(const wchar_t* dll, const char* name) {
    HMODULE module = load(dll);
    if (!module) return 1;
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!entry) {
        std::fprintf(stderr, "%s is not exported\n", name);
        return 1;
    }
    const HRESULT hr = entry();
    std::printf("%s hr 0x%08lX\n", name, static_cast<unsigned long>(hr));
    return hr == S_OK ? 0 : 1;
}

// Wine's COM does not find classes under HKCU\Software\Classes: a copy of
// the two class keys under HKLM stands in for the merged view.
void mirror_classes(bool present) {
    for (const wchar_t* key : kClassKeys) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
        if (!present) continue;
        HKEY from = nullptr, to = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &from) == ERROR_SUCCESS &&
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &to, nullptr) ==
                ERROR_SUCCESS)
            RegCopyTreeW(from, nullptr, to);
        if (from) RegCloseKey(from);
        if (to) RegCloseKey(to);
    }
}

// The bitmap's B,G,R,A bytes, rows top first.
bool bitmap_pixels(HBITMAP bitmap, std::vector<uint8_t>& pixels, int& width, int& height) {
    BITMAP info = {};
    if (!GetObjectW(bitmap, sizeof(info), &info) || info.bmBitsPixel != 32) return false;
    width = info.bmWidth;
    height = info.bmHeight;
    pixels = tw_test::bitmap_pixels(bitmap, width, height);
    return !pixels.empty();
}

// One thumbnail as Explorer asks for it: a provider of its own, initialised
// with the file, GetThumbnail, the picture written to OUT. `result` is
// "alpha N WxH", or "hr 0x..." with 3 returned when GetThumbnail fails.
int thumb(const wchar_t* file, UINT size, const wchar_t* out, bool by_item, std::string& result) {
    IThumbnailProvider* provider = nullptr;
    HRESULT hr = CoCreateInstance(kThumbnail, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IThumbnailProvider),
                                  reinterpret_cast<void**>(&provider));
    if (FAILED(hr)) {
        std::fprintf(stderr, "CoCreateInstance hr 0x%08lX\n", static_cast<unsigned long>(hr));
        return 1;
    }
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(file, MAX_PATH, full, nullptr);
    if (by_item) {
        IShellItem* item = nullptr;
        IInitializeWithItem* init = nullptr;
        hr = SHCreateItemFromParsingName(full, nullptr, __uuidof(IShellItem), reinterpret_cast<void**>(&item));
        if (SUCCEEDED(hr)) hr = provider->QueryInterface(__uuidof(IInitializeWithItem), reinterpret_cast<void**>(&init));
        if (SUCCEEDED(hr)) hr = init->Initialize(item, STGM_READ);
        if (init) init->Release();
        if (item) item->Release();
    } else {
        IInitializeWithFile* init = nullptr;
        hr = provider->QueryInterface(__uuidof(IInitializeWithFile), reinterpret_cast<void**>(&init));
        if (SUCCEEDED(hr)) hr = init->Initialize(full, STGM_READ);
        if (init) init->Release();
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "Initialize hr 0x%08lX\n", static_cast<unsigned long>(hr));
        provider->Release();
        return 1;
    }
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    hr = provider->GetThumbnail(size, &bitmap, &alpha);
    provider->Release();
    if (FAILED(hr) || !bitmap) {
        char text[32];
        std::snprintf(text, sizeof(text), "hr 0x%08lX", static_cast<unsigned long>(hr));
        result = text;
        return 3;
    }
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    const bool read = bitmap_pixels(bitmap, pixels, width, height);
    DeleteObject(bitmap);
    if (!read) {
        std::fprintf(stderr, "the bitmap is not a 32-bit picture\n");
        return 1;
    }
    // A WTSAT_ARGB bitmap holds premultiplied colour.
    const std::vector<uint8_t> png = tarnwick::encode_png(
        pixels, width, height, alpha == WTSAT_ARGB ? tarnwick::png_alpha_premultiplied : tarnwick::png_alpha_straight);
    FILE* f = _wfopen(out, L"wb");
    if (!f || png.empty() || std::fwrite(png.data(), 1, png.size(), f) != png.size()) {
        if (f) std::fclose(f);
        std::fprintf(stderr, "cannot write the picture\n");
        return 1;
    }
    std::fclose(f);
    char text[64];
    std::snprintf(text, sizeof(text), "alpha %d %dx%d", int(alpha), width, height);
    result = text;
    return 0;
}

double now_ms() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return double(count.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// The thumbnails of several files in this one process, one after another,
// as Explorer asks for a folder's: FOLDER\N.png for the Nth file (from 1),
// a line "N FILE: alpha ..., M ms" each (the picture's writing included)
// and "total M ms". Returns 1 when a file met an error, else 3 when a
// GetThumbnail failed.
int thumbs(UINT size, const std::wstring& folder, const std::vector<std::wstring>& files) {
    int rc = 0;
    const double start = now_ms();
    for (size_t n = 0; n < files.size(); ++n) {
        const std::wstring out = folder + L"\\" + std::to_wstring(n + 1) + L".png";
        std::string result;
        const double t0 = now_ms();
        const int one = thumb(files[n].c_str(), size, out.c_str(), false, result);
        std::printf("%zu %ls: %s, %.0f ms\n", n + 1, files[n].c_str(), result.empty() ? "failed" : result.c_str(),
                    now_ms() - t0);
        std::fflush(stdout);
        if (one != 0 && rc != 1) rc = one;
    }
    std::printf("total %.0f ms\n", now_ms() - start);
    return rc;
}

int failures = 0;
void expect(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

LONG WINAPI previous_filter(EXCEPTION_POINTERS* pointers) {
    std::printf("previous filter 0x%08lX\n", pointers && pointers->ExceptionRecord
                                                 ? static_cast<unsigned long>(pointers->ExceptionRecord->ExceptionCode)
                                                 : 0ul);
    std::fflush(stdout);
    ExitProcess(3);
}

void previous_abort_handler(int) {
    std::printf("previous abort handler\n");
    std::fflush(stdout);
}

// An item whose display name is read through a null pointer (or, with
// `aborts`, that calls abort()): the death happens in this program, called
// from the library's Initialize.
class FaultingItem final : public IShellItem {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == __uuidof(IShellItem)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
    explicit FaultingItem(bool aborts) : aborts_(aborts) {}
    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN, LPWSTR* name) override {
        if (aborts_) std::abort();
        *name = *nowhere_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }

private:
    bool aborts_;
    LPWSTR* volatile nowhere_ = nullptr;
};

int crash(const wchar_t* dll, const std::wstring& how, const wchar_t* folder) {
    const bool inside = how == L"inside" || how == L"abort-inside";
    const bool aborts = how == L"abort-inside" || how == L"abort-outside";
    SetEnvironmentVariableW(L"LOCALAPPDATA", folder);
    SetEnvironmentVariableW(L"TARNWICK_CRASH_DUMP", L"1");
    SetUnhandledExceptionFilter(previous_filter);
    std::signal(SIGABRT, previous_abort_handler);
    HMODULE module = load(dll);
    if (!module) return 1;
    auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    IClassFactory* classes = nullptr;
    IThumbnailProvider* provider = nullptr;
    if (!get || FAILED(get(kThumbnail, IID_IClassFactory, reinterpret_cast<void**>(&classes))) ||
        FAILED(classes->CreateInstance(nullptr, __uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider))))
        return 1;
    if (inside) {
        IInitializeWithItem* init = nullptr;
        if (FAILED(provider->QueryInterface(__uuidof(IInitializeWithItem), reinterpret_cast<void**>(&init))))
            return 1;
        FaultingItem item(aborts);
        init->Initialize(&item, STGM_READ);
        std::printf("survived the fault\n");
        return 1;
    }
    provider->Release();
    classes->Release();
    FreeLibrary(module);
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(dll, MAX_PATH, full, nullptr);
    if (GetModuleHandleW(full)) std::printf("pinned\n");
    std::fflush(stdout);
    if (aborts) std::abort();
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    std::printf("survived the fault\n");
    return 1;
}

int factory(const wchar_t* dll) {
    HMODULE module = load(dll);
    if (!module) return 1;
    auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    auto can_unload = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    if (!get || !can_unload) return 1;
    void* out = reinterpret_cast<void*>(1);
    expect(get(kThumbnail, IID_IDispatch, &out) == E_NOINTERFACE && out == nullptr,
           "DllGetClassObject asked for another interface gives E_NOINTERFACE");
    expect(get(IID_IUnknown, IID_IClassFactory, &out) == CLASS_E_CLASSNOTAVAILABLE, "an unknown class");
    expect(get(kThumbnail, IID_IClassFactory, nullptr) == E_POINTER, "a null output");
    IClassFactory* classes = nullptr;
    expect(get(kThumbnail, IID_IClassFactory, reinterpret_cast<void**>(&classes)) == S_OK && classes,
           "the thumbnail class's factory");
    if (!classes) return 1;
    expect(can_unload() == S_OK, "DllCanUnloadNow with a factory and no object");
    classes->LockServer(TRUE);
    expect(can_unload() == S_FALSE, "DllCanUnloadNow after LockServer(TRUE)");
    classes->LockServer(FALSE);
    expect(can_unload() == S_OK, "DllCanUnloadNow after LockServer(FALSE)");
    IUnknown* object = nullptr;
    expect(classes->CreateInstance(reinterpret_cast<IUnknown*>(classes), IID_IUnknown,
                                   reinterpret_cast<void**>(&object)) == CLASS_E_NOAGGREGATION &&
               object == nullptr,
           "aggregation is refused");
    expect(classes->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)) == E_NOINTERFACE &&
               can_unload() == S_OK,
           "an unsupported interface leaves no object");
    IThumbnailProvider* provider = nullptr;
    expect(classes->CreateInstance(nullptr, __uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider)) ==
                   S_OK &&
               provider,
           "a thumbnail provider");
    expect(can_unload() == S_FALSE, "DllCanUnloadNow with a live provider");
    if (provider) {
        IInitializeWithStream* by_stream = nullptr;
        expect(provider->QueryInterface(__uuidof(IInitializeWithStream), reinterpret_cast<void**>(&by_stream)) ==
                   E_NOINTERFACE,
               "IInitializeWithStream is declined");
        HBITMAP bitmap = nullptr;
        WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
        expect(provider->GetThumbnail(64, &bitmap, &alpha) == E_UNEXPECTED, "GetThumbnail before Initialize");
        IInitializeWithFile* by_file = nullptr;
        provider->QueryInterface(__uuidof(IInitializeWithFile), reinterpret_cast<void**>(&by_file));
        if (by_file) {
            expect(by_file->Initialize(nullptr, 0) == E_INVALIDARG, "a null path");
            expect(by_file->Initialize(L"C:\\a.png", 0) == S_OK, "a path");
            expect(by_file->Initialize(L"C:\\b.png", 0) == HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED),
                   "a second Initialize");
            by_file->Release();
        }
        provider->Release();
    }
    expect(can_unload() == S_OK, "DllCanUnloadNow once the provider is gone");
    classes->Release();
    return failures == 0 ? 0 : 1;
}

// A 2x2 device-independent picture, as an image program copies one.
std::vector<uint8_t> clipboard_picture() {
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = 2;
    header.biHeight = 2;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    std::vector<uint8_t> bytes(sizeof header + 16);
    std::memcpy(bytes.data(), &header, sizeof header);
    const uint8_t pixels[16] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    std::memcpy(bytes.data() + sizeof header, pixels, sizeof pixels);
    return bytes;
}

bool put_on_clipboard(const std::vector<uint8_t>& picture) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, picture.size());
    bool set = false;
    if (block) {
        std::memcpy(GlobalLock(block), picture.data(), picture.size());
        GlobalUnlock(block);
        set = SetClipboardData(CF_DIB, block) != nullptr;
        if (!set) GlobalFree(block);
    }
    CloseClipboard();
    return set;
}

bool clipboard_holds(const std::vector<uint8_t>& picture) {
    if (!OpenClipboard(nullptr)) return false;
    bool same = false;
    if (HANDLE block = GetClipboardData(CF_DIB)) {
        const void* bytes = GlobalLock(block);
        same = bytes && GlobalSize(block) >= picture.size() && std::memcmp(bytes, picture.data(), picture.size()) == 0;
        GlobalUnlock(block);
    }
    CloseClipboard();
    return same;
}

int probe(const wchar_t* dll, const wchar_t* file, const wchar_t* folder, bool on) {
    HANDLE lock = CreateMutexW(nullptr, FALSE, L"Local\\tarnwick-tests-user-registry");
    if (!lock || WaitForSingleObject(lock, 600000) == WAIT_TIMEOUT) return 1;
    SetEnvironmentVariableW(L"LOCALAPPDATA", folder);
    const wchar_t* key = kClassKeys[0];
    HKEY opened = nullptr;
    const bool existed = RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) == ERROR_SUCCESS;
    if (opened) RegCloseKey(opened);
    const DWORD one = 1;
    if (on) RegSetKeyValueW(HKEY_CURRENT_USER, key, L"SurrogateProbe", REG_DWORD, &one, sizeof one);
    const std::vector<uint8_t> picture = clipboard_picture();
    const bool placed = put_on_clipboard(picture);
    int rc = 0;
    HMODULE module = load(dll);
    auto get = module ? reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")))
                      : nullptr;
    IClassFactory* classes = nullptr;
    if (!get || FAILED(get(kThumbnail, IID_IClassFactory, reinterpret_cast<void**>(&classes)))) rc = 1;
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(file, MAX_PATH, full, nullptr);
    for (int request = 0; request < 2 && rc == 0; ++request) {
        IThumbnailProvider* provider = nullptr;
        IInitializeWithFile* init = nullptr;
        if (FAILED(classes->CreateInstance(nullptr, __uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider))) ||
            FAILED(provider->QueryInterface(__uuidof(IInitializeWithFile), reinterpret_cast<void**>(&init))) ||
            FAILED(init->Initialize(full, STGM_READ))) {
            rc = 1;
        } else {
            HBITMAP bitmap = nullptr;
            WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
            const HRESULT hr = provider->GetThumbnail(64, &bitmap, &alpha);
            std::printf("thumbnail %d hr 0x%08lX\n", request + 1, static_cast<unsigned long>(hr));
            if (bitmap) DeleteObject(bitmap);
        }
        if (init) init->Release();
        if (provider) provider->Release();
    }
    if (classes) classes->Release();
    if (placed && clipboard_holds(picture)) std::printf("clipboard picture kept\n");
    HKEY switches = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &switches) == ERROR_SUCCESS) {
        RegDeleteValueW(switches, L"SurrogateProbe");
        RegCloseKey(switches);
    }
    if (!existed) RegDeleteTreeW(HKEY_CURRENT_USER, key);
    ReleaseMutex(lock);
    return rc;
}

// The library beside this program's folder.
std::wstring shell_library() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    path.resize(path.find_last_of(L'\\'));
    path.resize(path.find_last_of(L'\\'));
    return path + L"\\tarnwick_shell.dll";
}

// The preview host's frame as the site: it answers IPreviewHandlerFrame only.
class TestFrame final : public IPreviewHandlerFrame {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IPreviewHandlerFrame) {
            *out = static_cast<IPreviewHandlerFrame*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(PREVIEWHANDLERFRAMEINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }
};

LRESULT CALLBACK preview_frame_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND make_frame_window(int x, int y, int width, int height) {
    WNDCLASSEXW type = {};
    type.cbSize = sizeof type;
    type.lpfnWndProc = preview_frame_proc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = L"TarnwickShellHostFrame";
    RegisterClassExW(&type);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, type.lpszClassName, L"shell_host", WS_POPUP | WS_CLIPCHILDREN, x, y,
                                  width, height, nullptr, nullptr, type.hInstance, nullptr);
    if (window) ShowWindow(window, SW_SHOW);
    return window;
}

void pump_for(DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (GetTickCount64() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

IPreviewHandler* new_preview(HMODULE module) {
    auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    IClassFactory* classes = nullptr;
    IPreviewHandler* handler = nullptr;
    if (get && SUCCEEDED(get(kPreview, IID_IClassFactory, reinterpret_cast<void**>(&classes)))) {
        classes->CreateInstance(nullptr, IID_IPreviewHandler, reinterpret_cast<void**>(&handler));
        classes->Release();
    }
    return handler;
}

int spill_files() {
    PWSTR low = nullptr;
    int count = 0;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &low))) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((std::wstring(low) + L"\\Tarnwick\\preview\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
    }
    CoTaskMemFree(low);
    return count;
}

// Initialises the handler with the file by its path or as a stream.
HRESULT initialise(IPreviewHandler* handler, const std::wstring& file, bool as_stream) {
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(file.c_str(), MAX_PATH, full, nullptr);
    HRESULT hr = E_FAIL;
    if (as_stream) {
        IInitializeWithStream* init = nullptr;
        IStream* stream = nullptr;
        hr = handler->QueryInterface(IID_IInitializeWithStream, reinterpret_cast<void**>(&init));
        if (SUCCEEDED(hr))
            hr = SHCreateStreamOnFileEx(full, STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr,
                                        &stream);
        if (SUCCEEDED(hr)) hr = init->Initialize(stream, STGM_READ);
        if (stream) stream->Release();
        if (init) init->Release();
    } else {
        IInitializeWithFile* init = nullptr;
        hr = handler->QueryInterface(IID_IInitializeWithFile, reinterpret_cast<void**>(&init));
        if (SUCCEEDED(hr)) hr = init->Initialize(full, STGM_READ);
        if (init) init->Release();
    }
    return hr;
}

// Sets (or, with `present` false, removes) a DWORD switch under the preview
// class key; the key is removed again when it was made here.
void preview_switch(const wchar_t* name, bool present, DWORD value, bool& made_key) {
    const wchar_t* key = kClassKeys[1];
    if (present) {
        HKEY opened = nullptr;
        made_key = RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS;
        if (opened) RegCloseKey(opened);
        RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &value, sizeof value);
        return;
    }
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
    if (made_key) RegDeleteTreeW(HKEY_CURRENT_USER, key);
}

// With the registry lock: the PreviewAbort switch at 1, a child of this
// program previewing FILE with LOCALAPPDATA at FOLDER, then the switch and
// a key made for it removed again. Prints "child exit N" and "switch left"
// when the switch outlived the child; the child's exit code.
int preview_abort(const wchar_t* file, const wchar_t* folder) {
    HANDLE lock = CreateMutexW(nullptr, FALSE, L"Local\\tarnwick-tests-user-registry");
    if (!lock || WaitForSingleObject(lock, 600000) == WAIT_TIMEOUT) return 1;
    bool made_key = false;
    preview_switch(L"PreviewAbort", true, 1, made_key);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" preview \"" + file + L"\" --seconds 1 --abort-child \"" +
                        folder + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    DWORD code = 1;
    if (CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        WaitForSingleObject(child.hProcess, 120000);
        GetExitCodeProcess(child.hProcess, &code);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    std::printf("child exit %lu\n", static_cast<unsigned long>(code));
    DWORD value = 0, bytes = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kClassKeys[1], L"PreviewAbort", RRF_RT_REG_DWORD, nullptr, &value, &bytes) ==
        ERROR_SUCCESS)
        std::printf("switch left\n");
    preview_switch(L"PreviewAbort", false, 0, made_key);
    ReleaseMutex(lock);
    return int(code);
}

int preview(int argc, wchar_t** argv) {
    int width = 480, height = 480, x = 0, y = 0, seconds = 30, then_seconds = 0;
    std::wstring then_file;
    bool as_stream = false, card = false;
    for (int i = 3; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--stream") {
            as_stream = true;
        } else if (option == L"--card") {
            card = true;
        } else if (option == L"--abort" && i + 1 < argc) {
            return preview_abort(argv[2], argv[i + 1]);
        } else if (option == L"--abort-child" && i + 1 < argc) {
            SetEnvironmentVariableW(L"LOCALAPPDATA", argv[++i]);
        } else if (option == L"--size" && i + 1 < argc) {
            std::swscanf(argv[++i], L"%dx%d", &width, &height);
        } else if (option == L"--at" && i + 1 < argc) {
            std::swscanf(argv[++i], L"%d,%d", &x, &y);
        } else if (option == L"--seconds" && i + 1 < argc) {
            seconds = std::max(1, _wtoi(argv[++i]));
        } else if (option == L"--then" && i + 2 < argc) {
            then_file = argv[++i];
            then_seconds = std::max(1, _wtoi(argv[++i]));
        } else {
            std::fwprintf(stderr, L"shell_host: bad option %ls\n", argv[i]);
            return 2;
        }
    }
    HANDLE lock = nullptr;
    bool made_key = false;
    const bool switched = as_stream || card;
    if (switched) {
        lock = CreateMutexW(nullptr, FALSE, L"Local\\tarnwick-tests-user-registry");
        if (!lock || WaitForSingleObject(lock, 600000) == WAIT_TIMEOUT) return 1;
        if (as_stream) preview_switch(L"PreviewRefuseStream", true, 0, made_key);
        bool made_too = false;
        if (card) preview_switch(L"PreviewProbe", true, 1, made_too);
        made_key = made_key || made_too;
    }
    int rc = 0;
    HMODULE module = load(shell_library().c_str());
    IPreviewHandler* handler = module ? new_preview(module) : nullptr;
    HWND frame = make_frame_window(x, y, width, height);
    if (!handler || !frame) rc = 1;
    TestFrame site;
    if (rc == 0) {
        IObjectWithSite* sited = nullptr;
        if (SUCCEEDED(handler->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&sited)))) {
            sited->SetSite(&site);
            sited->Release();
        }
        const RECT rect{0, 0, width, height};
        const std::wstring files[2] = {argv[2], then_file};
        const int shown_for[2] = {seconds, then_seconds};
        for (int n = 0; n < 2 && rc == 0 && !files[n].empty(); ++n) {
            if (n == 1) handler->Unload();
            HRESULT hr = initialise(handler, files[n], as_stream);
            if (SUCCEEDED(hr)) hr = handler->SetWindow(frame, &rect);
            if (SUCCEEDED(hr)) hr = handler->SetRect(&rect);
            if (SUCCEEDED(hr)) hr = handler->DoPreview();
            if (FAILED(hr)) {
                std::printf("preview of file %d hr 0x%08lX\n", n + 1, static_cast<unsigned long>(hr));
                rc = 3;
                break;
            }
            // The pane takes its file (a staged stream at a retry tick).
            pump_for(1500);
            std::printf("shown %ls\nspill files %d\n", files[n].c_str(), spill_files());
            std::fflush(stdout);
            pump_for(DWORD(shown_for[n]) * 1000);
        }
        handler->Unload();
        std::printf("unloaded\nspill files %d\n", spill_files());
        IObjectWithSite* sited2 = nullptr;
        if (SUCCEEDED(handler->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&sited2)))) {
            sited2->SetSite(nullptr);
            sited2->Release();
        }
    }
    if (handler) handler->Release();
    if (frame) DestroyWindow(frame);
    if (switched) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kClassKeys[1], L"PreviewRefuseStream");
        preview_switch(L"PreviewProbe", false, 0, made_key);
        ReleaseMutex(lock);
    }
    std::fflush(stdout);
    return rc;
}

// An answer that is only a window.
class WindowAnswer final : public IOleWindow {
public:
    explicit WindowAnswer(HWND window) : handle(window) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IOleWindow) {
            *out = static_cast<IOleWindow*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
        *out = handle;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    HWND handle;
};

// A site as a browser's preview host gives one: its own window (IOleWindow
// is answered only when `own` is set) and services, of which the top-level
// browser answers IOleWindow with `browser` when that is set. Counts the
// services asked for.
class RescueSite final : public IServiceProvider {
public:
    RescueSite(HWND own, HWND browser) : own_(own), browser_(browser) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IServiceProvider) {
            *out = static_cast<IServiceProvider*>(this);
            return S_OK;
        }
        if (iid == IID_IOleWindow && own_.handle) {
            *out = static_cast<IOleWindow*>(&own_);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID iid, void** out) override {
        ++queries;
        *out = nullptr;
        if (service == SID_STopLevelBrowser && iid == IID_IOleWindow && browser_.handle) {
            *out = static_cast<IOleWindow*>(&browser_);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    int queries = 0;

private:
    WindowAnswer own_, browser_;
};

// A new handler of the file, sited on `site` and given the destroyed parent:
// DoPreview's result in `hr`, and the parent its pane went into (null when
// none was made). The handler is unloaded and released again.
HWND preview_in_dead_parent(HMODULE module, const wchar_t* full, IUnknown* site, HWND dead, HRESULT& hr) {
    hr = E_UNEXPECTED;
    IPreviewHandler* handler = new_preview(module);
    if (!handler) return nullptr;
    IInitializeWithFile* init = nullptr;
    IObjectWithSite* sited = nullptr;
    handler->QueryInterface(IID_IInitializeWithFile, reinterpret_cast<void**>(&init));
    handler->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&sited));
    const RECT rect{0, 0, 320, 240};
    HWND parent = nullptr;
    if (init && sited && SUCCEEDED(init->Initialize(full, STGM_READ)) && SUCCEEDED(sited->SetSite(site)) &&
        SUCCEEDED(handler->SetWindow(dead, &rect))) {
        hr = handler->DoPreview();
        IOleWindow* ole = nullptr;
        HWND pane = nullptr;
        handler->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ole));
        if (ole && SUCCEEDED(ole->GetWindow(&pane)) && pane) parent = GetParent(pane);
        if (ole) ole->Release();
        pump_for(300);
        handler->Unload();
        sited->SetSite(nullptr);
    }
    if (sited) sited->Release();
    if (init) init->Release();
    handler->Release();
    return parent;
}

int preview_calls(const wchar_t* file) {
    HMODULE module = load(shell_library().c_str());
    if (!module) return 1;
    auto can_unload = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    IPreviewHandler* handler = new_preview(module);
    expect(handler != nullptr, "a preview handler of the preview class");
    if (!handler) return 1;
    expect(can_unload() == S_FALSE, "DllCanUnloadNow with a live preview handler");
    IInitializeWithStream* by_stream = nullptr;
    expect(handler->QueryInterface(IID_IInitializeWithStream, reinterpret_cast<void**>(&by_stream)) == E_NOINTERFACE,
           "IInitializeWithStream is declined without the switch");
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(file, MAX_PATH, full, nullptr);
    IInitializeWithFile* init = nullptr;
    handler->QueryInterface(IID_IInitializeWithFile, reinterpret_cast<void**>(&init));
    expect(init && init->Initialize(full, STGM_READ) == S_OK, "Initialize with the path");
    expect(init && init->Initialize(full, STGM_READ) == HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED),
           "a second Initialize");
    expect(handler->DoPreview() == E_UNEXPECTED, "DoPreview before SetWindow");
    HWND dead = make_frame_window(0, 0, 64, 64);
    DestroyWindow(dead);
    const RECT rect{0, 0, 320, 240};
    TestFrame site;
    IObjectWithSite* sited = nullptr;
    handler->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&sited));
    if (sited) sited->SetSite(&site);
    expect(handler->SetWindow(dead, &rect) == S_OK, "SetWindow accepts a destroyed parent without the switch");
    expect(handler->DoPreview() == E_FAIL, "a destroyed parent no rescue replaces is refused");
    expect(handler->DoPreview() == E_FAIL, "and refused again");
    HWND live = make_frame_window(0, 0, 320, 240);
    expect(handler->SetWindow(live, &rect) == S_OK, "SetWindow with a live parent");
    expect(handler->SetWindow(dead, &rect) == S_OK, "a dead window offered over a live parent is not taken");
    expect(handler->DoPreview() == S_OK, "DoPreview in the live parent");
    expect(handler->DoPreview() == S_OK, "a second DoPreview");
    IOleWindow* ole = nullptr;
    HWND pane = nullptr;
    handler->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ole));
    if (ole) ole->GetWindow(&pane);
    wchar_t name[64] = {};
    if (pane) GetClassNameW(pane, name, 64);
    expect(pane && GetParent(pane) == live && std::wcscmp(name, L"TarnwickViewerWindowClass") == 0,
           "the pane is a viewer window in the live parent");
    expect(GetWindow(live, GW_CHILD) == pane && !GetWindow(pane, GW_HWNDNEXT), "one pane only");
    pump_for(500);
    expect(handler->Unload() == S_OK && !IsWindow(pane), "Unload destroys the pane");
    HWND after = reinterpret_cast<HWND>(1);
    expect(ole && ole->GetWindow(&after) == E_FAIL && after == nullptr, "no pane after Unload");
    if (sited) {
        sited->SetSite(nullptr);
        IUnknown* got = reinterpret_cast<IUnknown*>(1);
        expect(sited->GetSite(IID_IUnknown, reinterpret_cast<void**>(&got)) == E_FAIL && got == nullptr,
               "GetSite after SetSite(null)");
        sited->Release();
    }
    if (ole) ole->Release();
    if (init) init->Release();
    handler->Release();

    // Destroyed parents, each in a handler of its own, rescued through the
    // site: its own window first, without asking for any service; else the
    // top-level browser's window; refused when the site has no live one.
    HWND own = make_frame_window(0, 0, 320, 240), browser = make_frame_window(0, 0, 320, 240);
    HRESULT hr = E_FAIL;
    RescueSite own_site(own, browser);
    expect(preview_in_dead_parent(module, full, &own_site, dead, hr) == own &&
               hr == S_OK && own_site.queries == 0,
           "a dead parent is rescued by the site's own window, no service asked");
    RescueSite browser_site(nullptr, browser);
    expect(preview_in_dead_parent(module, full, &browser_site, dead, hr) ==
                   browser &&
               hr == S_OK && browser_site.queries == 1,
           "a dead parent is rescued by the top-level browser's window");
    HWND gone = make_frame_window(0, 0, 64, 64);
    DestroyWindow(gone);
    RescueSite dead_site(nullptr, gone);
    expect(preview_in_dead_parent(module, full, &dead_site, dead, hr) == nullptr &&
               hr == E_FAIL && dead_site.queries == 4,
           "a site whose windows are all dead rescues nothing, every service asked");
    DestroyWindow(own);
    DestroyWindow(browser);

    expect(can_unload() == S_OK, "DllCanUnloadNow once the handler is gone");
    DestroyWindow(live);
    return failures == 0 ? 0 : 1;
}

int hold_registry() {
    HANDLE lock = CreateMutexW(nullptr, FALSE, L"Local\\tarnwick-tests-user-registry");
    if (!lock || WaitForSingleObject(lock, 600000) == WAIT_TIMEOUT) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[64];
    while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {
    }
    ReleaseMutex(lock);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring mode = argv[1];
    if (mode == L"hold-registry") return hold_registry();
    if (mode == L"register" && argc == 3) {
        const int rc = call_entry(argv[2], "DllRegisterServer");
        if (rc == 0) mirror_classes(true);
        return rc;
    }
    if (mode == L"unregister" && argc == 3) {
        mirror_classes(false);
        return call_entry(argv[2], "DllUnregisterServer");
    }
    if (mode == L"factory" && argc == 3) return factory(argv[2]);
    if ((mode == L"preview" && argc >= 3) || (mode == L"preview-calls" && argc == 3)) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        tw_test::use_host_profile();
        const int rc = mode == L"preview" ? preview(argc, argv) : preview_calls(argv[2]);
        CoUninitialize();
        return rc;
    }
    if (mode == L"probe" && argc == 6) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const int rc = probe(argv[2], argv[3], argv[4], std::wcscmp(argv[5], L"on") == 0);
        CoUninitialize();
        return rc;
    }
    if (mode == L"crash" && argc == 5) return crash(argv[2], argv[3], argv[4]);
    if (mode == L"thumb" && argc >= 5) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const bool by_item = argc >= 6 && std::wcscmp(argv[5], L"--item") == 0;
        tw_test::use_host_profile();
        std::string result;
        const int rc = thumb(argv[2], UINT(std::wcstoul(argv[3], nullptr, 10)), argv[4], by_item, result);
        if (!result.empty()) std::printf("%s\n", result.c_str());
        CoUninitialize();
        return rc;
    }
    if (mode == L"thumbs" && argc >= 5) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        tw_test::use_host_profile();
        const int rc = thumbs(UINT(std::wcstoul(argv[2], nullptr, 10)), argv[3],
                              std::vector<std::wstring>(argv + 4, argv + argc));
        CoUninitialize();
        return rc;
    }
    std::fprintf(stderr, "usage: shell_host register|unregister|factory DLL | thumb FILE SIZE OUT.png [--item] | "
                         "thumbs SIZE FOLDER FILE... | "
                         "crash DLL inside|outside|abort-inside|abort-outside FOLDER | probe DLL FILE FOLDER on|off | "
                         "preview FILE [options] | preview-calls FILE | hold-registry\n");
    return 2;
}
