// Labels, buttons and chips, and a small painted panel checked at the
// pixels its layout puts, with a text double that letters boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/layout.h"

namespace {

using namespace tarnwick::ui;

// The text double: 8 pixels a character, whatever the style.
int32_t eight_a_char(uint32_t, const char16_t*, size_t n, int32_t, int32_t) { return int32_t(n) * 8; }

struct MeasureDouble {
    MeasureDouble() {
        set_canvas_text_measure(eight_a_char);
        set_text_margin(2);
    }
    ~MeasureDouble() {
        set_canvas_text_measure(nullptr);
        set_text_margin(0);
    }
};

// Letters a run as one box per run, 8 pixels a character, 8 pixels in from
// the top and bottom of its box.
void letter_boxes(Canvas& canvas, const TextRun& run) {
    const int32_t w = int32_t(run.text.size()) * 8;
    int32_t x = run.x0 + text_margin();
    if (run.align == 1) x = run.x0 + (run.x1 - run.x0 - w) / 2;
    if (run.align == 2) x = run.x1 - text_margin() - w;
    const Rect saved = canvas.clip;
    canvas.clip = run.clip;
    canvas.fill_rect({x, run.y0 + 8, x + w, run.y1 - 8}, 0, run.color);
    canvas.clip = saved;
}

std::vector<std::u16string> wrap(std::u16string_view text, int32_t width) {
    return wrap_words(Theme{}, text, 0, width);
}

TEST(Controls, WrapWordsCutsLongWordsAndKeepsDoubleSpaces) {
    using L = std::vector<std::u16string>;
    // Without measurement a character is 7 pixels wide.
    EXPECT_EQ(wrap(u"abcd ef", 21), (L{u"abc", u"d", u"ef"}));
    EXPECT_EQ(wrap(u"ab  cd", 100), (L{u"ab  cd"}));
    EXPECT_EQ(wrap(u"", 100), L{});
    EXPECT_EQ(wrap(u"abc", 0), L{});
    EXPECT_EQ(wrap(u"w", 3), (L{u"w"}));  // one character wider than the width stays
    EXPECT_EQ(wrap(u"abcdef", 7), (L{u"a", u"b", u"c", u"d", u"e", u"f"}));
    MeasureDouble measure;  // now 8 a character plus 4
    EXPECT_EQ(wrap(u"one two three", 60), (L{u"one two", u"three"}));
}

TEST(Controls, ButtonTextRectangleAndNaturalWidths) {
    Theme theme;
    Button b;
    b.text = u"Go";
    EXPECT_EQ(b.natural_width(theme), 0);  // no measurement
    EXPECT_EQ(b.height(theme, 100), 28);
    Label l;
    l.text = u"Name";
    EXPECT_EQ(l.natural_width(theme), 0);
    MeasureDouble measure;
    EXPECT_EQ(b.natural_width(theme), 16 + 4 + 24);
    EXPECT_EQ(l.natural_width(theme), 36);
    l.extra = 1;
    EXPECT_EQ(l.natural_width(theme), 0);
    // Narrower than twice the inset: the text box shrinks to the centre.
    const int32_t widths[] = {20, 21};
    for (int32_t w : widths) {
        b.layout(theme, {0, 0, w, 28});
        DrawList list;
        Canvas c = Canvas::recording(&list, 100, 100);
        PaintOutput out;
        b.paint(c, theme, PaintState{}, out);
        ASSERT_EQ(out.runs.size(), 1u);
        EXPECT_EQ(out.runs[0].x0, w / 2);
        EXPECT_EQ(out.runs[0].x1 - out.runs[0].x0, w % 2);
        EXPECT_EQ(out.runs[0].style, 3u);
        EXPECT_EQ(out.runs[0].align, 1);
    }
}

TEST(Controls, DisabledButtonsFadeOrGrey) {
    Theme theme;
    Button b;
    b.id = 4;
    b.text = u"Save";
    b.enabled = false;
    b.layout(theme, {0, 0, 80, 28});
    DrawList list;
    Canvas c = Canvas::recording(&list, 100, 100);
    PaintOutput out;
    b.paint(c, theme, PaintState{}, out);
    ASSERT_EQ(list.commands.size(), 2u);  // idle fill and outline
    EXPECT_FLOAT_EQ(list.commands[0].color.a, 0.07f * 0.35f);
    EXPECT_FLOAT_EQ(list.commands[1].color.a, 0.12f * 0.35f);
    EXPECT_EQ(out.runs[0].color.b, theme.text_disabled.b);
    b.on = true;
    list.commands.clear();
    b.paint(c, theme, PaintState{}, out);
    ASSERT_EQ(list.commands.size(), 1u);
    EXPECT_EQ(list.commands[0].color.r, 172);
    EXPECT_EQ(list.commands[0].color.g, 172);
    // Disabled through a container's paint state, too.
    b.enabled = true;
    PaintState off;
    off.enabled = 0;
    EXPECT_EQ(control_state(b, off), ControlState::Disabled);
    off.enabled = 1;
    off.hovered = off.pressed = 4;
    EXPECT_EQ(control_state(b, off), ControlState::Pressed);
}

TEST(Controls, IconButtonFormsAndLinks) {
    Theme theme;
    IconButton ib;
    ib.id = 3;
    EXPECT_FALSE(ib.set_compact(true));  // no label: unchanged
    EXPECT_FALSE(ib.compact);
    EXPECT_EQ(ib.width(theme), 32);
    ib.label = u"Tools";
    EXPECT_EQ(ib.width(theme), 40 + 18);  // 5 x 8 characters
    ib.max_label_width = 33;
    EXPECT_EQ(ib.width(theme), 33 + 18);
    ib.label.clear();
    ib.round_left = false;
    float radii[4];
    ib.corner_radii(theme, radii);
    EXPECT_EQ(radii[0], 0);
    EXPECT_EQ(radii[1], 6);
    ib.on = ib.toggles = true;
    PaintState rest;
    EXPECT_EQ(ib.content_icon_colour(theme, true, rest).a, theme.icon_hover.a);
    ib.toggles = false;
    EXPECT_EQ(ib.content_icon_colour(theme, true, rest).r, theme.icon_on.r);

    Link link;
    link.text = u"more";
    link.layout(theme, {0, 0, 50, 20});
    PaintState hot;
    DrawList list;
    Canvas c = Canvas::recording(&list, 100, 100);
    PaintOutput out;
    link.paint(c, theme, hot, out);  // id 0 never turns hot
    EXPECT_EQ(out.runs[0].color.b, theme.accent_alt.b);

    Chip chip;
    chip.text = u"new";
    chip.layout(theme, {0, 0, 60, 34});
    chip.paint(c, theme, hot, out);
    EXPECT_EQ(list.commands.back().rect.y0, 7);
    EXPECT_EQ(list.commands.back().rect.y1, 27);
}

TEST(Controls, ModeChipHidesItsTrailingChild) {
    Theme theme;
    ModeChip chip;
    chip.label = u"Edit";
    chip.trailing = chip.add(std::make_unique<Widget>());
    chip.trailing->rect = {1, 1, 5, 5};
    chip.layout(theme, {0, 0, 120, 32});
    EXPECT_FALSE(chip.trailing->visible);
    EXPECT_TRUE(chip.trailing->rect.empty());
    chip.active = true;
    chip.layout(theme, {0, 0, 120, 32});
    EXPECT_TRUE(chip.trailing->visible);
    EXPECT_EQ(chip.trailing->rect.x0, 120 - 9 - 24);
    EXPECT_TRUE(chip.set_compact(true));
    chip.layout(theme, {0, 0, 120, 32});
    EXPECT_FALSE(chip.trailing->visible);
    EXPECT_EQ(chip.trailing->rect.x0, 120 - 9 - 24);
}

// A column of a label and a button, painted into a 200 x 100 buffer.
struct SmallPanel {
    WidgetRoot root;
    Button* button = nullptr;
    SmallPanel() {
        auto col = std::make_unique<Column>();
        col->pad_left = col->pad_top = col->pad_right = col->pad_bottom = 10;
        col->add(std::make_unique<Label>())->text = u"Title";
        button = col->add(std::make_unique<Button>());
        button->id = 7;
        button->text = u"OK";
        root.set_root(std::move(col));
        root.layout({0, 0, 200, 100});
    }
    std::vector<uint8_t> paint(bool record) {
        std::vector<uint8_t> px(200 * 100 * 4, 0);
        PaintOutput out;
        Canvas target = Canvas::over(px.data(), 200, 100);
        if (record) {
            DrawList list;
            Canvas rec = Canvas::recording(&list, 200, 100);
            root.paint(rec, out);
            target.replay(list);
        } else {
            root.paint(target, out);
        }
        for (const TextRun& run : out.runs) letter_boxes(target, run);
        return px;
    }
};

const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) { return &px[(size_t(y) * 200 + x) * 4]; }

