/*
 * Wraps the Windows calls behind the metrics session: a named shared-memory section, the
 * performance counter, process and thread ids, the system version and a counted reference to the
 * module holding this code. When creating the section or taking the reference fails, the function
 * returns false with an error code. What succeeds belongs to the caller until close_section or
 * release_module gives it back.
 */
#include <windows.h>

#include <string>

#include "metrics_platform.h"

namespace tarnwick::platform::metrics_os {

// mapping tells the caller which stage failed: false for creation, true for anything after it. out
// is written only on success.
bool create_section(const std::string& name, uint64_t size, Section& out, uint32_t& error, bool& mapping) {
    mapping = false;
    // The name is ASCII; it is widened byte by byte.
    const std::wstring wide(name.begin(), name.end());
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, DWORD(size >> 32), DWORD(size),
                                  wide.c_str());
    // Read at once, because opening an existing section also returns a valid handle and only this
    // code tells the two apart.
    const DWORD created = GetLastError();
    if (!h || created == ERROR_ALREADY_EXISTS) {
        error = h ? ERROR_ALREADY_EXISTS : created;
        if (h) CloseHandle(h);
        return false;
    }
    mapping = true;
    void* view = MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, SIZE_T(size));
    if (!view) {
        error = GetLastError();
        CloseHandle(h);
        return false;
    }
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view, &info, sizeof info) == 0 || info.RegionSize < size) {
        error = ERROR_INVALID_DATA;
        UnmapViewOfFile(view);
        CloseHandle(h);
        return false;
    }
    out.handle = h;
    out.view = static_cast<uint8_t*>(view);
    out.size = size;
    return true;
}

void close_section(Section& s) {
    if (s.view) UnmapViewOfFile(s.view);
    if (s.handle) CloseHandle(static_cast<HANDLE>(s.handle));
    // Clearing the fields makes a second call do nothing.
    s = Section{};
}

uint64_t ticks() {
    LARGE_INTEGER v;
    QueryPerformanceCounter(&v);
    return uint64_t(v.QuadPart);
}

uint64_t tick_frequency() {
    LARGE_INTEGER v;
    QueryPerformanceFrequency(&v);
    return uint64_t(v.QuadPart);
}

uint32_t process_id() { return GetCurrentProcessId(); }
uint32_t thread_id() { return GetCurrentThreadId(); }

std::string os_version() {
    // RtlGetVersion reports the real version whatever the program's manifest says.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return {};
    const auto get = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!get) return {};
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // The call returns an NTSTATUS, where zero is success.
    if (get(&info) != 0) return {};
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

bool hold_module(void*& hold, uint32_t& error) {
    HMODULE module = nullptr;
    // The function's own address identifies the module, and the call raises its reference count.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&hold_module),
                            &module)) {
        error = GetLastError();
        return false;
    }
    hold = module;
    return true;
}

void release_module(void* hold) {
    if (hold) FreeLibrary(static_cast<HMODULE>(hold));
}

}  // namespace tarnwick::platform::metrics_os
