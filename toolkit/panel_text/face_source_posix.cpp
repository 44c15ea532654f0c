#include "face_source.h"

#include "tarnwick/base/files.h"

namespace tarnwick::panel_text {
namespace {

// Open Sans stands in for the UI faces natively, as it does in the Windows
// test prefix (Debian's fonts-open-sans).
constexpr const char* kSubstituteFolder = "/usr/share/fonts/truetype/open-sans";

}  // namespace

std::vector<uint8_t> read_system_face_bytes(std::u16string_view face_name) {
    const char* file = nullptr;
    if (face_name == u"Segoe UI")
        file = "OpenSans-Regular.ttf";
    else if (face_name == u"Segoe UI Semibold")
        file = "OpenSans-Semibold.ttf";
    if (!file) return {};
    try {
        Result<std::vector<uint8_t>> bytes = read_file(std::filesystem::path(kSubstituteFolder) / file);
        return bytes.ok() ? std::move(bytes.value()) : std::vector<uint8_t>();
    } catch (...) {
        return {};
    }
}

std::filesystem::path system_fonts_folder() { return kSubstituteFolder; }

}  // namespace tarnwick::panel_text
