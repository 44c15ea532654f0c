// Preset names: cleaning typed names, comparing them, and their UTF-8 form.
#include <gtest/gtest.h>

#include <string>

#include "composition/presets/preset_names.h"

using namespace tarnwick::dopus;

namespace {

TEST(PresetNames, CleaningDropsControlsTrimsAndCuts) {
    const std::u16string letters70(70, u'a');
    const std::u16string letters63(63, u'b');
    struct Case {
        std::u16string in, out;
    };
    const Case cases[] = {
        {u"Studio", u"Studio"},
        {u"  \t Studio Key \t ", u"Studio Key"},
        {u" \t\r\n \n", u""},
        {u"", u""},
        {u"Studio\r\nKey", u"StudioKey"},
        {u"A\x7F" u"B\x01" u"C", u"ABC"},
        {u"\n  Lead", u"Lead"},  // the blank after a dropped line end is leading
        {letters70, letters70.substr(0, 64)},
        {letters63 + u" more letters", letters63},
        {letters63 + u"\xD83D\xDE00", letters63},  // the emoji's first half at the cut goes
        {std::u16string(62, u'c') + u"\xD83D\xDE00", std::u16string(62, u'c') + u"\xD83D\xDE00"},
        {u"\u00C9tude", u"\u00C9tude"},
    };
    for (const Case& c : cases) EXPECT_EQ(clean_preset_name(c.in), c.out);
}

TEST(PresetNames, SameNameFoldsOnlyAsciiLetters) {
    EXPECT_TRUE(same_preset_name(u"Studio", u"STUDIO"));
    EXPECT_TRUE(same_preset_name(u"a-Z_9", u"A-z_9"));
    EXPECT_FALSE(same_preset_name(u"\u00C9tude", u"\u00E9TUDE"));
    EXPECT_FALSE(same_preset_name(u"Studio", u"Studio "));
    EXPECT_FALSE(same_preset_name(u"[", u"{"));  // 91 and 123 are not letters
    EXPECT_TRUE(same_preset_name(u"", u""));
}

TEST(PresetNames, Utf8ConversionReplacesWhatItCannotCarry) {
    EXPECT_EQ(utf16_to_utf8(u"Caf\u00E9 \U0001F600"), "Caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(utf8_to_utf16("Caf\xC3\xA9 \xF0\x9F\x98\x80"), u"Caf\u00E9 \U0001F600");
    EXPECT_EQ(utf16_to_utf8(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf16_to_utf8(u"\xDC00"), "\xEF\xBF\xBD");
    struct Case {
        const char* in;
        std::u16string out;
    };
    const Case cases[] = {
        {"\xFF" "a", u"\xFFFD" u"a"},
        {"\xC3", u"\xFFFD"},
        {"\xC3" "a", u"\xFFFD" u"a"},
        {"\xC0\xAF", u"\xFFFD\xFFFD"},        // overlong
        {"\xED\xA0\x80", u"\xFFFD"},          // a surrogate spelled in UTF-8
        {"\xF4\x90\x80\x80", u"\xFFFD"},      // past U+10FFFF
        {"\xE2\x82\xAC", u"\u20AC"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_to_utf16(c.in), c.out) << c.in;
}

}  // namespace
