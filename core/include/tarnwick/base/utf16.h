// UTF-8 and UTF-16: the one conversion pair of the tree, for names, paths and
// texts that cross into UTF-16 (Win32's wide strings, the panel toolkit's
// texts) and back.
//
// Neither direction refuses bad input, so a name that cannot be carried
// exactly still arrives as something a person can read: an unpaired
// surrogate becomes U+FFFD; in UTF-8 a bad lead byte is one U+FFFD, a
// sequence cut short or broken by a byte that does not continue it is one
// (the byte that broke it starts the next character), and a whole sequence
// that is overlong or spells a surrogate or a value past U+10FFFF is one.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

std::string utf16_to_utf8(std::u16string_view text);
std::u16string utf8_to_utf16(std::string_view text);

// The same for wchar_t text. Win32's wide strings are UTF-16; where wchar_t
// is 32 bits wide (POSIX) a wide string is UTF-32, with the same
// replacements (a unit past U+10FFFF is U+FFFD too).
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

}  // namespace tarnwick
