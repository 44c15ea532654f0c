/*
 * Answers the same kind of questions through Windows calls, whose FILETIME values already count
 * 100 ns ticks. A failed CPU or memory query gives 0.
 */
#include "tarnwick/base/sys.h"

#include <windows.h>

#include <vector>

#include "tarnwick/base/utf16.h"

namespace tarnwick {

uint32_t sys_thread_id() { return GetCurrentThreadId(); }

int64_t sys_time_ticks() {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    const int64_t ticks = (int64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts from 1601-01-01; move the origin to 1970.
    return ticks - 116444736000000000LL;
}

unsigned sys_hardware_threads() {
    // Counts across all processor groups, as one group holds at most 64 processors.
    const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return n ? unsigned(n) : 1;
}

int64_t sys_process_cpu_ticks() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& t) { return (int64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return ticks(kernel) + ticks(user);
}

uint64_t sys_total_memory() {
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is filled in first.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

std::optional<std::string> sys_getenv(const char* name) {
    std::wstring wname;
    // Each byte becomes one wide character, which keeps ASCII names intact.
    for (const char* p = name; *p; ++p) wname.push_back(wchar_t(static_cast<unsigned char>(*p)));
    // Cleared first, so that a zero result below is not judged by an older error.
    SetLastError(ERROR_SUCCESS);
    const DWORD need = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (need == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::vector<wchar_t> buffer(need);
    const DWORD got = GetEnvironmentVariableW(wname.c_str(), buffer.data(), need);
    if (got == 0) return std::string();
    // The size asked for includes the terminator and the length returned does not, so a value that
    // fits gives got below need.
    if (got >= need) return std::nullopt;  // changed under us
    return narrow(std::wstring_view(buffer.data(), got));
}

}  // namespace tarnwick
