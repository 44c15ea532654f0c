// UTF-8 encoding of one code point, shared by the text readers (JSON, XML).
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace tarnwick::codecs
