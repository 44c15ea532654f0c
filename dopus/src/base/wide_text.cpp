#include "base/wide_text.h"

#include <cwctype>

namespace tarnwick::dopus {

std::wstring lower_wide(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out) c = wchar_t(std::towlower(wint_t(c)));
    return out;
}

}  // namespace tarnwick::dopus
