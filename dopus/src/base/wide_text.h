// Letter case of wide text, as the viewer compares file names, paths and
// program images: each character folded by the C library's towlower.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::dopus {

std::wstring lower_wide(std::wstring_view text);

}  // namespace tarnwick::dopus
