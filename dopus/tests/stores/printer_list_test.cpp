// The printers.ini format and the merge of the user's printers over the
// shipped ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/viewer/printer_list.h"

namespace tarnwick::dopus {
namespace {

// Joins the names in list order with a semicolon after each, so one string comparison checks
// count, order and duplicates: two printers named D give "D;D;", and an empty list gives "".
std::string names_of(const std::vector<PrinterVolume>& list) {
    std::string out;
    for (const PrinterVolume& p : list) out += std::string(p.name.begin(), p.name.end()) + ";";
    return out;
}

// A section counts only if its name is not empty and its sizes are positive and finite; a circle
// may leave out its depth. A bad section is dropped alone and the ones after it are still read.
// With "X=10" the width stays unset, since keys match by case, and 1e99 is beyond the range of a
// float. The parser keeps both sections named D, as replacing by name is left to the merge.
TEST(PrinterList, ReadsSectionsAndDropsWhatIsNotUsable) {
    const struct {
        const char* what;
        const char* text;
        const char* names;
    } cases[] = {
        {"a rectangular bed", "[Cube]\nx = 220\ny = 220\nz = 250\n", "Cube;"},
        {"height 0", "[Flat]\nx=200\ny=200\nz=0\n", ""},
        {"a circle without depth", "[Round]\nx=200\nz=200\nshape=circle\n", "Round;"},
        {"a rectangle without depth", "[Square]\nx=200\nz=200\n", ""},
        {"lines before the first section", "x=1\ny=1\nz=1\n[A]\nx=1\ny=1\nz=1", "A;"},
        {"a section without its bracket", "[Broken\nx=1\ny=1\nz=1\n[B]\nx=1\ny=1\nz=1\n", "B;"},
        {"comments, blanks and CR", "# c\n; c\n\n  [ C ]  \r\n\tx = 1\r\ny=1\nz=1\r\n", "C;"},
        {"a named twice", "[D]\nx=1\ny=1\nz=1\n[D]\nx=2\ny=2\nz=2\n", "D;D;"},
        {"letters after the number", "[E]\nx=10mm\ny=10\nz=10\n", "E;"},
        {"a negative value", "[F]\nx=-10\ny=10\nz=10\n", ""},
        {"no number", "[G]\nx=mm\ny=10\nz=10\n", ""},
        {"an infinite value", "[H]\nx=1e99\ny=10\nz=10\n", ""},
        {"keys are case-sensitive", "[I]\nX=10\ny=10\nz=10\n", ""},
        {"an empty name", "[]\nx=1\ny=1\nz=1\n", ""},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(names_of(parse_printers_ini(c.text)), c.names) << c.what;
    const std::vector<PrinterVolume> round = parse_printers_ini("[Round]\nx=180.5\nz=200\nshape = circle\ny=3");
    ASSERT_EQ(round.size(), 1u);
    // The shape is given after two of the sizes and still applies, and a depth stated for a circle
    // is kept as given.
    EXPECT_TRUE(round[0].circular);
    EXPECT_EQ(round[0].width, 180.5f);
    EXPECT_EQ(round[0].depth, 3.0f);
    EXPECT_EQ(round[0].height, 200.0f);
    // Each byte of a name is one unit.
    EXPECT_EQ(parse_printers_ini("[\xC3\xA9]\nx=1\ny=1\nz=1")[0].name, (std::u16string{0xC3, 0xA9}));
}

// The shipped order is the base. A from the user takes the first slot with width 9, while b and C
// match nothing exactly and follow in the user's order, which gives A, B, b, C.
TEST(PrinterList, TheUsersPrintersReplaceByExactNameOrAreAppended) {
    const std::vector<PrinterVolume> shipped = parse_printers_ini("[A]\nx=1\ny=1\nz=1\n[B]\nx=2\ny=2\nz=2\n");
    const std::vector<PrinterVolume> user = parse_printers_ini("[b]\nx=3\ny=3\nz=3\n[A]\nx=9\ny=9\nz=9\n[C]\nx=4\ny=4\nz=4");
    const std::vector<PrinterVolume> merged = merge_printer_volumes(shipped, user);
    EXPECT_EQ(names_of(merged), "A;B;b;C;");
    EXPECT_EQ(merged[0].width, 9.0f) << "replaced in its place";
    EXPECT_EQ(merged[1].width, 2.0f) << "a name that differs in case is another printer";
    // With nothing shipped, the user's list comes through in its own order.
    EXPECT_EQ(names_of(merge_printer_volumes({}, user)), "b;A;C;");
}

}  // namespace
}  // namespace tarnwick::dopus
