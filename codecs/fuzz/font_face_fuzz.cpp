// The face reader over arbitrary bytes: tf_open must refuse or give a handle
// whose every query stays inside the buffer, and a glyph's outline must read
// within its point and visit budget. Small outlines are baked too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "font/bake.h"
#include "font/msdf.h"
#include "font/ttf.h"
#include "tarnwick/codecs/font/abi.h"

using namespace tarnwick::codecs::font;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that any read past the end is seen.
    std::vector<uint8_t> bytes(data, data + size);
    for (int32_t face : {0, 1}) {
        FontHandle* f = tf_open(bytes.data(), int64_t(bytes.size()), face);
        if (!f) continue;
        FontMetrics m;
        tf_metrics(f, &m);
        if (f->units_per_em <= 0) std::abort();
        for (uint32_t cp : {0x20u, 0x41u, 0x61u, 0xE9u, 0x1D400u, 0xFFFFu}) {
            const uint32_t g = tf_glyph(f, cp);
            (void)tf_advance(f, g);
            (void)tf_kerning(f, g, tf_glyph(f, 0x56));
        }
        const int64_t glyphs = f->glyph_count < 8 ? f->glyph_count : 8;
        for (int64_t g = 0; g < glyphs; ++g) {
            std::vector<PointContour> contours;
            float advance = 0;
            if (glyph_contours(*f, g, contours, advance) != font_ok) continue;
            int64_t points = 0;
            for (const PointContour& c : contours) points += int64_t(c.size());
            if (points > max_glyph_points) std::abort();
            // Bake only outlines that make a small page: the bake's cost is
            // texels x edges by design.
            const GlyphShape shape = shape_from_contours(contours);
            const Box box = control_box(shape);
            if (shape.empty() || points > 200) continue;
            const double scale = 8.0 / double(f->units_per_em);
            if ((box.max.x - box.min.x) * scale > 48 || (box.max.y - box.min.y) * scale > 48) continue;
            BakedGlyph baked;
            if (bake_glyph_index(*f, g, 8, 2, baked) == bake_ok &&
                int64_t(baked.bitmap.size()) != baked.width * baked.height * 4)
                std::abort();
        }
        tf_close(f);
    }
    return 0;
}
