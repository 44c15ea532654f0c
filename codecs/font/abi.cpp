// The exported font entry points. None of them lets an exception out: a
// failure (out of memory included) is a NULL handle, a 0 or a false.
#include "tarnwick/codecs/font/abi.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "font/bake.h"
#include "font/gsub.h"
#include "font/kern.h"
#include "font/ttf.h"

using namespace tarnwick::codecs::font;

// The records cross the C interface: their layout is part of it.
static_assert(sizeof(FontMetrics) == 20);
static_assert(sizeof(GlyphBake) == 32 && offsetof(GlyphBake, width) == 8 && offsetof(GlyphBake, top) == 28);

extern "C" TF_EXPORT FontHandle* tf_open(const uint8_t* bytes, int64_t length, int32_t face) {
    if (!bytes || length < 4) return nullptr;
    try {
        const FontBytes b{bytes, length};
        int64_t directory = 0;
        if (b.u32(0) == tag("ttcf")) {
            const uint32_t faces = b.u32(8);
            if (face < 0 || uint32_t(face) >= faces) return nullptr;
            const int64_t at = 12 + 4 * int64_t(face);
            if (!b.has(at, 4) || b.u32(at) >= uint64_t(length)) return nullptr;
            directory = b.u32(at);
        } else if (face != 0) {
            return nullptr;
        }
        auto* font = new (std::nothrow) FontHandle;
        if (!font) return nullptr;
        if (!font_open(*font, bytes, length, directory)) {
            delete font;
            return nullptr;
        }
        return font;
    } catch (...) {
        return nullptr;
    }
}

extern "C" TF_EXPORT void tf_close(FontHandle* font) { delete font; }

extern "C" TF_EXPORT void tf_metrics(const FontHandle* font, FontMetrics* out) {
    if (!font || !out) return;
    const float em = font->units_per_em;
    out->ascender = font->ascender / em;
    out->descender = font->descender / em;
    out->line_gap = font->line_gap / em;
    out->cap_height = font->cap_height / em;
    out->x_height = font->x_height / em;
}

extern "C" TF_EXPORT uint32_t tf_glyph(const FontHandle* font, uint32_t code_point) {
    if (!font) return 0;
    try {
        return glyph_for(*font, code_point);
    } catch (...) {
        return 0;
    }
}

extern "C" TF_EXPORT float tf_advance(const FontHandle* font, uint32_t glyph) {
    if (!font) return 0;
    return float(glyph_advance(*font, glyph)) / font->units_per_em;
}

extern "C" TF_EXPORT float tf_kerning(const FontHandle* font, uint32_t left, uint32_t right) {
    if (!font) return 0;
    try {
        return float(gpos_pair(*font, left, right)) / font->units_per_em;
    } catch (...) {
        return 0;
    }
}

extern "C" TF_EXPORT bool tf_bake(const FontHandle* font, uint32_t code_point, double size, double range,
                                  GlyphBake* out, uint8_t* buffer, int64_t capacity) {
    if (!font || !out) return false;
    // The panel text bakes at 32 with a range of 6; a size or range that is
    // not a positive finite number, or an absurd one, would only make a
    // bogus placement or a giant bitmap.
    if (!std::isfinite(size) || !std::isfinite(range) || size <= 0 || range <= 0 || size > 4096 || range > 256)
        return false;
    try {
        BakedGlyph baked;
        if (bake_glyph_index(*font, glyph_for(*font, code_point), size, range, baked) != bake_ok) return false;
        out->glyph = uint32_t(baked.glyph);
        out->advance = baked.advance;
        out->width = int32_t(baked.width);
        out->height = int32_t(baked.height);
        out->left = baked.left;
        out->bottom = baked.bottom;
        out->right = baked.right;
        out->top = baked.top;
        if (buffer) {
            const int64_t need = baked.width * baked.height * 4;
            if (need > 0) {
                if (capacity < need) return false;
                std::memcpy(buffer, baked.bitmap.data(), size_t(need));
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}
