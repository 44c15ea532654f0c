#include "viewer_records/templates/script_records.h"

#include <filesystem>
#include <system_error>

#include "tarnwick/base/files.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/sys.h"

namespace tarnwick::dopus {

std::string clean_script_text(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        if (c != '\r') text += c;
    }
    return text;
}

namespace {

std::string file_name_utf8(const std::wstring& path) {
    const std::u8string name = std::filesystem::path(path).filename().u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace

ScriptFileLanded read_script_file(std::wstring path, uint64_t value, bool flag, std::wstring second_path) {
    ScriptFileLanded landed;
    landed.value = value;
    landed.flag = flag;
    landed.second_path = std::move(second_path);
    landed.path = std::move(path);
    // One byte past the limit tells a file of exactly 4 MiB from a larger one.
    // Only a regular file: a pipe or a device named here could block the
    // read or never end it.
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(std::filesystem::path(landed.path), error) && !error;
    const Result<std::vector<uint8_t>> bytes =
        regular ? read_file(std::filesystem::path(landed.path), script_file_limit + 1)
                : Result<std::vector<uint8_t>>::failure("file: not a regular file");
    if (!bytes.ok()) {
        landed.error = file_name_utf8(landed.path) + " could not be read";
    } else if (bytes->size() > script_file_limit) {
        landed.error = file_name_utf8(landed.path) + " is too large to be a script";
    } else {
        landed.text = clean_script_text(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    if (!flag) {
        if (std::optional<std::string> demo = demo_folder_from_environment()) landed.demo_folder = std::move(*demo);
    }
    return landed;
}

std::optional<std::string> demo_folder_from_environment() {
    const std::optional<std::string> value = sys_getenv("TARNWICK_DEMO_DIR");
    if (!value || value->empty()) return std::nullopt;
    std::error_code error;
    const std::filesystem::path folder(std::u8string(value->begin(), value->end()));
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    // An outside setting that redirects where demo scripts come from: say so.
    std::string shown = *value;
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    TW_WARN("script: demo scripts come from {}, the folder TARNWICK_DEMO_DIR names", shown);
    return value;
}

}  // namespace tarnwick::dopus
