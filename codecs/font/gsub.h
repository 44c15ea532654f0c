// Code point to glyph: the cmap lookup followed by the single substitutions
// that the font asks to be always applied (GSUB "rvrn" and "rlig" of the
// default language system of "latn", else "DFLT").
#pragma once

#include <cstdint>

#include "font/ttf.h"

namespace tarnwick::codecs::font {

// The glyph's index in the Coverage table at `at` (format 1 or 2), or -1.
int64_t coverage_index(const FontBytes& b, int64_t at, uint32_t glyph);

// The ScriptList record offset of "latn", else of "DFLT", as the default
// LangSys position; -1 when neither script or no default language system.
int64_t default_lang_sys(const FontBytes& b, int64_t script_list);

// The glyph for a code point; 0 for none.
uint32_t glyph_for(const FontHandle& f, uint32_t code_point);

}  // namespace tarnwick::codecs::font
