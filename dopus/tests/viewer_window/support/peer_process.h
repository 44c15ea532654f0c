// Runs a peer program (beside the test program, or the test program itself)
// to its end, pumping this thread's messages while it runs: its sends to a
// window of this thread wait for them, and what it posted is handled before
// the run returns. Its standard output and error come back line by line.
// Or starts one and hands its process back, for the test to end or wait on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "services/scoped_variables.h"
#include "tarnwick/platform/child_process.h"
#include "test_support.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus::testing {

// exit_code is 0xFFFF when the program could not be started, and 0xFFFE
// when it was ended for running past its time.
struct PeerRun {
    DWORD exit_code = 0xFFFF;
    std::vector<std::string> lines;

    bool has_line(const std::string& text) const {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::string text() const {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }
};

inline std::filesystem::path test_program_path() { return platform::module_file_path(nullptr); }

inline std::filesystem::path test_program_folder() { return test_program_path().parent_path(); }

inline std::wstring window_hex(HWND window) {
    wchar_t text[32];
    swprintf(text, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}

// A program start_program started. The test ends it or waits for its end;
// one still running when this goes is ended, so that no test leaves a
// program of its own behind.
class StartedProgram {
public:
    StartedProgram() = default;
    explicit StartedProgram(HANDLE process) : process_(process) {}
    StartedProgram(StartedProgram&& other) noexcept : process_(std::exchange(other.process_, nullptr)) {}
    StartedProgram& operator=(StartedProgram&&) = delete;
    ~StartedProgram() {
        if (!process_) return;
        if (!ended()) end(0xFFFD);
        CloseHandle(process_);
    }

    explicit operator bool() const { return process_ != nullptr; }
    bool ended() const { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }
    // Ends the program with `code` and waits (up to 10 s) until it has gone.
    void end(DWORD code) {
        TerminateProcess(process_, code);
        WaitForSingleObject(process_, 10000);
    }
    DWORD exit_code() const {
        DWORD code = 0xFFFF;
        GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    HANDLE process_ = nullptr;
};

// Starts `program` with `arguments` and each of `environment` set for it
// (and put back here once it started), with its standard output and error
// going to `output` when that is given (an inheritable handle); empty when
// it could not be started.
inline StartedProgram start_program(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                                    const std::vector<std::pair<const wchar_t*, const wchar_t*>>& environment = {},
                                    HANDLE output = nullptr) {
    std::wstring line = platform::make_command_line(program.wstring(), arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION process{};
    BOOL made = FALSE;
    {
        tw_test::ScopedVariables variables;
        for (const auto& [name, value] : environment) variables.set(name, value);
        made = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, output ? TRUE : FALSE,
                              CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    }
    if (!made) return {};
    CloseHandle(process.hThread);
    return StartedProgram(process.hProcess);
}

// `program` with `arguments` and each of `environment` set for it (and put
// back here once it started). One that runs past `timeout_ms` is ended.
inline PeerRun run_program(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                           const std::vector<std::pair<const wchar_t*, const wchar_t*>>& environment = {},
                           int32_t timeout_ms = 120000) {
    PeerRun run;
    tw_test::TempDir dir;
    const std::filesystem::path out_path = dir / "out.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return run;
    StartedProgram process = start_program(program, arguments, environment, out);
    CloseHandle(out);
    if (!process) return run;
    if (!pump_until([&] { return process.ended(); }, timeout_ms)) process.end(0xFFFE);
    // What the peer posted before it ended is in this thread's queue by now,
    // but the pump may have seen the end first: handle it here, so that a
    // late post never lands in the test's next step.
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, WM_QUIT - 1, PM_REMOVE) ||
           PeekMessageW(&msg, nullptr, WM_QUIT + 1, 0xFFFFFFFF, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    run.exit_code = process.exit_code();
    std::ifstream in(out_path);
    for (std::string text; std::getline(in, text);) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        run.lines.push_back(text);
    }
    return run;
}

// `program` (a file name beside the test program) with the window's handle
// in hexadecimal and then `arguments`.
inline PeerRun run_peer(const wchar_t* program_name, HWND window, const std::vector<std::wstring>& arguments = {}) {
    std::vector<std::wstring> all{window_hex(window)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run_program(test_program_folder() / program_name, all);
}

}  // namespace tarnwick::dopus::testing
