// Menu rows, notes and tooltips: the background, icon and text each state
// records, the room left for the label, and tooltip lines and heights.
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/ui/menu.h"

namespace {

using namespace tarnwick::ui;

// Keeps what one paint call produced: shapes go to list through the recording canvas, text goes to
// out.runs. Tests look in both places, because a text run does not appear among the commands.
struct Recorded {
    DrawList list;
    PaintOutput out;
    void paint(const Widget& w, const PaintState& state = PaintState{}) {
        // Both stores are emptied first, so indexes such as commands[0] refer to the latest paint
        // even when one Recorded serves many cases.
        list.commands.clear();
        out.runs.clear();
        Canvas rec = Canvas::recording(&list, 400, 400);
        w.paint(rec, Theme{}, state, out);
    }
};

// Compares exactly, alpha included, with no tolerance, so a colour from the theme has to arrive
// unaltered.
bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST(MenuRow, StatesAndTheirColours) {
    const Theme theme;
    // The icon view is built over this buffer, which therefore has to stay alive and keep its size
    // while the row is painted.
    std::vector<uint8_t> mask(16 * 16, 255);
    MenuRow row;
    row.id = 12;
    row.icon = PixelView{mask.data(), mask.size(), 16, 16};
    row.label = u"Show grid";
    row.rect = {0, 0, 200, 30};
    // A row counts as pressed when the state carries its id, here 12; the row itself holds no
    // pressed flag.
    PaintState pressed;
    pressed.pressed = 12;
    // One state and the colours it should give. fill is read only when background is true, so
    // cases without a background leave it empty.
    struct Case {
        const char* what;
        bool on, submenu, enabled;
        PaintState state;
        bool background;
        Color fill, icon, label;
    };
    // An open submenu takes the same colours as a pressed row, not those of a checked one,
    // although on is set in both the checked and the submenu case.
    const Case cases[] = {
        {"idle", false, false, true, PaintState{}, false, {}, theme.icon, theme.text},
        {"checked", true, false, true, PaintState{}, true, theme.control_fill, theme.icon_on, theme.icon_on},
        {"open submenu", true, true, true, PaintState{}, true, theme.control_pressed, theme.icon_hover, theme.text},
        {"pressed", false, false, true, pressed, true, theme.control_pressed, theme.icon_hover, theme.text},
        {"disabled", false, false, false, PaintState{}, false, {}, theme.icon_disabled, theme.text_disabled},
    };
    Recorded r;
    for (const Case& c : cases) {
        row.on = c.on;
        row.submenu = c.submenu;
        row.enabled = c.enabled;
        r.paint(row, c.state);
        // Index of the icon command: a background is recorded before it and moves it from 0 to 1.
        size_t k = 0;
        if (c.background) {
            ASSERT_EQ(r.list.commands[0].kind, uint8_t(DrawKind::Fill)) << c.what;
            EXPECT_TRUE(same(r.list.commands[0].color, c.fill)) << c.what;
            k = 1;
        }
        ASSERT_GT(r.list.commands.size(), k) << c.what;
        const DrawCommand& icon = r.list.commands[k];
        EXPECT_EQ(icon.kind, uint8_t(DrawKind::Mask)) << c.what;
        EXPECT_EQ(icon.a, 7) << c.what;  // centred in the 30-pixel square
        EXPECT_TRUE(same(icon.color, c.icon)) << c.what;
        ASSERT_GE(r.out.runs.size(), 1u) << c.what;
        // The label starts after the 30-pixel icon square and 10 more pixels.
        EXPECT_EQ(r.out.runs[0].x0, 40) << c.what;
        EXPECT_TRUE(same(r.out.runs[0].color, c.label)) << c.what;
    }
}

TEST(MenuRow, ShortcutChevronAndDot) {
    MenuRow row;
    row.rect = {0, 0, 200, 30};
    row.label = u"Export";
    row.shortcut = u"Ctrl+E";  // 6 x 7 = 42 without a measurement
    row.submenu = true;
    row.dot = true;
    Recorded r;
    r.paint(row);
    ASSERT_EQ(r.out.runs.size(), 3u);
    // The shortcut takes 42 + 10 = 52 pixels and the chevron 14, so the label ends at 134. The
    // shortcut itself runs from 144 to 186, just its 42 pixels, and the 10 are the space before
    // it.
    EXPECT_EQ(r.out.runs[0].x1, 200 - 52 - 14);
    EXPECT_EQ(r.out.runs[1].x0, 200 + 10 - 52 - 14);
    EXPECT_EQ(r.out.runs[1].x1, 186);
    EXPECT_EQ(r.out.runs[1].align, 2);
    EXPECT_EQ(r.out.runs[2].text, u"\u203A");
    EXPECT_EQ(r.out.runs[2].style, 4u);
    // No icon is set, and submenu without on paints no background, so the dot is the sole shape.
    ASSERT_EQ(r.list.commands.size(), 1u);
    EXPECT_EQ(r.list.commands[0].kind, uint8_t(DrawKind::Circle));
    EXPECT_EQ(r.list.commands[0].a, 15);
    EXPECT_EQ(r.list.commands[0].b, 25);
    // No room for the label: no label run at all; a disabled row has no dot.
    row.rect = {0, 0, 100, 30};
    row.enabled = false;
    r.paint(row);
    // The label would have to end at 100 - 52 - 14 = 34, left of its start at 40. It is dropped,
    // and the shortcut becomes run 0.
    ASSERT_EQ(r.out.runs.size(), 2u);
    EXPECT_EQ(r.out.runs[0].text, u"Ctrl+E");
    EXPECT_TRUE(r.list.commands.empty());
}

TEST(MenuNote, GreyIconAndText) {
    const Theme theme;
    std::vector<uint8_t> mask(10 * 10, 255);
    MenuNote note;
    note.rect = {0, 0, 200, 30};
    note.icon = PixelView{mask.data(), mask.size(), 10, 10};
    note.text = u"Nothing to undo";
    Recorded r;
    r.paint(note);
    ASSERT_EQ(r.list.commands.size(), 1u);
    EXPECT_TRUE(same(r.list.commands[0].color, theme.text_disabled));
    ASSERT_EQ(r.out.runs.size(), 1u);
    // The text starts at 40 here too, though the icon is 10 pixels wide instead of 16: the offset
    // does not follow the icon size.
    EXPECT_EQ(r.out.runs[0].x0, 40);
    EXPECT_TRUE(same(r.out.runs[0].color, theme.text_disabled));
}

TEST(Tooltip, LinesAndHeights) {
    const Theme theme;
    Tooltip t;
    EXPECT_TRUE(t.lines(theme, 200).empty());
    // An empty text gives 0 and not the minimum width of 48 that a short text gets.
    EXPECT_EQ(t.natural_width(theme), 0);
    t.text = u"Fit\nview";  // 8 x 7 = 56 fits in 200 - 18: one line, break kept
    EXPECT_EQ(t.lines(theme, 200), std::vector<std::u16string>{t.text});
    // The line break counts as one of the eight characters but adds no height while the text fits:
    // 26 is the height of a single line.
    EXPECT_EQ(t.height(theme, 200), 26);
    EXPECT_EQ(t.natural_width(theme), 56 + 18);
    t.text = u"aaaa bbbb cccc";  // 98 pixels: three lines in 50 - 18 = 32
    // 32 pixels hold four characters of 7, so each word gets its own line.
    EXPECT_EQ(t.lines(theme, 50).size(), 3u);
    EXPECT_EQ(t.height(theme, 50), 26 + 2 * 17);
    // A width of 0 does not wrap the text; the result is the height of one line.
    EXPECT_EQ(t.height(theme, 0), 26);
    t.text = std::u16string(100, u'x');
    // 100 * 7 + 18 = 718 is cut to 384. Below, 7 + 18 = 25 is raised to 48.
    EXPECT_EQ(t.natural_width(theme), 384);
    t.text = u"a";
    EXPECT_EQ(t.natural_width(theme), 48);

    // Painted: fill, border, and the lines centred in the box.
    t.text = u"aaaa bbbb cccc";
    t.rect = {0, 0, 50, 60};
    Recorded r;
    r.paint(t);
    ASSERT_EQ(r.list.commands.size(), 2u);
    EXPECT_EQ(r.list.commands[0].radii[0], 5);
    ASSERT_EQ(r.out.runs.size(), 3u);
    // Three lines take 51 of the 60 pixels, so the first starts at 9 / 2 = 4 in whole pixels. The
    // sides keep 9 each, half of the 18 taken off when wrapping.
    EXPECT_EQ(r.out.runs[0].y0, (60 - 3 * 17) / 2);
    EXPECT_EQ(r.out.runs[2].y1, 4 + 3 * 17);
    EXPECT_EQ(r.out.runs[0].x0, 9);
    EXPECT_EQ(r.out.runs[0].clip.x1, 41);
}

}  // namespace
