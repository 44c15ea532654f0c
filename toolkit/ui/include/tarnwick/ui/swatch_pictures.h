// Swatch pictures: the BGRA pictures of gallery tiles (environments, gobos,
// backdrops, floors), shared between galleries. Files are PNG, JPEG or TGA
// of at most 1 MiB and 1024 x 1024 pixels; a file's header is checked
// against those limits before anything is decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::ui {

inline constexpr uint64_t kMaxSwatchFileBytes = 1048576;
inline constexpr int32_t kMaxSwatchSide = 1024;

// One picture, held as a shared pointer to const. Each one counts towards
// swatch_picture_count and swatch_picture_bytes while it lives.
class SwatchPicture {
public:
    SwatchPicture(std::vector<uint8_t> bgra, int32_t width, int32_t height);
    ~SwatchPicture();
    SwatchPicture(const SwatchPicture&) = delete;
    SwatchPicture& operator=(const SwatchPicture&) = delete;

    const std::vector<uint8_t> bgra;  // width x height x 4, rows from the top
    const int32_t width, height;
};

// A background decoder's result; empty (0 x 0) when decoding failed.
struct BgraImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;
};

class SwatchPictures {
public:
    std::vector<std::shared_ptr<const SwatchPicture>> slots;
    int32_t filled = 0;  // slots filled by the last set or load_files

    // The picture of a slot; an empty view for an index out of range or an
    // empty slot.
    PixelView get(size_t index) const;
    // One slot an image; an image is taken when its sides are above 0 and it
    // holds exactly width x height x 4 bytes. The number taken.
    int32_t set(const std::vector<BgraImage>& images);
    // One slot a path (UTF-8), sharing pictures other galleries read from the
    // same file (paths meet regardless of ASCII case and of '/' or '\').
    // The number of slots filled. Keep all calls of a process on one thread
    // at a time.
    int32_t load_files(const std::vector<std::string>& paths);
};

// One image a path, in order, decoded in parallel on the process's workers
// without the shared cache; a path that fails gives an empty image.
std::vector<BgraImage> decode_swatch_files(const std::vector<std::string>& paths);

int64_t swatch_picture_count();
int64_t swatch_picture_bytes();

}  // namespace tarnwick::ui
