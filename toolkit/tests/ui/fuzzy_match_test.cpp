// Abbreviation matching: scores worked out by hand from the score table.
#include <gtest/gtest.h>

#include <string>

#include "tarnwick/ui/fuzzy_match.h"

namespace {

using namespace tarnwick::ui;

TEST(FuzzyMatch, Cases) {
    struct Case {
        std::u16string query, text;
        bool matched;
        int32_t score;
    };
    const Case cases[] = {
        {u"ab", u"AB", true, 84},           // 46, then 46 + 24 + 16
        {u"fb", u"foo_bar", true, 73},      // b after the low line is a word start
        {u"fb", u"fooBar", true, 74},       // a camel-case hump
        {u"bar", u"foobar", true, 84},      // 10, 50, 90
        {u"ob", u"foobar", true, 46},       // max(12 + 24, 14) + 16
        {u"B", u"abc", true, 16 - 2 - 3},   // case folds both ways
        {u"b", u"aBc", true, 34 - 2 - 3},    // B after a small letter is a hump
        {u"f2", u"file2", true, 46 + 16 - 5},  // a digit after a letter is no word start
        {u"x", u"file", false, 0},
        {u"files", u"file", false, 0},      // longer than the text
        {u"", u"anything", true, 0},
        {u"", u"", true, 0},
        {u"a", u"", false, 0},
        {u"\u00e9", u"\u00c9t\u00e9", true, 16 - 4 - 3},  // no folding beyond A-Z
        {u"gm", u"a-b c.d/e\\f_gm", true, 34 - 24 + 24 + 16 - 14},
    };
    for (const Case& c : cases) {
        const FuzzyResult r = fuzzy_match(c.query, c.text);
        EXPECT_EQ(r.matched, c.matched) << std::string(c.query.begin(), c.query.end());
        if (c.matched) {
            EXPECT_EQ(r.score, c.score) << std::string(c.query.begin(), c.query.end());
        }
    }
}

TEST(FuzzyMatch, OnlyTheFirstCharactersTakePart) {
    std::u16string text(2000, u'a');
    text[1500] = u'z';
    EXPECT_FALSE(fuzzy_match(u"z", text).matched);
    text[1000] = u'z';
    const FuzzyResult r = fuzzy_match(u"z", text);
    EXPECT_TRUE(r.matched);
    EXPECT_EQ(r.score, 16 - 24 - 1024);
    // A query past 64 characters is cut to 64: 64 a's match 64 a's.
    EXPECT_TRUE(fuzzy_match(std::u16string(100, u'a'), std::u16string(64, u'a')).matched);
}

}  // namespace
