/* The font family of the codec library's C interface: a TrueType face that
 * the caller holds in memory answers metrics, glyph indices, advances and
 * kerning in em units, and bakes one glyph at a time into a multi-channel
 * signed distance field with a true-distance alpha channel.
 *
 * Plain C: no C++ type crosses these functions and no exception leaves them.
 * Unlike the other families the font functions carry no error text: they
 * return a handle, a value or a flag. */
#ifndef TARNWICK_CODECS_FONT_ABI_H
#define TARNWICK_CODECS_FONT_ABI_H

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#define TF_EXPORT __declspec(dllexport)
#else
#define TF_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An open face. It borrows the caller's bytes: they stay alive and unchanged
 * until tf_close. A handle is read-only after tf_open, so several threads may
 * query (and bake from) one handle at once. */
typedef struct FontHandle FontHandle;

/* Font-wide vertical metrics in em units. */
typedef struct FontMetrics {
    float ascender;
    float descender;  /* negative below the baseline */
    float line_gap;
    float cap_height;
    float x_height;
} FontMetrics;

/* One baked glyph: the bitmap covers the rectangle (left, bottom)-(right,
 * top) of the glyph in em units, relative to the glyph origin. */
typedef struct GlyphBake {
    uint32_t glyph;
    float advance; /* em units */
    int32_t width;  /* pixels */
    int32_t height;
    float left;
    float bottom;
    float right;
    float top;
} GlyphBake;

/* Opens a TrueType-outline face (a single font or face `face` of a "ttcf"
 * collection). NULL for a NULL or empty buffer, a face index out of range,
 * CFF outlines, a table that runs past the buffer, a missing required table
 * (head, maxp, cmap, hhea, hmtx, loca, glyf), unitsPerEm or
 * numberOfHMetrics of 0, or no Unicode cmap subtable of format 4 or 12. */
TF_EXPORT FontHandle* tf_open(const uint8_t* bytes, int64_t length, int32_t face);

/* Releases a handle; NULL is ignored. The font bytes are not touched. */
TF_EXPORT void tf_close(FontHandle* font);

/* Writes the five metrics; nothing is written when either pointer is NULL. */
TF_EXPORT void tf_metrics(const FontHandle* font, FontMetrics* out);

/* The glyph that draws `code_point` (after the always-applied single
 * substitutions); 0 for "no glyph" and for a NULL handle. */
TF_EXPORT uint32_t tf_glyph(const FontHandle* font, uint32_t code_point);

/* The glyph's advance width in em units; 0 for a NULL handle. */
TF_EXPORT float tf_advance(const FontHandle* font, uint32_t glyph);

/* The pen movement beyond the left glyph's advance between two adjacent
 * glyphs, in em units: GPOS "kern" pair adjustments, else the legacy "kern"
 * table; 0 for a NULL handle or an unkerned pair. */
TF_EXPORT float tf_kerning(const FontHandle* font, uint32_t left, uint32_t right);

/* Bakes the glyph of `code_point` at `size` pixels per em with a distance
 * range of `range` pixels. Texels are R, G, B, A bytes, rows top first
 * (the first row is the top of the glyph).
 *
 * Returns false, writing nothing, for a NULL font or record, a size or range
 * that is not a finite number above 0 (size at most 4096, range at most 256),
 * a glyph whose outline cannot be read, or a bitmap above 4096 texels a side
 * or 4,194,304 texels in all. Otherwise *out is filled; when `buffer` is
 * not NULL and the bitmap is not empty, a `capacity` below width x height x 4
 * returns false (record filled, buffer untouched) and a large enough one
 * receives the texels. A glyph without outline (the space) gives a 0 x 0
 * bitmap and true. */
TF_EXPORT bool tf_bake(const FontHandle* font, uint32_t code_point, double size, double range, GlyphBake* out,
                       uint8_t* buffer, int64_t capacity);

#ifdef __cplusplus
}
#endif

#endif
