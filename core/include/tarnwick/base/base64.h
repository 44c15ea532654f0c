// Standard base64 (alphabet A-Z a-z 0-9 + /, padding =), without line breaks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// 4 * ceil(n / 3) characters, padded with '='. Never fails.
std::string base64_encode(std::span<const uint8_t> bytes);

// Fills `out` and returns true, or empties it and returns false. One or two
// '=' at the very end may be present or absent; any other byte outside the
// alphabet (whitespace included) refuses the text, and so does a length
// that leaves a remainder of 1 after the padding is dropped.
bool base64_decode(std::string_view text, std::vector<uint8_t>& out);

}  // namespace tarnwick
