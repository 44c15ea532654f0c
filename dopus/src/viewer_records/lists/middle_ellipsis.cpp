/*
 * Cuts the middle out of a text: n = 18 keeps the first 9 units, the ellipsis and the last 8.
 */
#include "viewer_records/lists/middle_ellipsis.h"

namespace tarnwick::dopus {

std::u16string middle_ellipsis(const std::u16string& text, size_t n) {
    if (n <= 2 || n >= text.size()) return text;
    const size_t head = n / 2;
    const size_t tail = n - head - 1;
    return text.substr(0, head) + u"\u2026" + text.substr(text.size() - tail);
}

}  // namespace tarnwick::dopus
