// Text fields and axis fields driven through a root: focus, clicks, drags,
// typing, commits, stepping and scrubbing, and the clipboard through the
// host seam; with a text measure of 8 pixels a character.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "input_script.h"
#include "tarnwick/ui/axis_field.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/number_text.h"
#include "tarnwick/ui/text_field.h"

namespace {

using namespace tarnwick::ui;
using namespace tarnwick::ui::testing;

// One field with id 1 at {0, 0, 300, 34}: caption column 104, so the box
// spans 104..300 and its text area 114..290.
struct FieldPanel {
    // Declared ahead of the root, so it is constructed before the layout below runs and destroyed
    // after the widget tree. The x positions in these tests count on its 8 pixels a character.
    EightPixelText measure;
    WidgetRoot root;
    // The column owns both fields and the root owns the column, so these plain pointers hold only
    // as long as the root keeps that tree.
    TextField* field = nullptr;
    TextField* other = nullptr;

    explicit FieldPanel(std::u16string text = u"hello", int32_t align = 0) {
        auto column = std::make_unique<Column>();
        field = column->add(std::make_unique<TextField>());
        field->id = 1;
        field->align = align;
        field->set_text(text);
        // A second field with no text and no step size: a place for clicks to move the focus to,
        // and a target that refuses steps.
        other = column->add(std::make_unique<TextField>());
        other->id = 2;
        root.set_root(std::move(column));
        root.layout({0, 0, 300, 80});
    }
};

TEST(TextField, InputSequences) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::u16string text;  // committed text afterwards
        std::u16string shown;
        bool changed;
        // Key events add one entry in order; clicks, drags and typed text add none. In the case
        // where focus moves away, the single true comes from End.
        std::vector<bool> results;
    };
    // Text "hello" left-aligned from x = 114: character i starts at 114 + 8 i.
    const Case cases[] = {
        {"the focusing click keeps the whole text selected; typing replaces it",
         {click(130, 17), type(u"bye")}, u"hello", u"bye", false, {}},
        {"a second click places the caret", {click(130, 17), click(131, 17), type(u"X")}, u"hello", u"heXllo", false, {}},
        {"a drag from the focusing click selects from the press point",
         {press(122, 17), drag(146, 17), release(146, 17), type(u"_")}, u"hello", u"h_o", false, {}},
        {"enter commits and ends editing", {click(130, 17), type(u"new"), key(Key::Enter)}, u"new", u"new", true, {true}},
        {"enter without a change returns true, changes nothing",
         {click(130, 17), key(Key::Enter)}, u"hello", u"hello", false, {true}},
        {"escape after typing restores", {click(130, 17), type(u"zz"), key(Key::Escape)}, u"hello", u"hello", false, {true}},
        {"escape without changes", {click(130, 17), key(Key::Escape)}, u"hello", u"hello", false, {true}},
        {"focus moving away commits", {click(130, 17), key(Key::End), type(u"!"), click(200, 50)}, u"hello!", u"hello!", true, {true}},
        {"undo and redo are not field keys", {click(130, 17), key(Key::Undo), key(Key::Redo)}, u"hello", u"hello", false, {false, false}},
        {"control characters are refused", {click(130, 17), type(u"\x7f\t")}, u"hello", u"hello", false, {}},
    };
    for (const Case& c : cases) {
        FieldPanel p;
        // The press at 122 is 8 pixels into the text, index 1, and the drag to 146 is 32 in, index
        // 4, so "ell" is selected and "_" leaves "h_o". The second click at 131 is 17 in, nearest
        // to index 2, which puts X after "he".
        const Outcome out = run(p.root, c.events);
        EXPECT_EQ(p.field->text, c.text) << c.name;
        // The two texts differ while an edit is open: after typing "bye" without Enter the
        // committed text is still "hello", and the changed flag stays down until a commit.
        EXPECT_EQ(p.field->shown_text(), c.shown) << c.name;
        EXPECT_EQ(p.field->take_changed(), c.changed) << c.name;
        EXPECT_EQ(out.results, c.results) << c.name;
    }
}

TEST(TextField, EscapeReportsWhetherItRestoredAnything) {
    FieldPanel p;
    p.root.set_focus(1);
    // The field itself answers false when there is nothing to restore. The same key sent through
    // the root returned true in the cases above, so the two results must not be confused.
    EXPECT_FALSE(p.field->on_key(Key::Escape, 0));
    p.field->on_char(u'x');
    EXPECT_TRUE(p.field->on_key(Key::Escape, 0));
    EXPECT_EQ(p.field->edit.text, u"hello");
}

