// Names of scene presets (setups): cleaning a typed name into one that a
// one-line record can store, comparing two names, and the UTF-8 form names
// take in the record text.
#pragma once

#include <string>
#include <string_view>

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

// UTF-16 to UTF-8 and back. Neither refuses bad input: an unpaired
// surrogate, or a UTF-8 sequence that is malformed, overlong or names a
// surrogate or a value past U+10FFFF, becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace tarnwick::dopus
