// The comparisons every list rule of the viewer window uses on texts: equal
// means the same length and the same bytes (or UTF-16 code units), case
// counting; the order is byte by byte as unsigned bytes, a prefix before
// the longer text.
#pragma once

#include <string_view>

namespace tarnwick::dopus {

// Byte order as unsigned bytes; a text comes before every longer text it
// begins. std::string_view's own compare is this order (char_traits<char>
// compares as unsigned char).
inline bool text_before(std::string_view a, std::string_view b) { return a.compare(b) < 0; }

}  // namespace tarnwick::dopus
