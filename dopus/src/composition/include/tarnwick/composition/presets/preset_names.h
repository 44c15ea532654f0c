// Names of scene presets (setups): cleaning a typed name into one that a
// one-line record can store, comparing two names, and the UTF-8 form names
// take in the record text.
#pragma once

#include <string>
#include <string_view>

#include "tarnwick/base/utf16.h"

namespace tarnwick::dopus {

// The most UTF-16 units a clean name keeps.
inline constexpr size_t preset_name_limit = 64;

// Drops every unit below 32 and 127, trims spaces and tabs at both ends,
// keeps at most 64 units (never half of a surrogate pair) and trims the end
// again. Empty when the text holds no usable name (or memory ran out).
std::u16string clean_preset_name(std::u16string_view name);
// Same length and equal unit by unit with A-Z taken as a-z (no other unit
// folds).
bool same_preset_name(std::u16string_view a, std::u16string_view b);

// UTF-16 to UTF-8 and back: the tree's one pair (U+FFFD for what either
// side cannot carry).
using tarnwick::utf16_to_utf8;
using tarnwick::utf8_to_utf16;

}  // namespace tarnwick::dopus
