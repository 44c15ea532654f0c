/*
 * Passes trimmed lines to the process logger and, separately, appends raw text to a log file on
 * disk.
 */
#include "gpu/log_stream.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "tarnwick/base/sys.h"

namespace tarnwick::render {

void log_stream(int32_t level, std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    log_write(level, nullptr, 0, std::move(text));
}

void append_helper_log(std::string_view text) {
    const auto root = sys_getenv("LOCALAPPDATA");
    if (!root || root->empty()) return;
    try {
        std::filesystem::path folder = std::filesystem::u8path(*root) / "Tarnwick" / "logs";
        std::error_code ec;
        // The error code is not looked at: if the folder could not be made, the open below fails
        // and the function returns.
        std::filesystem::create_directories(folder, ec);
        const std::filesystem::path file = folder / "helper.log";
        // Binary mode writes the bytes as given, so the caller supplies its own line feeds.
        std::ofstream out(file, std::ios::binary | std::ios::app);
        if (!out) return;
        out.write(text.data(), std::streamsize(text.size()));
    } catch (...) {
        // The helper log is best effort.
    }
}

}  // namespace tarnwick::render
