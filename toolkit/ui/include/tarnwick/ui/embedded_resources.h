// Toolbar and panel glyphs stored as raw-data (RT_RCDATA) resources inside
// the program: each PNG is named by the glyph's name in upper case, an
// underscore and its pixel size (CAMERA_FREE_24).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::ui {

// The bytes of the resource NAME_SIZE (name upper-cased byte by byte) of the
// module that holds this code; empty when there is none, it is empty, or it
// cannot be loaded. Never throws.
std::vector<uint8_t> read_embedded_resource(std::string_view name, int32_t size) noexcept;

// The raw-data resource NAME (ASCII, taken as it is) of the module that
// holds this code, as a view of its bytes in the module's image, which stay
// there while the module is loaded; empty as above.
std::span<const uint8_t> named_resource_view(std::string_view name) noexcept;

// Makes read_embedded_resource the toolkit's resource reader.
void install_resource_reader();

}  // namespace tarnwick::ui
