/*
 * Converts a 64-bit hash to fixed-width hex and back, with 0 paired with the empty text.
 */
#include "tarnwick/viewer_base/hash16.h"

#include <fmt/format.h>

namespace tarnwick::dopus {

std::string hash_to_hex16(uint64_t hash) {
    if (hash == 0) return {};
    // Padded with zeros, so 0xab gives fourteen zeros and then ab.
    return fmt::format("{:016x}", hash);
}

uint64_t parse_hash16(std::string_view text) {
    if (text.size() != 16) return 0;
    uint64_t value = 0;
    for (char c : text) {
        uint64_t digit = 0;
        if (c >= '0' && c <= '9') digit = uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f') digit = uint64_t(c - 'a' + 10);
        else return 0;
        value = value << 4 | digit;
    }
    return value;
}

}  // namespace tarnwick::dopus
