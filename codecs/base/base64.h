// Standard base64 (alphabet A-Z a-z 0-9 + /) decoding for the library's
// readers of text formats that embed binary data.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick::codecs {

// Appends the bytes of `text` to `out`. One or two trailing '=' are padding;
// a length that leaves a single character over, any other character
// (line breaks and blanks included) or padding before the end fails.
bool decode_base64(std::string_view text, std::vector<uint8_t>& out);

}  // namespace tarnwick::codecs