TEST(Controls, PaintedPanelAtTheLaidOutPixels) {
    MeasureDouble measure;
    SmallPanel p;
    EXPECT_EQ(p.button->rect.y0, 52);  // 10 + label 34 + gap 8
    EXPECT_EQ(p.button->rect.x1, 190);
    const std::vector<uint8_t> px = p.paint(false);
    const Theme theme;
    // The label's box: x 12 .. 52, y 18 .. 36, in text_muted.
    EXPECT_EQ(at(px, 12, 18)[0], theme.text_muted.b);
    EXPECT_EQ(at(px, 51, 35)[2], theme.text_muted.r);
    EXPECT_EQ(at(px, 52, 20)[0], 0);
    EXPECT_EQ(at(px, 11, 20)[0], 0);
    // The button: idle fill at 0.07 of white, its text centred: x 92 .. 108.
    EXPECT_EQ(at(px, 40, 66)[0], 18);
    EXPECT_EQ(at(px, 100, 66)[0], theme.text.b);
    EXPECT_EQ(at(px, 91, 66)[0], 18);
    EXPECT_EQ(at(px, 5, 66)[0], 0);
    EXPECT_EQ(at(px, 40, 81)[0], 0);

    // The button is the panel's one control; a disabled one is still listed.
    std::vector<ControlInfo> controls;
    p.root.collect_controls(controls);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].id, 7);
    EXPECT_EQ(controls[0].label, u"OK");
    EXPECT_EQ(controls[0].rect.y0, 52);
    p.button->enabled = false;
    controls.clear();
    p.root.collect_controls(controls);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_FALSE(controls[0].enabled);
    p.button->enabled = true;

    // Recorded and replayed: the same bytes.
    EXPECT_EQ(p.paint(true), px);

    // Hover lights the button; a press and release over it is a click.
    EXPECT_TRUE(p.root.mouse_move(100, 66));
    EXPECT_EQ(at(p.paint(false), 40, 66)[0], 51);
    EXPECT_EQ(p.root.press(100, 66), 7);
    EXPECT_EQ(at(p.paint(false), 40, 66)[0], 77);
    EXPECT_EQ(p.root.release(101, 70), 7);
    EXPECT_TRUE(p.root.mouse_move(30, 30));  // over the label, which takes no input
    EXPECT_EQ(p.root.hovered_id, 0);
}

}  // namespace
