/*
 * Turns text into names of a limited byte length: valid UTF-8 is kept, while control characters
 * and broken bytes become a replacement mark.
 */
#include "tarnwick/script/answer_names.h"

#include <cstdint>

namespace tarnwick::script {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at `at`, 0 when none starts there.
size_t sequence_at(std::string_view s, size_t at) {
    const auto b = static_cast<unsigned char>(s[at]);
    if (b < 0x80) return 1;
    size_t n = 0;
    uint32_t c = 0;
    if ((b >> 5) == 6) n = 2, c = b & 0x1F;
    else if ((b >> 4) == 14) n = 3, c = b & 0x0F;
    else if ((b >> 3) == 30) n = 4, c = b & 0x07;
    else return 0;
    if (at + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[at + k]);
        if ((t >> 6) != 2) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    static constexpr uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values past Unicode's end. The bytes C0 80 decode to
    // 0, below the least value 0x80 for two bytes, so they give 0.
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 0;
    return n;
}

}  // namespace

std::string answer_name(std::string_view name, size_t limit) {
    std::string out;
    out.reserve(name.size() < limit ? name.size() : limit);
    for (size_t i = 0; i < name.size();) {
        const size_t n = sequence_at(name, i);
        const auto b = static_cast<unsigned char>(name[i]);
        const bool replace = n == 0 || (n == 1 && (b < 0x20 || b == 0x7F));
        const std::string_view piece = replace ? kReplacement : name.substr(i, n);
        // The limit counts bytes, and a piece that doesn't fit whole ends the name, so no sequence
        // is cut in half.
        if (out.size() + piece.size() > limit) break;
        out += piece;
        // A replaced byte moves on by one only, so a good character right after it is still read.
        i += replace ? 1 : n;
    }
    return out;
}

// Printable ASCII within the limit stays as it is; anything else is rebuilt.
void clean_answer_name(std::string& name, size_t limit) {
    bool plain = name.size() <= limit;
    for (size_t i = 0; plain && i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        plain = b >= 0x20 && b < 0x7F;
    }
    if (!plain) name = answer_name(name, limit);
}

std::string entry_command_text(std::string_view command, size_t limit) {
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.remove_suffix(1);
    return answer_name(command, limit);
}

}  // namespace tarnwick::script
