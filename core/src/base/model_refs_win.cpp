/*
 * Opens files and folders by handle and reads size, time, content and final path through that
 * handle. open_final stores the handle in the ReferenceFile, whose destructor closes it;
 * read_whole and file_status work on it afterwards. Failed system calls become text through
 * system_message, which must get GetLastError before another call can replace it.
 */
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "base/model_refs_platform.h"
#include "tarnwick/base/utf16.h"

namespace tarnwick {
namespace {

// Windows allocates the text, so LocalFree has to release it. A code without a text gives its
// number instead, so the result is never empty.
std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n && text) {
        out = narrow(std::wstring_view(text, n));
        // System texts end in a full stop and a line break; both go, so the message can stand
        // inside a longer one.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
            out.pop_back();
    }
    if (text) LocalFree(text);
    if (out.empty()) out = "system error " + std::to_string(code);
    return out;
}

HANDLE as_handle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

ReferenceFile::~ReferenceFile() {
    if (handle != -1) CloseHandle(as_handle(handle));
}

bool open_final(const std::filesystem::path& path, ReferenceFile& file, std::filesystem::path& final_path,
                FinalKind& kind, std::string& error) {
    // Backup semantics lets folders open too; links are followed.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = system_message(GetLastError());
        return false;
    }
    // Stored at once, so the failure returns below leave the closing to the destructor.
    file.handle = reinterpret_cast<intptr_t>(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        error = system_message(GetLastError());
        return false;
    }
    // The attribute is tested first because a folder's handle also counts as a disk file.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) kind = FinalKind::Directory;
    else if (GetFileType(h) == FILE_TYPE_DISK) kind = FinalKind::Regular;
    else kind = FinalKind::Other;

    std::wstring buffer(512, L'\0');
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            error = system_message(GetLastError());
            return false;
        }
        // On success n is the length without the terminator, so it is below the buffer size;
        // otherwise it is the size needed. A path of 600 characters first gives 601, the buffer
        // grows to 602, and the second call returns 600.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.assign(static_cast<size_t>(n) + 1, L'\0');
    }
    // The UNC form is tested first because it also starts with the shorter prefix.
    // \\?\UNC\server\share becomes \\server\share, and \\?\C:\a becomes C:\a.
    if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) buffer = L"\\\\" + buffer.substr(8);
    else if (buffer.rfind(L"\\\\?\\", 0) == 0) buffer = buffer.substr(4);
    final_path = std::filesystem::path(buffer);
    return true;
}

bool read_whole(ReferenceFile& file, uint64_t max_bytes, std::vector<uint8_t>& out, bool& too_large,
                std::string& error) {
    too_large = false;
    out.clear();
    HANDLE h = as_handle(file.handle);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
        error = system_message(GetLastError());
        return false;
    }
    if (size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > max_bytes) {
        too_large = true;
        return false;
    }
    // ReadFile advances the handle's position, so it is set back to 0 for a repeated read.
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) {
        error = system_message(GetLastError());
        return false;
    }
    out.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < out.size()) {
        // ReadFile counts in 32 bits, so large files go in pieces of at most 1 GiB; 2.5 GiB takes
        // at least three reads.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(h, out.data() + done, chunk, &got, nullptr)) {
            error = system_message(GetLastError());
            return false;
        }
        // The file ended before the size measured above; the buffer is cut to what was read.
        if (got == 0) break;
        done += got;
    }
    out.resize(done);
    return true;
}

bool file_status(ReferenceFile& file, uint64_t& size, int64_t& time, std::string& error) {
    HANDLE h = as_handle(file.handle);
    LARGE_INTEGER bytes{};
    FILETIME written{};
    if (!GetFileSizeEx(h, &bytes) || !GetFileTime(h, nullptr, nullptr, &written)) {
        error = system_message(GetLastError());
        return false;
    }
    if (bytes.QuadPart < 0) {
        error = "negative file size";
        return false;
    }
    size = static_cast<uint64_t>(bytes.QuadPart);
    time = static_cast<int64_t>((uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime);
    return true;
}

std::filesystem::path user_profile_folder() {
    wchar_t buffer[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableW(L"USERPROFILE", buffer, static_cast<DWORD>(std::size(buffer)));
    // A result as large as the buffer or larger is the size needed, not a length, and the buffer
    // then holds no usable path.
    if (n == 0 || n >= std::size(buffer)) return {};
    return std::filesystem::path(std::wstring(buffer, n));
}

}  // namespace tarnwick
