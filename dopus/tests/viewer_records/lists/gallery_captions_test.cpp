// The gobo tiles' captions: the note first, the seam warning above a repeat
// factor of 2, the long names shortened around an ellipsis.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarnwick/viewer_records/lists/gallery_captions.h"

namespace {

using namespace tarnwick::dopus;

TEST(GalleryCaptions, NotesSeamsAndShortNames) {
    // Long enough to be shortened to 18 characters: nine from the start, the ellipsis, and eight
    // from the end.
    const std::u16string thirty = u"abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
    EXPECT_EQ(gobo_short_name(thirty), u"abcdefghi\u2026wxyz0123");
    struct Case {
        const char* what;
        std::u16string name, note;
        float repeat;
        std::u16string caption;
    };
    // The factor is rounded for display, so 3.6 reads as 4. The seam text needs a factor above 2;
    // exactly 2 gives none, and a NaN gives none either, because it compares false with
    // everything.
    const Case cases[] = {
        {"a plain gobo", u"Window", u"", 1, u""},
        {"a factor of exactly 2", u"Window", u"", 2, u""},
        {"a repeating pattern", u"Leaves", u"", 3.6f, u"Leaves repeats with a visible seam (4\u00d7)"},
        {"a note wins over the seam", u"Leaves", u"cut from a photo", 4, u"Leaves: cut from a photo"},
        {"a long name is shortened", thirty, u"", 5, u"abcdefghi\u2026wxyz0123 repeats with a visible seam (5\u00d7)"},
        {"a factor that is not a number", u"Odd", u"", std::nanf(""), u""},
    };
    for (const Case& c : cases) EXPECT_EQ(gobo_caption(c.name, c.note, c.repeat), c.caption) << c.what;
    // Eighteen characters is the longest name kept whole.
    EXPECT_EQ(gobo_short_name(u"eighteen_chars_abc"), u"eighteen_chars_abc");
    // One character over the limit costs two, "ch", since the ellipsis needs a place as well.
    EXPECT_EQ(gobo_short_name(u"nineteen_chars_abcd"), u"nineteen_\u2026ars_abcd");
}

}  // namespace