TEST(TextField, ValidatorRefusalRestoresTheCommittedText) {
    FieldPanel p;
    // The committed "hello" is itself longer than 3 and still comes back after the refusal: the
    // validator judges the new text, not the one being restored.
    p.field->validate = [](const std::u16string& s) { return s.size() <= 3; };
    const Outcome out = run(p.root, {click(130, 17), type(u"toolong"), key(Key::Enter)});
    EXPECT_EQ(out.results, std::vector<bool>{true});
    EXPECT_EQ(p.field->text, u"hello");
    EXPECT_EQ(p.field->edit.text, u"hello");
    EXPECT_FALSE(p.field->changed);
}

TEST(TextField, LimitAndPasteFiltering) {
    FieldPanel p(u"");
    MemoryClipboard clip;
    p.root.host = &clip;
    p.root.set_focus(1);
    for (char16_t c : std::u16string(u"0123456789abcdef")) EXPECT_TRUE(p.root.on_char(c));
    EXPECT_FALSE(p.root.on_char(u'g'));  // 16 is the default limit
    EXPECT_TRUE(p.root.key(Key::SelectAll, kModCtrl));
    EXPECT_FALSE(p.root.key(Key::Copy, kModCtrl));  // copies, reports no edit
    EXPECT_EQ(clip.held, u"0123456789abcdef");
    EXPECT_TRUE(p.root.key(Key::Cut, kModCtrl));
    EXPECT_EQ(p.field->edit.text, u"");
    // These are 36 characters. The filter has to run before the limit: it leaves "ac" and 30 x, of
    // which 16 characters fit. Cutting to 16 first would leave "ac" and only 10 x.
    clip.held = u"a\tb\r\nc" + std::u16string(30, u'x');
    p.field->filter = [](char16_t c) { return c != u'b'; };
    EXPECT_TRUE(p.root.key(Key::Paste, kModCtrl));
    EXPECT_EQ(p.field->edit.text, u"ac" + std::u16string(14, u'x'));  // tabs, breaks and b dropped; 16 kept
    // Dropping characters for the filter or the field's own limit does not count as a cut; the
    // flag is about a host that hands out less than it holds.
    EXPECT_FALSE(p.root.clipboard_cut);
    clip.held = u"bbb";
    EXPECT_FALSE(p.root.key(Key::Paste, kModCtrl));  // nothing survives the filter
}

