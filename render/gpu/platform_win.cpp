/*
 * Answers the platform calls through the Win32 API, converting UTF-8 paths and environment strings
 * to UTF-16 and the executable's path back.
 */
#include "gpu/platform.h"

#include <windows.h>

#include <vector>

#include "tarnwick/base/utf16.h"

namespace tarnwick::render {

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

std::string exe_dir() {
    std::vector<wchar_t> buffer(512);
    for (;;) {
        // Cleared first, because a successful call need not reset the last error and a stale
        // ERROR_INSUFFICIENT_BUFFER would look like truncation below.
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            const std::string path = narrow(std::wstring_view(buffer.data(), n));
            if (path.empty()) return {};
            // Windows paths may use either separator; C:\tw\helper.exe gives C:\tw.
            const size_t cut = path.find_last_of("\\/");
            return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
        }
        if (buffer.size() >= 65536) return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool platform_setenv(const char* name, const std::string& value) {
    const std::wstring wname = widen(name);
    const std::wstring wvalue = widen(value);
    if (SetEnvironmentVariableW(wname.c_str(), wvalue.c_str()) == 0) return false;
    // The C runtime keeps its own copy that getenv reads.
    return _wputenv_s(wname.c_str(), wvalue.c_str()) == 0;
}

void platform_unsetenv(const char* name) {
    const std::wstring wname = widen(name);
    SetEnvironmentVariableW(wname.c_str(), nullptr);
    // An empty value makes the C runtime remove its copy, so getenv agrees with the Win32 block.
    _wputenv_s(wname.c_str(), L"");
}

int64_t path_mtime_ns(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    // The two 32-bit halves join into one tick count; 116444736010000000 ticks is one second after
    // 1970 and gives 1000000000 ns.
    const int64_t ticks = (int64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // FILETIME counts 100 ns from 1601-01-01.
    return (ticks - 116444736000000000LL) * 100;
}

uint64_t performance_counter() {
    LARGE_INTEGER value{};
    // The raw count is in units of QueryPerformanceFrequency, not necessarily nanoseconds, so
    // differences need that frequency to become time.
    QueryPerformanceCounter(&value);
    return uint64_t(value.QuadPart);
}

}  // namespace tarnwick::render
