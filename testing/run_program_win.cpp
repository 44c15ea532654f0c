#include <windows.h>

#include <filesystem>

#include "run_program.h"

namespace tw_test {
namespace {

// UTF-8 to UTF-16 through the standard library's path conversion.
std::wstring wide(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// One argument as the C runtime's command-line parser reads it back:
// quoted when it holds a space, a tab or a quote, with the backslashes
// before a quote (and before the closing one) doubled.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

}  // namespace

int run_program(const std::vector<std::string>& args, ProgramOutput output) {
    if (args.empty()) return -1;
    std::wstring line;
    for (const std::string& arg : args) append_quoted(line, wide(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    HANDLE null_device = INVALID_HANDLE_VALUE;
    if (output == ProgramOutput::discard) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        null_device = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  0, nullptr);
        if (null_device == INVALID_HANDLE_VALUE) return -1;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = null_device;
        startup.hStdError = null_device;
    }
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, output == ProgramOutput::discard, 0,
                                        nullptr, nullptr, &startup, &process);
    if (null_device != INVALID_HANDLE_VALUE) CloseHandle(null_device);
    if (!started) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL got = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return got ? int(code) : -1;
}

}  // namespace tw_test
