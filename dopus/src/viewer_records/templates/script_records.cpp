/*
 * Cleans script bytes for reading and finds an optional demo folder named by the environment.
 */
#include "tarnwick/viewer_records/templates/script_records.h"

#include <filesystem>
#include <system_error>

#include "tarnwick/base/log.h"
#include "tarnwick/base/sys.h"

namespace tarnwick::dopus {

std::string clean_script_text(std::string_view bytes) {
    // Drops a UTF-8 byte order mark, which would otherwise stick to the first word.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        if (c != '\r') text += c;
    }
    return text;
}

std::optional<std::string> demo_folder_from_environment() {
    const std::optional<std::string> value = sys_getenv("TARNWICK_DEMO_DIR");
    if (!value || value->empty()) return std::nullopt;
    std::error_code error;
    // Going through u8string makes the path read the bytes as UTF-8 on each platform.
    const std::filesystem::path folder(std::u8string(value->begin(), value->end()));
    // The error code form returns false on failure instead of throwing.
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    // An outside setting that redirects where demo scripts come from: say so.
    std::string shown = *value;
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    TW_WARN("script: demo scripts come from {}, the folder TARNWICK_DEMO_DIR names", shown);
    // Returns the value as given; the question marks go into the log alone.
    return value;
}

}  // namespace tarnwick::dopus
