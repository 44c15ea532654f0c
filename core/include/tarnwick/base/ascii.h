// ASCII letter case, as file formats and extensions compare it: only A-Z
// and a-z fold, every other byte (UTF-8 included) stands for itself.
#pragma once

#include <string_view>

namespace tarnwick {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace tarnwick
