// A process that installs the crash reporter and then dies the way it is
// told. Its application-data variables point into the test's folder; the
// filter that was in place before the reporter leaves a marker file there
// and ends the process with code 42, so the test sees that it ran.
//
//   crash_peer access-violation|msvc-exception|breakpoint|outside|gcc-exception FOLDER TAG
#include <windows.h>
#include <shellapi.h>

#include <stdexcept>
#include <string>

#include "tarnwick/platform/crash_report.h"

namespace {

std::wstring g_folder;

LONG WINAPI previous_filter(EXCEPTION_POINTERS* pointers) {
    const std::wstring marker = g_folder + L"\\previous-filter-ran";
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const std::string code = std::to_string(pointers->ExceptionRecord->ExceptionCode);
        DWORD written = 0;
        WriteFile(file, code.data(), DWORD(code.size()), &written, nullptr);
        CloseHandle(file);
    }
    TerminateProcess(GetCurrentProcess(), 42);
    return EXCEPTION_EXECUTE_HANDLER;
}

uint32_t no_network(const uint8_t*, size_t) { return 0; }

// The pointer comes through a volatile, so the compiler cannot see that it
// is null and drop the write.
int* volatile g_nowhere = nullptr;
__attribute__((noinline)) void write_through_null() { *g_nowhere = 1; }

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 3) return 2;
    const std::wstring how = argv[1];
    g_folder = argv[2];
    SetEnvironmentVariableW(L"APPDATA", (g_folder + L"\\roaming").c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", (g_folder + L"\\local").c_str());
    SetEnvironmentVariableW(L"PROGRAMDATA", (g_folder + L"\\machine").c_str());
    SetUnhandledExceptionFilter(previous_filter);
    tarnwick::platform::set_crash_poster(no_network);
    tarnwick::platform::crash_note_current_file(L"C:\\private\\projects\\robot.glb", 1234);
    tarnwick::platform::crash_note_gpu("llvmpipe (LLVM 15.0.6, 256 bits)", "");
    tarnwick::platform::install_crash_reporter();
    if (how == L"access-violation") write_through_null();
    if (how == L"msvc-exception") RaiseException(0xE06D7363u, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    if (how == L"breakpoint") DebugBreak();
    if (how == L"gcc-exception") throw std::runtime_error("nobody catches this");
    if (how == L"outside") {
        // A thread that starts right in the C library and faults there: no
        // frame of its stack lies in this program.
        auto strlen_entry = reinterpret_cast<LPTHREAD_START_ROUTINE>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "strlen")));
        if (!strlen_entry) return 3;
        HANDLE thread = CreateThread(nullptr, 0, strlen_entry, reinterpret_cast<void*>(16), 0, nullptr);
        WaitForSingleObject(thread, 20000);
    }
    return 0;
}
