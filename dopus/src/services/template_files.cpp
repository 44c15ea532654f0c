#include "tarnwick/viewer/template_files.h"

#include <windows.h>

#include <filesystem>

#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/capture_files.h"

namespace tarnwick::dopus {

std::wstring template_folder() {
    wchar_t value[272] = {};
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_TEMPLATE_DIR", value, 272);
    if (n >= 1 && n <= 259) return value;
    // Set but longer than a path: no folder, rather than another one.
    if (n > 259) return {};
    const std::wstring exports = default_export_folder();
    return exports.empty() ? std::wstring() : exports + L"\\Templates";
}

std::wstring template_file_path(std::string_view name) {
    const std::optional<std::string> file = script::template_file_name(name);
    const std::wstring folder = template_folder();
    if (!file || folder.empty()) return {};
    const std::wstring leaf = widen(*file);
    if (leaf.empty()) return {};
    return folder + (folder.back() == L'\\' || folder.back() == L'/' ? L"" : L"\\") + leaf;
}

bool save_template_file(const script::ScriptTemplate& tpl) {
    const std::wstring path = template_file_path(tpl.name);
    if (path.empty()) return false;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    const std::wstring part = path + L".part";
    DeleteFileW(part.c_str());
    HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const std::string text = script::write_template_text(tpl);
    DWORD written = 0;
    const bool wrote = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size() &&
                       FlushFileBuffers(file);
    CloseHandle(file);
    if (!wrote || !MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(part.c_str());
        return false;
    }
    return true;
}

}  // namespace tarnwick::dopus
