#include "agent_files.h"

#include <windows.h>

#include "services/capture_files.h"

namespace tarnwick::app {

bool is_real_directory(const std::wstring& path) {
    const bool absolute = path.size() >= 3 && (path[1] == L':' || (path[0] == L'\\' && path[1] == L'\\'));
    return absolute && dopus::is_real_directory(path);
}

std::wstring write_new_file(const std::wstring& folder, const std::wstring& stem, const std::wstring& extension,
                            std::span<const uint8_t> bytes) {
    if (stem.empty()) return {};
    return dopus::write_unique_file(folder, stem, extension, std::wstring(), bytes);
}

std::wstring create_unique_folder(const std::wstring& parent, const std::wstring& name) {
    return dopus::make_unique_folder(parent, name);
}

std::wstring default_export_folder() {
    // The agent makes the folder when it is missing; the capture rule itself
    // never creates it.
    wchar_t profile[260];
    const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", profile, DWORD(std::size(profile)));
    if (n == 0 || n >= std::size(profile)) return {};
    const std::wstring documents = std::wstring(profile, n) + L"\\Documents";
    CreateDirectoryW(documents.c_str(), nullptr);
    CreateDirectoryW((documents + L"\\Tarnwick").c_str(), nullptr);
    return dopus::default_export_folder();
}

}  // namespace tarnwick::app
