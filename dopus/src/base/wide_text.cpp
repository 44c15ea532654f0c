/*
 * Lowers whole strings through the current C locale, and tests suffixes folding only A to Z.
 */
#include "tarnwick/viewer_base/wide_text.h"

#include <cwctype>

namespace tarnwick::dopus {

std::wstring lower_wide(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out) c = wchar_t(std::towlower(wint_t(c)));
    return out;
}

// Only `text` is folded, so `tail` must hold no capitals A to Z: "A.PNG" matches ".png", never
// ".PNG".
bool ends_with_no_case(std::wstring_view text, std::wstring_view tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        wchar_t c = text[text.size() - tail.size() + i];
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
        if (c != tail[i]) return false;
    }
    return true;
}

}  // namespace tarnwick::dopus
