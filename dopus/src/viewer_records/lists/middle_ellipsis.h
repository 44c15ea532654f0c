// Shortening a text around "…" so that its start and its end both stay
// readable (file names differ most at their ends).
#pragma once

#include <cstddef>
#include <string>

namespace tarnwick::dopus {

// For 2 < n < the text's length: the first n / 2 characters, "…" and the
// last n - n / 2 - 1, n characters in all (UTF-16 code units). Otherwise the
// text unchanged.
std::u16string middle_ellipsis(const std::u16string& text, size_t n);

}  // namespace tarnwick::dopus
