// Texts shortened around an ellipsis keep their start and their end.
#include <gtest/gtest.h>

#include <string>

#include "viewer_records/lists/middle_ellipsis.h"

namespace {

using tarnwick::dopus::middle_ellipsis;

TEST(MiddleEllipsis, KeepsTheStartAndTheEndOrTheWholeText) {
    const std::u16string ten = u"abcdefghij";
    struct Case {
        size_t n;
        std::u16string shortened;
    };
    const Case cases[] = {
        {7, u"abc\u2026hij"},  // an odd length: the end keeps as much as the start
        {8, u"abcd\u2026hij"},  // an even one: the start keeps one more
        {3, u"a\u2026j"},       // the shortest that still shortens
        {9, u"abcd\u2026ghij"},
        {2, ten},               // too short to hold anything around the ellipsis
        {0, ten},
        {10, ten},              // the text already fits
        {11, ten},
    };
    for (const Case& c : cases) {
        const std::u16string out = middle_ellipsis(ten, c.n);
        EXPECT_EQ(out, c.shortened) << "n = " << c.n;
        if (c.n > 2 && c.n < ten.size()) {
            EXPECT_EQ(out.size(), c.n) << "n = " << c.n;
        }
    }
    EXPECT_EQ(middle_ellipsis(u"", 5), u"");
}

}  // namespace
