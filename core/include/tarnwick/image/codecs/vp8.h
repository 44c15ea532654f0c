// The lossy WebP bitstream: one VP8 key frame decoded into 8-bit Y, U and V
// planes in 4:2:0 layout.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarnwick/image/image.h"

namespace tarnwick {

// A decoded frame, rows from the top. luma holds width × height samples
// (stride = width); u and v hold chroma_width × ((height + 1) / 2) samples
// each, chroma_width = (width + 1) / 2.
struct YuvPlanes {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t luma_stride = 0;
    uint32_t chroma_width = 0;
    std::vector<uint8_t> luma;
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;
};

// Width and height of a "VP8 " payload from its frame tag and key-frame
// header alone (14 bits each; the scaling bits are ignored). Returns "" or
// "vp8: truncated frame header" (9 bytes or fewer), "vp8: not a key frame"
// (an inter frame or a bad start code), "vp8: implausible dimensions" (a
// side of 0).
std::string vp8_read_header(ByteView payload, uint32_t& width, uint32_t& height);

// Decodes the key frame of a "VP8 " payload. Returns "" or "vp8: truncated
// frame header", "vp8: a still image must carry a key frame", "vp8: bad
// key-frame start code", "vp8: implausible dimensions", "vp8: first
// partition runs past the chunk", "vp8: truncated partition size table", "vp8:
// a token partition runs past the chunk", "vp8: the first partition ends
// before its macroblock modes", "vp8: a token partition ends before its
// macroblocks". Other damage to the data is not detected. Sides are bounded
// by their 14 bits only; callers limit the pixel count. A failed allocation
// throws std::bad_alloc.
std::string vp8_decode_frame(ByteView payload, YuvPlanes& out);

// One decoded luma row and the two chroma rows its 4:2:0 upsampling blends:
// the nearest (row y / 2) and the one across that sample's centre (y / 2 - 1
// for even y, y / 2 + 1 for odd, the edge row itself at the top and bottom).
// Each pointer holds the row's samples (width, or (width + 1) / 2 for
// chroma) and is valid during the call only.
struct Vp8Row {
    uint32_t y = 0;
    const uint8_t* luma = nullptr;
    const uint8_t *u_near = nullptr, *u_far = nullptr;
    const uint8_t *v_near = nullptr, *v_far = nullptr;
};
// Called with the frame's size before the first row; a non-empty return
// stops the decode with that text.
using Vp8StartFn = std::function<std::string(uint32_t width, uint32_t height)>;
using Vp8RowFn = std::function<void(const Vp8Row& row)>;

// The key frame of a "VP8 " payload row by row, top to bottom, holding some
// rows of macroblocks (three for a small frame; for a large one a third of
// them, at least eight and at most about 8 MB); the same samples and error texts as
// vp8_decode_frame. The errors of the frame header and of the first
// partition (the modes) come before `start`; a token partition that ends
// early fails after it, once the rows before the cut are out. `start` is
// called on the calling thread; `row` is called on it for a small frame and
// on a thread of the decoder's own for a large one (never two calls at
// once). What `row` throws comes out of this call.
std::string vp8_decode_rows(ByteView payload, const Vp8StartFn& start, const Vp8RowFn& row);

}  // namespace tarnwick
