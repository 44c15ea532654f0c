#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "test_main.h"

namespace tw_test {
namespace {

LONG WINAPI report_unhandled(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    const unsigned code = unsigned(record->ExceptionCode);
    std::fflush(stdout);
    std::fprintf(stderr, "test main: unhandled exception 0x%08X at 0x%016llX; the process ends with that code\n", code,
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record->ExceptionAddress)));
    std::fflush(stderr);
    // Ending here rather than in the system's handler keeps the status
    // nonzero: under wine that path can start winedbg, which has been seen
    // to exit 0 after a crash.
    TerminateProcess(GetCurrentProcess(), code != 0 ? code : 1);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void install_crash_report() { SetUnhandledExceptionFilter(report_unhandled); }

}  // namespace tw_test
