// The zero-filled output picture of an analysis step: its own size, the
// source's `transfer` and `two_channel`.
#pragma once

#include "tarnwick/image/image.h"

namespace tarnwick {

inline Image blank_like(const Image& source, uint32_t width, uint32_t height) {
    Image out;
    out.width = width;
    out.height = height;
    out.transfer = source.transfer;
    out.two_channel = source.two_channel;
    out.pixels.assign(size_t(width) * height * 4, 0.0f);
    return out;
}

}  // namespace tarnwick
