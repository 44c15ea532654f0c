#include "tarnwick/viewer_records/capture/movie_files.h"

namespace tarnwick::dopus {

namespace {

constexpr uint32_t last_number = 999;

// The name's stem and extension, the extension starting at the last dot
// that is not the first character (".mp4" has none).
void split_name(const std::filesystem::path& output, std::wstring& stem, std::wstring& extension) {
    const std::wstring name = output.filename().wstring();
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0) {
        stem = name;
        extension.clear();
    } else {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
}

std::wstring number(uint32_t index) { return index == 0 ? std::wstring() : L"_" + std::to_wstring(index); }

}  // namespace

std::filesystem::path numbered_name(const std::filesystem::path& output, uint32_t index) {
    if (index > last_number || output.filename().empty()) return {};
    std::wstring stem, extension;
    split_name(output, stem, extension);
    return output.parent_path() / (stem + number(index) + extension);
}

std::filesystem::path beside_name(const std::filesystem::path& output, const std::string& suffix, uint32_t index) {
    if (index > last_number || output.filename().empty()) return {};
    std::wstring stem, extension;
    split_name(output, stem, extension);
    return output.parent_path() / (stem + number(index) + std::filesystem::path(suffix).wstring());
}

std::filesystem::path move_onto_free_name(const std::filesystem::path& part, const std::filesystem::path& output) {
    for (uint32_t i = 0; i <= last_number; ++i) {
        bool taken = false;
        const std::filesystem::path target = numbered_name(output, i);
        if (target.empty()) break;
        if (move_to_new_name(part, target, taken)) return target;
        if (!taken) break;
    }
    return {};
}

std::filesystem::path write_movie_file(const std::filesystem::path& output, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return {};
    std::wstring stem, extension;
    split_name(output, stem, extension);
    const std::string suffix = ".tarnwick-part" + std::filesystem::path(extension).string();
    for (uint32_t i = 0; i <= last_number; ++i) {
        const std::filesystem::path part = beside_name(output, suffix, i);
        if (part.empty()) break;
        bool taken = false;
        if (!write_new_file(part, bytes, taken)) {
            if (taken) continue;
            return {};
        }
        std::filesystem::path written = move_onto_free_name(part, output);
        if (written.empty()) delete_file(part);
        return written;
    }
    return {};
}

}  // namespace tarnwick::dopus
