#include "tarnwick/platform/child_process.h"

#include <memory>
#include <span>

#include "tarnwick/base/win_handles.h"

namespace tarnwick::platform {

std::wstring quote_argument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(argument);
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Backslashes before a quote are doubled, and the quote escaped.
            out.append(backslashes * 2 + 1, L'\\');
            out += L'"';
        } else {
            out.append(backslashes, L'\\');
            out += c;
        }
        backslashes = 0;
    }
    // Before the closing quote they are doubled too.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring make_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    // The program name is split by other rules (no escapes), so it is only
    // quoted; a path cannot hold a double quote.
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& argument : arguments) line += L" " + quote_argument(argument);
    return line;
}

std::wstring folder_of_path(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring module_file_path(HMODULE module) {
    std::wstring path(260, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
        if (got == 0) return {};
        if (got < path.size()) {
            path.resize(got);
            return path;
        }
        if (path.size() > 65535) return {};
        path.resize(path.size() * 2);
    }
}

namespace {

// A process attribute list that names the only handles a child inherits.
// The list points at `handles` until the process is made.
class InheritedHandles {
public:
    explicit InheritedHandles(std::span<HANDLE> handles) : handles_(handles) {
        SIZE_T bytes = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);
        memory_.reset(new uint8_t[bytes]);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory_.get());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &bytes)) {
            error_ = "InitializeProcThreadAttributeList failed (GetLastError " + std::to_string(GetLastError()) + ")";
            list_ = nullptr;
            return;
        }
        UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                  handles_.size() * sizeof(HANDLE), nullptr, nullptr);
    }
    ~InheritedHandles() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }
    const std::string& error() const { return error_; }

private:
    std::span<HANDLE> handles_;
    std::unique_ptr<uint8_t[]> memory_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    std::string error_;
};

}  // namespace

ChildOutcome run_child(const std::wstring& program, const std::vector<std::wstring>& arguments,
                       const std::function<void(std::string_view)>& output) {
    ChildOutcome outcome;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        outcome.error = "CreatePipe failed (GetLastError " + std::to_string(GetLastError()) + ")";
        return outcome;
    }
    KernelHandle<struct ReadEndTag> reader(read_end);
    KernelHandle<struct WriteEndTag> writer(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    // Only the pipe's write end is inherited, even when the caller holds
    // other inheritable handles. The child writes its errors where the
    // caller does: an inheritable duplicate of the caller's standard error,
    // listed beside the pipe.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE), err_copy = nullptr;
    const bool pass_err = err && err != INVALID_HANDLE_VALUE &&
                          DuplicateHandle(GetCurrentProcess(), err, GetCurrentProcess(), &err_copy, 0, TRUE,
                                          DUPLICATE_SAME_ACCESS);
    KernelHandle<struct ErrCopyTag> err_owner(pass_err ? err_copy : nullptr);
    err = err_copy;
    HANDLE inherited[2] = {write_end, err};
    const InheritedHandles list(std::span<HANDLE>(inherited, pass_err ? 2 : 1));
    if (!list.list()) {
        outcome.error = list.error();
        return outcome;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = write_end;
    startup.StartupInfo.hStdError = pass_err ? err : nullptr;
    startup.lpAttributeList = list.list();

    std::wstring line = make_command_line(program, arguments);
    const std::wstring folder = folder_of_path(program);
    PROCESS_INFORMATION info{};
    const BOOL made = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                     CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                     folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info);
    const DWORD error = GetLastError();
    if (!made) {
        outcome.error = "CreateProcessW failed (GetLastError " + std::to_string(error) + ")";
        return outcome;
    }
    ProcessHandle process(info.hProcess);
    ThreadHandle thread(info.hThread);
    outcome.started = true;
    // Our copy of the write end goes, so the read ends when the child's does.
    writer.reset();
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        if (output) output(std::string_view(buffer, got));
    }
    WaitForSingleObject(process.get(), INFINITE);
    GetExitCodeProcess(process.get(), &outcome.exit_code);
    return outcome;
}

DetachedStart start_detached(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    DetachedStart outcome;
    // Handles left empty are not "none" everywhere: under wine a child whose
    // standard handles are null keeps the caller's own output descriptor, and
    // a script piping a call through `head` then waits until the started
    // program ends. The null device, inherited alone, is nothing to hold.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    FileHandle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, OPEN_EXISTING, 0, nullptr));
    if (!null_device) {
        outcome.error = "the null device could not be opened (GetLastError " + std::to_string(GetLastError()) + ")";
        return outcome;
    }
    HANDLE device = null_device.get();
    const InheritedHandles list(std::span<HANDLE>(&device, 1));
    if (!list.list()) {
        outcome.error = list.error();
        return outcome;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = device;
    startup.StartupInfo.hStdOutput = device;
    startup.StartupInfo.hStdError = device;
    startup.lpAttributeList = list.list();

    std::wstring line = make_command_line(program, arguments);
    PROCESS_INFORMATION info{};
    const BOOL made = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                     DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                     &startup.StartupInfo, &info);
    const DWORD error = GetLastError();
    if (!made) {
        outcome.error = "CreateProcessW failed (GetLastError " + std::to_string(error) + ")";
        return outcome;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    outcome.started = true;
    outcome.process_id = info.dwProcessId;
    return outcome;
}

}  // namespace tarnwick::platform
