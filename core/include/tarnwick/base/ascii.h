// ASCII letter case, as file formats and extensions compare it: only A-Z
// and a-z fold, every other byte (UTF-8 included) stands for itself.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tarnwick {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Every `from` in `text` replaced by `to`, left to right; a replacement is
// not searched again. `from` must not be empty.
inline void replace_every(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Text from a file made fit for a message: bytes 0x20-0x7E other than the
// backslash stand for themselves, every other byte becomes \xNN; at most `limit`
// characters in all, the last three "..." when the text is cut (an escape
// is never split).
inline std::string printable_excerpt(std::string_view text, size_t limit = 32) {
    static constexpr char hex[] = "0123456789abcdef";
    auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x7f && c != '\\'; };
    size_t whole = 0;
    for (char c : text) whole += plain(static_cast<unsigned char>(c)) ? 1 : 4;
    const bool cut = whole > limit;
    const size_t room = !cut ? limit : limit < 3 ? 0 : limit - 3;
    std::string out;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (out.size() + (plain(c) ? 1 : 4) > room) break;
        if (plain(c)) {
            out.push_back(ch);
        } else {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    if (cut && limit >= 3) out += "...";
    return out;
}

// The printable start of a word from a file, for a message that quotes it:
// the bytes before the first one outside 0x20-0x7E (or a backslash), at
// most `limit` characters in all, the last three "..." when anything is
// left out (unprintable bytes or the rest of a long word).
inline std::string printable_prefix(std::string_view text, size_t limit = 32) {
    size_t n = 0;
    while (n < text.size() && static_cast<unsigned char>(text[n]) >= 0x20 &&
           static_cast<unsigned char>(text[n]) < 0x7f && text[n] != '\\')
        ++n;
    if (n == text.size() && n <= limit) return std::string(text);
    const size_t room = limit < 3 ? 0 : limit - 3;
    return std::string(text.substr(0, std::min(n, room))) + "...";
}

}  // namespace tarnwick
