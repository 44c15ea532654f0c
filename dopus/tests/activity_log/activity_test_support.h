// What the activity log and window tests share: a unique control pipe name
// per test, and the writer process of activity_writer_peer.exe.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tarnwick/platform/child_process.h"

namespace activity_test {

inline std::string unique_name(const char* what) {
    static int counter = 0;
    return std::string("\\\\.\\pipe\\tw-activity-test-") + what + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
}

inline std::filesystem::path own_folder() {
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

// A running writer process; waits for it (at most 60 s) when destroyed.
class Writer {
public:
    explicit Writer(const std::vector<std::wstring>& arguments) {
        const std::wstring program = (own_folder() / "activity_writer_peer.exe").wstring();
        std::wstring line = tarnwick::platform::make_command_line(program, arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &startup, &info)) {
            CloseHandle(info.hThread);
            process_ = info.hProcess;
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { wait(60000); }
    bool started() const { return process_ != nullptr; }
    // The exit code, or 0xFFFF when it has not ended in `ms`.
    DWORD wait(DWORD ms) {
        if (!process_) return 0xFFFF;
        DWORD code = 0xFFFF;
        if (WaitForSingleObject(process_, ms) == WAIT_OBJECT_0) GetExitCodeProcess(process_, &code);
        else return 0xFFFF;
        CloseHandle(process_);
        process_ = nullptr;
        last_ = code;
        return code;
    }
    DWORD last() const { return last_; }

private:
    HANDLE process_ = nullptr;
    DWORD last_ = 0xFFFF;
};

// Pumps this thread's messages until `done` or `ms` have passed.
inline bool pump_until(const std::function<bool()>& done, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

}  // namespace activity_test
