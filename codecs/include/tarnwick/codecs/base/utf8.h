// UTF-8 encoding of one code point, shared by the text readers (JSON, XML),
// and the checks that tell text from damaged bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::codecs {

// Appends the UTF-8 form of `cp` (at most 0x10FFFF; callers check).
inline void append_utf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
        s.push_back(char(cp));
    } else if (cp < 0x800) {
        s.push_back(char(0xC0 | cp >> 6));
        s.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp <= 0xFFFF) {
        s.push_back(char(0xE0 | cp >> 12));
        s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(char(0xF0 | cp >> 18));
        s.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Calls `each` with every code point of `text`; false at the first byte that
// does not start a well-formed sequence (a stray continuation byte, a lead
// byte above F4, a sequence cut off, an overlong form, a surrogate, or a
// value above 10FFFF). An empty text is valid.
template <class Each>
bool for_each_code_point(std::string_view text, Each&& each) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            each(uint32_t(lead));
            ++i;
            continue;
        }
        size_t length;
        uint32_t value, minimum;
        if ((lead & 0xE0) == 0xC0) length = 2, value = lead & 0x1F, minimum = 0x80;
        else if ((lead & 0xF0) == 0xE0) length = 3, value = lead & 0x0F, minimum = 0x800;
        else if ((lead & 0xF8) == 0xF0) length = 4, value = lead & 0x07, minimum = 0x10000;
        else return false;
        if (text.size() - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = value << 6 | (next & 0x3F);
        }
        if (value < minimum || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return false;
        each(value);
        i += length;
    }
    return true;
}

inline bool is_valid_utf8(std::string_view text) {
    return for_each_code_point(text, [](uint32_t) {});
}

// Text a message may quote as it stands: valid UTF-8 without control
// characters (C0, DEL, C1).
inline bool is_printable_utf8(std::string_view text) {
    bool printable = true;
    const bool valid = for_each_code_point(text, [&](uint32_t c) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) printable = false;
    });
    return valid && printable;
}

}  // namespace tarnwick::codecs
