/*
 * Checks, recycles and names files in the user's content folders through Win32 and shell calls.
 * The containment check compares paths that Windows reports for open handles, so links and
 * different spellings of a path do not mislead it. Failures come back as false or an empty string,
 * and no function here shows a dialog of its own.
 */
#include "services/user_content_files.h"

#include <windows.h>
#include <shellapi.h>

#include <cwctype>
#include <filesystem>
#include <system_error>

#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/shell_open.h"

namespace tarnwick::dopus {
namespace {

// The final path of an open handle, without reparse points on the named
// object itself; empty when it cannot be opened or is a reparse point.
std::wstring final_path(const std::wstring& path, bool directory) {
    // Backup semantics are needed to open a directory at all. Opening the reparse point itself,
    // not its target, lets the attribute test below see it and refuse it. The full sharing mode
    // lets files that others hold open be examined too.
    const HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::wstring out;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directory) {
        wchar_t buffer[4096];
        const DWORD n = GetFinalPathNameByHandleW(h, buffer, DWORD(std::size(buffer)), FILE_NAME_NORMALIZED);
        // When the buffer is too small the call returns the size it needs, so a count at or above
        // 4096 means there is no usable text and the result stays empty.
        if (n > 0 && n < std::size(buffer)) out.assign(buffer, n);
    }
    CloseHandle(h);
    return out;
}

bool same_text_ignoring_case(const std::wstring& a, const std::wstring& b) {
    // An ordinal comparison does not depend on the user's locale. A failed call returns 0, which
    // counts as different.
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool is_plain_file_in(const std::wstring& file, const std::wstring& folder) {
    if (file.empty() || folder.empty()) return false;
    const std::wstring f = final_path(file, false), d = final_path(folder, true);
    if (f.empty() || d.empty()) return false;
    // Cutting at the last separator leaves the direct parent, so a file in a subfolder of `folder`
    // does not pass.
    const size_t cut = f.find_last_of(L"\\/");
    return cut != std::wstring::npos && same_text_ignoring_case(f.substr(0, cut), d);
}

bool recycle_files(const std::vector<std::wstring>& files) {
    if (files.empty()) return false;
    // The operation takes a list of NUL-terminated paths ending in a second NUL.
    std::wstring list;
    // Two paths "a" and "b" become a, NUL, b, NUL, NUL. The list must outlive the shell call,
    // since pFrom points into it.
    for (const std::wstring& f : files) {
        list += f;
        list.push_back(L'\0');
    }
    list.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = list.c_str();
    // The shell honours FOF_ALLOWUNDO only for fully qualified paths, so callers must pass those.
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

bool open_user_content_folder(const std::string& folder) {
    if (folder.empty()) return false;
    const std::wstring wide = tarnwick::widen(folder);
    std::error_code ec;
    // An existing folder is no error here, and a failed creation is not reported through ec but
    // left to the shell's answer.
    std::filesystem::create_directories(std::filesystem::path(wide), ec);
    return shell_explore_folder(wide.c_str()) > 32;
}

std::wstring lower_extension(const std::wstring& path) {
    // Taking the file name first keeps a dot in a folder's name out of the search.
    // "Photo.JPG:info" gives ".jpg", with its dot.
    std::wstring name = std::filesystem::path(path).filename().wstring();
    const size_t stream = name.find(L':');
    if (stream != std::wstring::npos) name.resize(stream);
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0) return {};
    std::wstring ext = name.substr(dot);
    for (wchar_t& c : ext) c = wchar_t(std::towlower(c));
    return ext;
}

std::string entry_failure_text(const std::wstring& path, const std::string& reason) {
    return tarnwick::narrow(std::filesystem::path(path).filename().wstring()) + ": " + reason;
}

}  // namespace tarnwick::dopus
