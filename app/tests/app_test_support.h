// Running the mode driver and its peers from the tests: a program beside the
// test program, its standard input fed from a string, its standard output
// collected, its exit code waited for.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <string>
#include <thread>
#include <vector>

#include "tarnwick/platform/child_process.h"

namespace app_test {

// An environment variable set for the programs started under it (they
// inherit it), put back afterwards.
class EnvironmentValue {
public:
    EnvironmentValue(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t old[32768];
        const DWORD got = GetEnvironmentVariableW(name, old, 32768);
        had_ = got > 0 && got < 32768;
        if (had_) old_.assign(old, got);
        SetEnvironmentVariableW(name, value.c_str());
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;
    ~EnvironmentValue() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::wstring old_;
    bool had_ = false;
};

inline std::wstring beside_test(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

// A Linux build path (from CMake) as wine's drive Z: sees it.
inline std::wstring wine_path(const std::string& unix_path) {
    std::wstring out = L"Z:";
    for (const char c : unix_path) out.push_back(c == '/' ? L'\\' : wchar_t(c));
    return out;
}

// A path as the programs of the machine under wine see it (its Unix path);
// empty when this does not run under wine.
inline std::string host_path(const std::wstring& path) {
    using ToUnix = char* (*)(const wchar_t*);
    const auto to_unix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* text = to_unix ? to_unix(path.c_str()) : nullptr;
    if (!text) return {};
    std::string out = text;
    HeapFree(GetProcessHeap(), 0, text);
    return out;
}

struct Run {
    bool started = false;
    DWORD exit_code = 0;
    std::string output;
};

// Runs `program` with `arguments`, writes `input` to its standard input and
// closes it, collects standard output and waits up to `timeout_ms`
// (exit code 259 when it had to be ended). `peak_private` gets the largest
// private memory the process held, when asked; `folder`, when given, is the
// folder it is started in.
inline Run run(const std::wstring& program, const std::vector<std::wstring>& arguments, const std::string& input = {},
               DWORD timeout_ms = 60000, size_t* peak_private = nullptr, const wchar_t* folder = nullptr) {
    Run result;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0) || !CreatePipe(&out_read, &out_write, &inherit, 0))
        return result;
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::wstring line = tarnwick::platform::make_command_line(program, arguments);
    result.started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                    folder, &startup, &process);
    CloseHandle(in_read);
    CloseHandle(out_write);
    if (!result.started) {
        CloseHandle(in_write);
        CloseHandle(out_read);
        return result;
    }
    // A viewer the program started may hold its standard output open (wine
    // hands console children the parent's standard handles), so the output
    // is read until the program itself has ended, not until the pipe closes.
    std::thread writer([&] {
        size_t at = 0;
        while (at < input.size()) {
            DWORD written = 0;
            const DWORD piece = DWORD(std::min<size_t>(input.size() - at, 1 << 20));
            if (!WriteFile(in_write, input.data() + at, piece, &written, nullptr) || written == 0) break;
            at += written;
        }
        CloseHandle(in_write);
    });
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        const bool ended = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        DWORD available = 0;
        if (PeekNamedPipe(out_read, nullptr, 0, nullptr, &available, nullptr) && available) {
            std::string block(available, '\0');
            DWORD got = 0;
            if (ReadFile(out_read, block.data(), available, &got, nullptr)) result.output.append(block.data(), got);
            continue;
        }
        if (ended) break;
        if (GetTickCount64() - start > timeout_ms) {
            TerminateProcess(process.hProcess, 259);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        Sleep(5);
    }
    writer.join();
    GetExitCodeProcess(process.hProcess, &result.exit_code);
    if (peak_private) {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        *peak_private = K32GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters)
                            ? counters.PeakPagefileUsage
                            : 0;
    }
    CloseHandle(out_read);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

// The mode driver with a fake viewer beside it.
inline Run drive(const std::vector<std::wstring>& arguments, const std::string& input = {}, DWORD timeout_ms = 60000) {
    return run(beside_test(L"app_mode_driver.exe"), arguments, input, timeout_ms);
}

}  // namespace app_test
