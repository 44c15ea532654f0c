#include "panel_text/face_source.h"

#include <fstream>
#include <iterator>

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
    std::ifstream in(std::filesystem::path(kSubstituteFolder) / file, std::ios::binary);
    if (!in) return {};
    try {
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (...) {
        return {};
    }
}

std::filesystem::path system_fonts_folder() { return kSubstituteFolder; }

}  // namespace tarnwick::panel_text
