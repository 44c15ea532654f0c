// The widget toolkit's resource hook: the host installs a reader that finds
// a glyph's PNG bytes by name and pixel size (the stand-alone viewer and the
// Explorer extension read their own module's resources); the icon store
// asks through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tarnwick::ui {

using ResourceReader = std::function<std::vector<uint8_t>(std::string_view name, int32_t size)>;

// Stores `reader` as the process-wide reader, destroying the one before.
void set_resource_reader(ResourceReader reader);

// True when a reader is installed.
bool has_resource_reader();

// The bytes the installed reader gives for (name, size); empty when none is
// installed or it finds nothing.
std::vector<uint8_t> read_resource(std::string_view name, int32_t size);

}  // namespace tarnwick::ui
