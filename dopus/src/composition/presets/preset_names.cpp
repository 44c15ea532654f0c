#include "composition/presets/preset_names.h"

#include <new>

namespace tarnwick::dopus {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }
bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void trim_end(std::u16string& s) {
    while (!s.empty() && is_blank(s.back())) s.pop_back();
}

void put_utf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | c >> 6));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | c >> 12));
        out.push_back(char(0x80 | (c >> 6 & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | c >> 18));
        out.push_back(char(0x80 | (c >> 12 & 0x3F)));
        out.push_back(char(0x80 | (c >> 6 & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

void put_utf16(char32_t c, std::u16string& out) {
    if (c < 0x10000) {
        out.push_back(char16_t(c));
    } else {
        c -= 0x10000;
        out.push_back(char16_t(0xD800 + (c >> 10)));
        out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    }
}

}  // namespace

std::u16string clean_preset_name(std::u16string_view name) {
    try {
        std::u16string kept;
        kept.reserve(name.size());
        for (char16_t c : name)
            if (c >= 32 && c != 127) kept.push_back(c);
        size_t first = 0;
        while (first < kept.size() && is_blank(kept[first])) ++first;
        kept.erase(0, first);
        trim_end(kept);
        if (kept.size() > preset_name_limit) {
            kept.resize(preset_name_limit);
            if (is_high_surrogate(kept.back())) kept.pop_back();
            trim_end(kept);
        }
        return kept;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool same_preset_name(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
            c = 0xFFFD;
        }
        put_utf8(c, out);
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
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
        // A bad lead byte, or a sequence cut short or broken by a byte that
        // does not continue it, is one replacement character; the byte that
        // broke it starts the next character.
        size_t k = 1;
        for (; k < length && i + k < text.size(); ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) break;
            c = c << 6 | (next & 0x3F);
        }
        if (length == 0 || k < length || c < minimum || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            out.push_back(u'\xFFFD');
            i += length == 0 ? 1 : k;
            continue;
        }
        put_utf16(c, out);
        i += length;
    }
    return out;
}

}  // namespace tarnwick::dopus
