#include "folder_link.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

namespace tw_test {
namespace {

bool is_folder_link(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The mount-point reparse data of an empty folder: the target's NT name
// ("\??\C:\...") and an empty printed name.
bool make_junction(const std::filesystem::path& link, const std::filesystem::path& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    const std::wstring name = L"\\??\\" + std::filesystem::absolute(target).wstring();
    const size_t name_bytes = name.size() * sizeof(wchar_t);
    // Tag, data length, reserved; then four 16-bit offsets and lengths, the
    // name and its terminator, and the empty printed name's terminator.
    std::vector<uint8_t> data(8 + 8 + name_bytes + 4, 0);
    const uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
    const uint16_t length = uint16_t(data.size() - 8);
    const uint16_t fields[4] = {0, uint16_t(name_bytes), uint16_t(name_bytes + 2), 0};
    std::memcpy(data.data(), &tag, 4);
    std::memcpy(data.data() + 4, &length, 2);
    std::memcpy(data.data() + 8, fields, 8);
    std::memcpy(data.data() + 16, name.data(), name_bytes);
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD returned = 0;
    const bool set = h != INVALID_HANDLE_VALUE &&
                     DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(), DWORD(data.size()), nullptr, 0, &returned,
                                     nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!set) RemoveDirectoryW(link.c_str());
    return set;
}

// wine's name of a path in the Unix file system; empty outside wine.
std::wstring unix_name(const std::filesystem::path& path) {
    using UnixName = char* (*)(const wchar_t*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto name_of = kernel ? reinterpret_cast<UnixName>(
                                      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                                : nullptr;
    if (!name_of) return {};
    char* name = name_of(std::filesystem::absolute(path).c_str());
    const std::string text = name ? name : "";
    if (name) HeapFree(GetProcessHeap(), 0, name);
    return std::wstring(text.begin(), text.end());
}

// Runs a Unix program, which wine starts for a Unix path. Its process cannot
// be waited for: the caller waits for what it does.
bool run_unix(const wchar_t* program, std::wstring line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    return true;
}

bool eventually(bool (*holds)(const std::filesystem::path&), const std::filesystem::path& path) {
    for (int i = 0; i < 100 && !holds(path); ++i) Sleep(50);
    return holds(path);
}

bool link_gone(const std::filesystem::path& path) {
    // A dangling Unix link is not seen by wine at all; its folder then
    // lists it no more either.
    WIN32_FIND_DATAW found{};
    const HANDLE h = FindFirstFileW(path.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return true;
    FindClose(h);
    return false;
}

}  // namespace

FolderLink::FolderLink(const std::filesystem::path& link, const std::filesystem::path& target) : link_(link) {
    // Wine answers the symbolic-link call with success and makes nothing, so
    // each way is judged by what the system then shows.
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        is_folder_link(link)) {
        made_ = true;
        return;
    }
    if (make_junction(link, target) && is_folder_link(link)) {
        made_ = true;
        return;
    }
    const std::wstring from = unix_name(target), to = unix_name(link);
    if (from.empty() || to.empty() || !run_unix(L"/bin/ln", L"/bin/ln -s \"" + from + L"\" \"" + to + L"\""))
        return;
    unix_ = true;
    made_ = eventually(&is_folder_link, link);
}

FolderLink::~FolderLink() {
    if (!unix_) {
        RemoveDirectoryW(link_.c_str());
        return;
    }
    // wine removes neither a Unix link nor its target by these names.
    const std::wstring name = unix_name(link_);
    if (!name.empty() && run_unix(L"/bin/rm", L"/bin/rm -f \"" + name + L"\"")) eventually(&link_gone, link_);
}

}  // namespace tw_test
