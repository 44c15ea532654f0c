#include "tarnwick/base/files.h"

#include <string>

#include "tarnwick/base/sys.h"

namespace tarnwick {

std::string replace_failure_text(const ReplaceOutcome& outcome, uint64_t size) {
    const std::string error = std::to_string(outcome.system_error);
    switch (outcome.step) {
        case ReplaceStep::done:
            return {};
        case ReplaceStep::create:
            return "the temporary could not be created (error " + error + ")";
        case ReplaceStep::rename:
            return "the replace failed (error " + error + "); the previous file is unchanged";
        case ReplaceStep::write:
        case ReplaceStep::flush:
        case ReplaceStep::abandoned:
            break;
    }
    return std::to_string(outcome.written) + " of " + std::to_string(size) + " bytes written (error " + error +
           "); the previous file is unchanged";
}

std::string folder_of(std::string_view path) {
    const size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos || cut == 0) return {};
    return std::string(path.substr(0, cut));
}

bool forced_write_failure(const std::filesystem::path& target) {
    try {
        const std::optional<std::string> value = sys_getenv("TARNWICK_FORCE_WRITE_FAILURE");
        if (!value || value->empty()) return false;
        // Compared in the system's own form of paths; the limit counts UTF-16
        // units on Windows, bytes elsewhere.
        const auto native = std::filesystem::path(std::u8string(value->begin(), value->end())).native();
        if (native.empty() || native.size() >= 260) return false;
        return target.native().find(native) != std::filesystem::path::string_type::npos;
    } catch (...) {
        return false;  // a value that is not UTF-8
    }
}

}  // namespace tarnwick
