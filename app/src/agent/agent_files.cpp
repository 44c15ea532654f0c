#include "agent_files.h"

#include <windows.h>

#include <algorithm>

namespace tarnwick::app {

namespace {

constexpr uint32_t MAX_SUFFIX = 999;
constexpr size_t CHUNK = size_t(1) << 30;

std::wstring joined(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') return folder + name;
    return folder + L"\\" + name;
}

std::wstring candidate(const std::wstring& stem, uint32_t n, const std::wstring& extension) {
    return n == 0 ? stem + extension : stem + L"_" + std::to_wstring(n) + extension;
}

bool write_all(HANDLE file, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const DWORD piece = DWORD(std::min(bytes.size(), CHUNK));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), piece, &written, nullptr) || written != piece) return false;
        bytes = bytes.subspan(piece);
    }
    return true;
}

}  // namespace

bool is_real_directory(const std::wstring& path) {
    if (path.size() < 3 || !(path[1] == L':' || (path[0] == L'\\' && path[1] == L'\\'))) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::wstring write_new_file(const std::wstring& folder, const std::wstring& stem, const std::wstring& extension,
                            std::span<const uint8_t> bytes) {
    if (folder.empty() || stem.empty() || bytes.empty()) return {};
    for (uint32_t n = 0; n <= MAX_SUFFIX; ++n) {
        const std::wstring path = joined(folder, candidate(stem, n, extension));
        const HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return {};
        }
        const bool ok = write_all(file, bytes);
        CloseHandle(file);
        if (ok) return path;
        DeleteFileW(path.c_str());
        return {};
    }
    return {};
}

std::wstring create_unique_folder(const std::wstring& parent, const std::wstring& name) {
    if (parent.empty() || name.empty()) return {};
    for (uint32_t n = 0; n <= MAX_SUFFIX; ++n) {
        const std::wstring path = joined(parent, candidate(name, n, L""));
        if (CreateDirectoryW(path.c_str(), nullptr)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

std::wstring default_export_folder() {
    wchar_t profile[260];
    const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", profile, DWORD(std::size(profile)));
    if (n == 0 || n >= std::size(profile)) return {};
    const std::wstring documents = std::wstring(profile, n) + L"\\Documents";
    const std::wstring folder = documents + L"\\Tarnwick";
    CreateDirectoryW(documents.c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    return is_real_directory(folder) ? folder : std::wstring();
}

}  // namespace tarnwick::app
