// The picture size limit every decoder, importer and the render helper share.
#pragma once

#include <cstdint>

namespace tarnwick {

// The most pixels of one picture: 64 Mi (67,108,864, a square of 8192 a
// side; exactly the limit is allowed). A full decode of a larger picture, a
// scaled decode to a larger output and a texture whose header declares more
// are refused before any pixel is decoded, so no peer's or file's word makes
// a decoder allocate beyond about 1 GiB of float RGBA.
inline constexpr uint64_t picture_pixel_limit = uint64_t(64) << 20;

}  // namespace tarnwick
