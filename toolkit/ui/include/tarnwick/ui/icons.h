// The icon store: 211 named icons, each a 24-pixel and a 48-pixel 8-bit
// alpha mask that widgets tint when they paint. Pictures come from PNG files
// in a folder (name_24.png, name_48.png) or through the installed resource
// reader; a picture that is missing, too large a file, not of its size class
// by its header, or fails to decode leaves its entry empty.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/ui/canvas.h"
#include "tarnwick/ui/resource_reader.h"

namespace tarnwick::ui {

inline constexpr int32_t kIconCount = 211;
// Number 52 names no icon: a reserved slot that is never looked up.
inline constexpr int32_t kReservedIcon = 52;
// What a complete set loads: both sizes of every icon but the reserved one.
inline constexpr int32_t kLoadableIconPictures = 2 * (kIconCount - 1);
// The largest icon file read from a folder.
inline constexpr uint64_t kMaxIconFileBytes = 262144;

// 24 for a class below 2, else 48.
int32_t icon_pixel_size(int32_t size_class);

// The name of icon n ("eye" for 86); empty for the reserved number and for
// numbers outside 0..210.
std::string_view icon_name(int32_t n);

struct IconImage {
    std::vector<uint8_t> alpha;  // width x height, rows from the top
    int32_t width = 0, height = 0;
};

class IconStore {
public:
    std::array<IconImage, size_t(kIconCount) * 2> images;  // icon n: small at 2n, large at 2n + 1
    uint32_t reserved = 0;
    int32_t loaded = 0;
    std::string source;  // "the module's own resources" or the folder
    float load_ms = 0;

    // Reloads every icon from folder/name_SIZE.png; the number of pictures
    // loaded (0..420).
    int32_t load(const std::filesystem::path& folder);
    // Reloads every icon through the installed resource reader.
    int32_t load_resources();
    // Reloads every icon through `reader`, emptying every entry first.
    int32_t load_with(const ResourceReader& reader);

    // The large picture for a class above 1, else the small one; an empty
    // view for n outside 0..210 or an empty entry.
    PixelView mask(int32_t n, int32_t size_class) const;
};

}  // namespace tarnwick::ui
