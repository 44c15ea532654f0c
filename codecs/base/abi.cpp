#include "base/abi.h"

#include <cstring>

namespace tarnwick::codecs {

void copy_error_text(char (&field)[error_text_size], std::string_view text) {
    size_t n = text.size() < error_text_size - 1 ? text.size() : error_text_size - 1;
    if (n < text.size()) {
        // Step back over continuation bytes so that no sequence is cut.
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, error_text_size - n);
}

}  // namespace tarnwick::codecs
