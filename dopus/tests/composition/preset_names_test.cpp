// Preset names: cleaning typed names and comparing them (their UTF-8 form is
// the core's conversion, tested with it).
#include <gtest/gtest.h>

#include <string>

#include "tarnwick/composition/presets/preset_names.h"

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

}  // namespace
