// Runs a peer program (beside the test program) against a viewer window,
// pumping this thread's messages while it runs: its sends to the window
// wait for them, and what it posted is handled before the run returns. Its
// standard output comes back line by line.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tarnwick/platform/child_process.h"
#include "test_support.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus::testing {

struct PeerRun {
    DWORD exit_code = 0xFFFF;
    std::vector<std::string> lines;
};

inline std::filesystem::path test_program_folder() {
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    return std::filesystem::path(std::wstring(buffer.data(), n)).parent_path();
}

inline std::wstring window_hex(HWND window) {
    wchar_t text[32];
    swprintf(text, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}

// `program` (a file name beside the test program) with the window's handle
// in hexadecimal and then `arguments`.
inline PeerRun run_peer(const wchar_t* program_name, HWND window, const std::vector<std::wstring>& arguments = {}) {
    PeerRun run;
    tw_test::TempDir dir;
    const std::filesystem::path out_path = dir / "out.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return run;
    const std::wstring program = (test_program_folder() / program_name).wstring();
    std::vector<std::wstring> all{window_hex(window)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::wstring line = platform::make_command_line(program, all);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    const BOOL made = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                     nullptr, nullptr, &startup, &process);
    CloseHandle(out);
    if (!made) return run;
    CloseHandle(process.hThread);
    pump_until([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, 120000);
    // What the peer posted before it ended is in this thread's queue by now,
    // but the pump may have seen the end first: handle it here, so that a
    // late post never lands in the test's next step.
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, WM_QUIT - 1, PM_REMOVE) ||
           PeekMessageW(&msg, nullptr, WM_QUIT + 1, 0xFFFFFFFF, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    GetExitCodeProcess(process.hProcess, &run.exit_code);
    CloseHandle(process.hProcess);
    std::ifstream in(out_path);
    for (std::string text; std::getline(in, text);) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        run.lines.push_back(text);
    }
    return run;
}

}  // namespace tarnwick::dopus::testing
