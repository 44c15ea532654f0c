// One level of GPU texels in a DXGI format (the fourteen BC block formats and
// the uncompressed rows the DDS decoder reads) turned into an Image. Shared
// by the DDS and KTX2 decoders so that both read texels alike.
#pragma once

#include <cstdint>

#include "tarnwick/image/image.h"

namespace tarnwick {

// Bytes of a w x h level, sticking at UINT64_MAX.
uint64_t dxgi_level_size(uint32_t format, uint64_t w, uint64_t h);
// `count` bytes at `data` hold the level; `raw` keeps signed samples as
// they are instead of mapping them by x * 0.5 + 0.5. `who` names the
// container in the DEBUG line logged on success.
Result<Image> decode_dxgi_level(uint32_t format, uint32_t w, uint32_t h, const uint8_t* data,
                                uint64_t count, bool raw, const char* who);

// The level shrunk into a box_w x box_h box as `downscale_to_fit` would
// shrink the decoded level, without holding the level's floats; a level
// that already fits is decoded as it is. `opaque` shows every texel with
// full alpha (the RGB-only BC1 formats).
Result<Image> shrink_dxgi_level(uint32_t format, uint32_t w, uint32_t h, const uint8_t* data, uint64_t count,
                                bool raw, bool opaque, uint32_t box_w, uint32_t box_h, CancelCheck cancel, void* user,
                                const char* who);

// The smallest of `levels` mip levels (level i is max(1, side >> i)) that
// still covers the picture as it shows in a box_w x box_h box: for a picture
// wider than tall, the box's height is more than its thumbnail needs.
uint32_t mip_level_for_box(uint32_t width, uint32_t height, uint32_t levels, uint32_t box_w, uint32_t box_h);

}  // namespace tarnwick
