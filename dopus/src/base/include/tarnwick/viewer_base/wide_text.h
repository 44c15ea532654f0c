// Letter case of wide text, as the viewer compares file names, paths and
// program images: each character folded by the C library's towlower.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::dopus {

std::wstring lower_wide(std::wstring_view text);

// Whether `text` ends with `tail`, the letters A-Z of `text` compared as
// lower case (`tail` is written in lower case: file extensions).
bool ends_with_no_case(std::wstring_view text, std::wstring_view tail);

}  // namespace tarnwick::dopus
