/*
 * Converts text between UTF-8 and UTF-16 or wchar_t, with one decoder and one encoder shared by
 * all unit types. Malformed input does not stop a conversion: it comes out as U+FFFD and reading
 * goes on after it. Surrogate pairs are made and read only where the unit is narrower than four
 * bytes.
 */
#include "tarnwick/base/utf16.h"

#include <cstdint>
#include <type_traits>

#include "tarnwick/codecs/base/utf8.h"

namespace tarnwick {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// One code point in UTF-16 units, or as one UTF-32 unit.
template <typename Unit>
void put_unit(char32_t c, std::basic_string<Unit>& out) {
    if (sizeof(Unit) >= 4 || c < 0x10000) {
        out.push_back(Unit(c));
    } else {
        // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten bits,
        // 0x200, give 0xDE00.
        c -= 0x10000;
        out.push_back(Unit(0xD800 + (c >> 10)));
        out.push_back(Unit(0xDC00 + (c & 0x3FF)));
    }
}

template <typename Unit>
std::basic_string<Unit> from_utf8(std::string_view text) {
    std::basic_string<Unit> out;
    // Enough for the whole result, since no sequence yields more units than it has bytes.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t c = 0, minimum = 0;
        if (lead < 0x80) length = 1, c = lead;
        else if (lead >= 0xC2 && lead <= 0xDF) length = 2, c = lead & 0x1F, minimum = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3, c = lead & 0x0F, minimum = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4) length = 4, c = lead & 0x07, minimum = 0x10000;
        // Ends as the count of bytes that belong to the sequence; the byte that broke it is not
        // counted.
        size_t k = 1;
        for (; k < length && i + k < text.size(); ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) break;
            c = c << 6 | (next & 0x3F);
        }
        // The minimum refuses overlong forms: E0 80 80 decodes to 0, below 0x800.
        if (length == 0 || k < length || c < minimum || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            out.push_back(Unit(REPLACEMENT));
            // E2 82 41 gives one U+FFFD for its first two bytes, then 41 is read afresh as a lead.
            // The step is at least 1, so the loop ends.
            i += length == 0 ? 1 : k;
            continue;
        }
        put_unit(c, out);
        i += length;
    }
    return out;
}

template <typename Unit>
std::string to_utf8(std::basic_string_view<Unit> text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // By way of the unsigned type, a negative 32-bit unit becomes a value above 0x10FFFF and
        // is replaced below.
        char32_t c = char32_t(std::make_unsigned_t<Unit>(text[i]));
        const bool pair =
            sizeof(Unit) < 4 && is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(char32_t(text[i + 1]));
        if (pair) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (is_high_surrogate(c) || is_low_surrogate(c) || c > 0x10FFFF) {
            c = REPLACEMENT;
        }
        codecs::append_utf8(out, uint32_t(c));
    }
    return out;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) { return to_utf8(text); }
std::u16string utf8_to_utf16(std::string_view text) { return from_utf8<char16_t>(text); }
std::wstring widen(std::string_view utf8) { return from_utf8<wchar_t>(utf8); }
std::string narrow(std::wstring_view wide) { return to_utf8(wide); }

}  // namespace tarnwick
