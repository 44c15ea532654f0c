// The one UTF-8/UTF-16 pair: exact for what either side can carry, U+FFFD for
// what it cannot, in both the char16_t and the wchar_t forms.
#include <gtest/gtest.h>

#include <string>

#include "tarnwick/base/utf16.h"

using namespace tarnwick;

namespace {

// The same text as a UTF-16 and as a wide literal: the compiler writes the
// wide one in the platform's own wide encoding (UTF-16 on Windows, UTF-32
// elsewhere), which is what widen must give.
#define BOTH(text) u##text, L##text

TEST(Utf16, Utf8InputTakesReplacementsForWhatIsIllFormed) {
    struct Case {
        const char* in;
        std::u16string utf16;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", BOTH("")},
        {"Caf\xC3\xA9 \xF0\x9F\x98\x80", BOTH("Caf\u00E9 \U0001F600")},
        {"\xE2\x82\xAC", BOTH("\u20AC")},
        {"\xFF" "a", BOTH("\uFFFD" "a")},              // a bad lead byte
        {"\xC3", BOTH("\uFFFD")},                      // cut short at the end
        {"\xC3" "a", BOTH("\uFFFD" "a")},              // broken: the 'a' starts the next character
        {"\xE2\x82" "a\xE2\x82\xAC", BOTH("\uFFFD" "a\u20AC")},
        {"\xC0\xAF", BOTH("\uFFFD\uFFFD")},            // overlong from a lead that can only be overlong
        {"\xE0\x80\xAF", BOTH("\uFFFD")},              // overlong three-byte form
        {"\xED\xA0\x80", BOTH("\uFFFD")},              // a surrogate spelled in UTF-8
        {"\xF4\x90\x80\x80", BOTH("\uFFFD")},          // past U+10FFFF
        {"\x80\x80", BOTH("\uFFFD\uFFFD")},            // continuation bytes alone
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.in), c.utf16) << c.in;
        EXPECT_EQ(widen(c.in), c.wide) << c.in;
    }
    // A NUL inside the text is carried, not an end.
    EXPECT_EQ(widen(std::string_view("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(Utf16, Utf16InputTakesReplacementsForUnpairedSurrogates) {
    struct Case {
        std::u16string in;
        const char* out;
    };
    const Case cases[] = {
        {u"", ""},
        {u"Caf\u00E9 \U0001F600", "Caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {u"a\xD800" u"b", "a\xEF\xBF\xBD" "b"},              // a high surrogate alone
        {u"\xDC00", "\xEF\xBF\xBD"},                         // a low surrogate alone
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // the pair the wrong way round
        {u"\xD83D", "\xEF\xBF\xBD"},                         // cut at the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16_to_utf8(c.in), c.out);
        // narrow takes the platform's wide form of the same units.
        if constexpr (sizeof(wchar_t) == 2) {
            EXPECT_EQ(narrow(std::wstring(c.in.begin(), c.in.end())), c.out);
        }
    }
    EXPECT_EQ(narrow(L"Caf\u00E9 \U0001F600"), "Caf\xC3\xA9 \xF0\x9F\x98\x80");
    if constexpr (sizeof(wchar_t) == 4) {
        // UTF-32 units: a surrogate or a value past U+10FFFF is not a character.
        EXPECT_EQ(narrow(std::wstring{wchar_t(0xD800), L'a', wchar_t(0x110000)}), "\xEF\xBF\xBD" "a\xEF\xBF\xBD");
    }
}

TEST(Utf16, RoundTripsEveryScalarValueBand) {
    // One value from each UTF-8 length and each side of the surrogate gap.
    const char32_t values[] = {0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
    for (const char32_t v : values) {
        std::u16string one;
        if (v < 0x10000) {
            one.push_back(char16_t(v));
        } else {
            one.push_back(char16_t(0xD800 + ((v - 0x10000) >> 10)));
            one.push_back(char16_t(0xDC00 + ((v - 0x10000) & 0x3FF)));
        }
        EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(one)), one) << uint32_t(v);
        const std::wstring wide = widen(utf16_to_utf8(one));
        EXPECT_EQ(narrow(wide), utf16_to_utf8(one)) << uint32_t(v);
    }
}

}  // namespace