TEST(TextField, StepsAddUpBelowTheDisplayPrecision) {
    TextField f;
    f.step_size = 0.1f;
    f.decimals = 1;
    f.set_text(u"1.0");
    std::vector<std::u16string> shown;
    for (int i = 0; i < 10; ++i) {
        // Three steps of 0.1 add 0.3 a call, so ten calls go from 1.0 to 4.0. The result says
        // whether the printed text changed, not whether the value moved.
        EXPECT_TRUE(f.step(3));
        shown.push_back(f.text);
    }
    EXPECT_EQ(shown.front(), u"1.3");
    EXPECT_EQ(shown[1], u"1.6");
    EXPECT_EQ(shown.back(), u"4.0");
    EXPECT_TRUE(f.take_changed());

    TextField g;
    g.step_size = 0.1f;
    g.decimals = 1;
    g.set_text(u"1.0");
    // Each step adds 0.04: 1.04 still shows 1.0, 1.08 shows 1.1 and leaves
    // -0.02 over, so 1.12 shows 1.1 again.
    EXPECT_FALSE(g.step(0.4f));
    EXPECT_EQ(g.text, u"1.0");
    EXPECT_TRUE(g.step(0.4f));
    EXPECT_EQ(g.text, u"1.1");
    EXPECT_FALSE(g.step(0.4f));
    g.maximum = 2;
    // 1000 steps would add 100, so the value stops at the maximum of 2. The same call again finds
    // it already there, prints the same text and returns false.
    EXPECT_TRUE(g.step(1000));
    EXPECT_EQ(g.text, u"2.0");
    EXPECT_FALSE(g.step(1000));

    struct Case {
        std::u16string text;
        float size;
        float delta;
        int32_t decimals;
        bool result;
        std::u16string after;
    };
    // A leading number is enough: "12abc" steps from 12 and loses its tail. In the last row the
    // product of size and delta, 9e76, is beyond a float, so the sum must be limited rather than
    // become infinite.
    const Case cases[] = {
        {u"abc", 1, 1, 0, false, u"abc"},
        {u"12abc", 1, 1, 0, true, u"13"},
        {u"", 1, 1, 0, false, u""},  // an empty text cannot step
        {u"5", 0, 1, 0, false, u"5"},  // no step size
        {u"5", 1, 0, 0, false, u"5"},
        {u"-0.04", 0.01f, 4, 1, true, u"0.0"},  // zero prints without a sign
        {u"1", 3.0e38f, 3.0e38f, 0, true, format_fixed(3.4028234663852886e38, 0)},  // stops at the largest float
    };
    for (const Case& c : cases) {
        // A new field for each case, because a field carries the unprinted remainder of one step
        // into the next.
        TextField h;
        h.step_size = c.size;
        h.decimals = c.decimals;
        h.set_text(c.text);
        EXPECT_EQ(h.step(c.delta), c.result) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(h.text, c.after) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(TextField, ScrubbingThroughTheTreeFunctions) {
    FieldPanel p(u"10");
    p.field->step_size = 1;
    p.field->decimals = 0;
    // The result is the id of the field under the point, with 0 for none; this is why id 0 can
    // never be stepped below.
    EXPECT_EQ(steppable_at(p.root.root.get(), 150, 17), 1);
    EXPECT_EQ(steppable_at(p.root.root.get(), 150, 60), 0);  // the other field has no step size
    // The steps go to the field under the pointer without any click or focus first: 10 + 5 - 2
    // gives 13.
    const Outcome out = run(p.root, {step(150, 17, 5), step(150, 17, -2), step(150, 60, 1)});
    EXPECT_EQ(out.results, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(p.field->text, u"13");
    EXPECT_FALSE(step_widget(p.root.root.get(), 0, 1));
    p.field->enabled = false;
    EXPECT_FALSE(step_widget(p.root.root.get(), 1, 1));
}

TEST(TextField, RightAlignedTextEndsAtTheEdgeThenScrollsWithTheCaret) {
    EightPixelText measure;
    const Rect area{114, 0, 290, 10};  // 176 wide: 22 characters fit
    EXPECT_EQ(text_origin_x(area, u"abc", 2, 0), 290 - 24);
    EXPECT_EQ(text_origin_x(area, u"abc", 0, 0), 114);
    const std::u16string wide(30, u'w');  // 240 wide
    int32_t scroll = 0;
    // The caret after 30 characters is 240 pixels in and the area shows 176, so the text has to
    // move left by 64. The scroll is updated in place and feeds the calls that follow.
    keep_caret_visible(area, wide, 30, scroll);
    EXPECT_EQ(scroll, 240 - 176);
    EXPECT_EQ(text_origin_x(area, wide, 2, scroll), 114 - 64);  // left-anchored once wider
    EXPECT_EQ(caret_x(area, wide, 30, 2, scroll), 290);
    keep_caret_visible(area, wide, 0, scroll);
    EXPECT_EQ(scroll, 0);
    keep_caret_visible(area, u"abc", 3, scroll);
    EXPECT_EQ(scroll, 0);
    EXPECT_EQ(index_at_x(area, u"abc", 0, 0, 117), 0u);  // ties keep the smaller index
    // 119 is 5 pixels into the first character, closer to its right edge at 122 than to its left
    // at 114.
    EXPECT_EQ(index_at_x(area, u"abc", 0, 0, 119), 1u);
    EXPECT_EQ(index_at_x(area, u"abc", 0, 0, 1000), 3u);
}

TEST(TextField, BoxGeometry) {
    Theme theme;
    TextField f;
    f.layout(theme, {0, 0, 300, 34});
    EXPECT_EQ(f.box_rect(theme).x0, 104);
    // The box is 29 high and centred on the middle of the row; half of 29 rounds down to 14, so it
    // spans 3 to 32.
    EXPECT_EQ(f.box_rect(theme).y0, 17 - 14);
    EXPECT_EQ(f.box_rect(theme).y1, 17 - 14 + 29);
    f.box_width = 76;
    // The box keeps its right edge at 300 and grows to the left: 300 - 76 = 224.
    EXPECT_EQ(f.box_rect(theme).x0, 224);
    f.box_width = 250;  // never left of the caption column
    EXPECT_EQ(f.box_rect(theme).x0, 104);
    f.layout(theme, {0, 0, 300, 20});  // a low widget: the box takes its height
    EXPECT_EQ(f.box_rect(theme).y0, 0);
    EXPECT_EQ(f.box_rect(theme).y1, 20);
    f.reserve_right = 500;
    // A reserve wider than the box leaves an empty text area, not one whose right edge lies left
    // of its left edge.
    EXPECT_EQ(f.text_rect(theme).x1, f.text_rect(theme).x0);
}

// An axis field at {0, 0, 200, 34}; its tag covers x 0..15.
struct AxisPanel {
    EightPixelText measure;
    WidgetRoot root;
    AxisField* field = nullptr;

    AxisPanel(float step_size, std::u16string text) {
        auto column = std::make_unique<Column>();
        field = column->add(std::make_unique<AxisField>());
        field->id = 5;
        field->step_size = step_size;
        field->decimals = 1;
        field->set_text(text);
        root.set_root(std::move(column));
        root.layout({0, 0, 200, 34});
    }
};

TEST(AxisField, TagDragsChangeTheNumber) {
    struct Case {
        const char* name;
        float step_size;
        std::vector<Event> events;
        std::u16string text;
        bool dragged;
    };
    const Case cases[] = {
        {"seven pixels right", 0.5f, {press(8, 17), drag(15, 17)}, u"13.5", true},
        {"and back to the press point", 0.5f, {press(8, 17), drag(15, 17), drag(8, 17)}, u"10.0", true},
        {"no step size: the tag is part of the field", 0.0f, {press(8, 17), drag(15, 17)}, u"10.0", false},
        {"far drags are not clamped", 1.0f, {press(8, 17), drag(10008, 17)}, u"10010.0", true},
        {"a drag that prints the same does not count", 0.01f, {press(8, 17), drag(9, 17)}, u"10.0", false},
    };
    for (const Case& c : cases) {
        // The number follows the distance from the press point, not the sum of single moves: 7
        // pixels at 0.5 add 3.5, and returning to x 8 gives 10.0 again. That case still reports a
        // drag, since the text had changed on the way.
        AxisPanel p(c.step_size, u"10.0");
        // This bounds step() but not tag drags: 10000 pixels at 1.0 take the number to 10010.0.
        p.field->maximum = 100;
        run(p.root, c.events);
        EXPECT_EQ(p.field->text, c.text) << c.name;
        EXPECT_EQ(p.field->take_dragged(), c.dragged) << c.name;
        EXPECT_FALSE(p.field->take_changed()) << c.name;  // drags never raise changed
    }
    // A drag starts from 0 when the text is no number.
    AxisPanel q(1.0f, u"abc");
    // No release is sent here or in the cases above, so the text has to change during the drag
    // itself.
    run(q.root, {press(4, 17), drag(7, 17)});
    EXPECT_EQ(q.field->text, u"3.0");
}

TEST(AxisField, UnitReservesRoomAtTheRightOfTheBox) {
    EightPixelText measure;
    Theme theme;
    AxisField f;
    f.unit = u"deg";  // 24 pixels
    f.layout(theme, {0, 0, 200, 34});
    // The unit's measured width is part of the reserve, so the unit and the text measure must be
    // set before the layout.
    EXPECT_EQ(f.reserve_right, 24 + 4 + 3);
    EXPECT_EQ(f.text_rect(theme).x1, 200 - 10 - 31);
    EXPECT_EQ(f.tag_rect(theme).x1, 16);
    PaintOutput out;
    DrawList list;
    Canvas canvas = Canvas::recording(&list, 200, 34);
    PaintState state;
    f.paint(canvas, theme, state, out);
    ASSERT_EQ(out.runs.size(), 2u);  // no text: the tag letter and the unit
    EXPECT_EQ(out.runs[0].text, u"X");
    EXPECT_EQ(out.runs[1].text, u"deg");
    EXPECT_EQ(out.runs[1].x1, 190);
    // The unit's run starts at 162 and the text area ends at 159, which leaves the 3 pixels of the
    // reserve as a gap between them.
    EXPECT_EQ(out.runs[1].x0, 190 - 4 - 24);
    EXPECT_FLOAT_EQ(out.runs[1].color.a, 0.7f);
    // The tag fades with the widget's own flag, not with its container's.
    state.enabled = 0;
    list.commands.clear();
    f.paint(canvas, theme, state, out);
    // Reading the last command relies on the tag being drawn last in this paint.
    EXPECT_FLOAT_EQ(list.commands.back().color.a, 0.95f);
    f.enabled = false;
    list.commands.clear();
    f.paint(canvas, theme, state, out);
    EXPECT_FLOAT_EQ(list.commands.back().color.a, 0.35f);
}

}  // namespace
