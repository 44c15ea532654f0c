// The two CPU-side pieces of the canvas beyond one distance a pixel: the
// resampling of a straight-alpha picture into a rectangle (supersampled
// bilinear, alpha-weighted, rounded corners, split into row bands on several
// threads when large), and blend spans, the record of every pixel blend a
// rasterising canvas makes, which Canvas::reblend re-applies to a buffer of
// the same geometry without evaluating any shape again.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::ui {

// One run of equal blends: `count` pixels from target index `start`
// (y * width + x, origin removed) blended with one colour at one weight
// (coverage x alpha, clamped to 0..1). `table` is the 1-based colour table
// used when re-applying, 0 for none.
struct BlendSpan {
    int32_t start = 0;
    uint32_t count = 0;
    uint8_t red = 0, green = 0, blue = 0;
    float coverage = 0;
    uint32_t table = 0;
};

// A colour table maps an old channel value to the blended one: entries
// 0..255 blue, 256..511 green, 512..767 red.
inline constexpr size_t kBlendTableSize = 768;

struct BlendSpans {
    std::vector<BlendSpan> spans;
    std::vector<std::vector<uint8_t>> tables;
    bool built = false;

    // Gives a table to every colour and weight that covers more than 255
    // pixels in spans longer than 15, and sets every span's table index.
    void build_tables();
    // Empties spans and tables for a new recording.
    void clear();
};

// Notes one blend at target pixel index `index` with effective weight `w`:
// extends the last span when it has the same colour, exactly the same
// weight and ends at `index`, else appends a new span.
void note_blend(BlendSpans& spans, int64_t index, Color colour, float w);

// The rasterising rule of a picture drawn into `rect` (the canvas's early-outs
// already passed: rect not empty, picture valid, opacity above 0).
void raster_picture(Canvas& canvas, const Rect& rect, const PixelView& picture, float opacity,
                    const float radii[4]);

}  // namespace tarnwick::ui
