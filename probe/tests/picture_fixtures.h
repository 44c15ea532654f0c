// Small generated pictures of every format the probe reads: a gradient whose
// red rises from left to right and whose green rises from top to bottom.
#pragma once

#include <filesystem>
#include <string>

namespace probe_test {

// Writes a width x height gradient in the named format ("exr", "hdr",
// "pfm", "png", "jpg", "tga") to the path; false when it could not.
bool write_gradient(const std::string& format, const std::filesystem::path& path, int width, int height);

}  // namespace probe_test
