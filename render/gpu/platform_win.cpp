#include "gpu/platform.h"

#include <windows.h>

#include <vector>

namespace tarnwick::render {

namespace {

std::string to_utf8(const wchar_t* text, int length) {
    if (length == 0) return {};
    const int need = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                         nullptr, nullptr);
    if (need <= 0) return {};
    std::string out(size_t(need), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), need, nullptr,
                        nullptr);
    return out;
}

std::wstring to_wide(const std::string& text) {
    if (text.empty()) return {};
    const int need = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         int(text.size()), nullptr, 0);
    if (need <= 0) return {};
    std::wstring out(size_t(need), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), out.data(),
                        need);
    return out;
}

}  // namespace

void* vulkan_library_open() {
    // The system folder only: a vulkan-1.dll planted beside the program or on
    // the search path must never be picked up.
    return reinterpret_cast<void*>(
        LoadLibraryExW(L"vulkan-1.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

void* vulkan_library_symbol(void* library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void vulkan_library_close(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

std::string exe_dir() {
    std::vector<wchar_t> buffer(512);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            const std::string path = to_utf8(buffer.data(), int(n));
            if (path.empty()) return {};
            const size_t cut = path.find_last_of("\\/");
            return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
        }
        if (buffer.size() >= 65536) return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool platform_setenv(const char* name, const std::string& value) {
    const std::wstring wname = to_wide(name);
    const std::wstring wvalue = to_wide(value);
    if (SetEnvironmentVariableW(wname.c_str(), wvalue.c_str()) == 0) return false;
    // The C runtime keeps its own copy that getenv reads.
    return _wputenv_s(wname.c_str(), wvalue.c_str()) == 0;
}

void platform_unsetenv(const char* name) {
    const std::wstring wname = to_wide(name);
    SetEnvironmentVariableW(wname.c_str(), nullptr);
    _wputenv_s(wname.c_str(), L"");
}

uint64_t performance_counter() {
    LARGE_INTEGER value{};
    QueryPerformanceCounter(&value);
    return uint64_t(value.QuadPart);
}

}  // namespace tarnwick::render
