// The text area: line layout and wrapping, typing with its undo history,
// caret keys, the gutter and its marks, scrolling with the wheel, inked and
// annotated lines, pasting through the host (and a host that cuts the text
// short), with text measures of 1 and 8 pixels a character.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clipboard.h"
#include "input_script.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/text_area.h"

namespace {

using namespace tarnwick::ui;
using namespace tarnwick::ui::testing;
using Lines = std::vector<TextArea::Line>;

int32_t one_a_char(uint32_t, const char16_t*, size_t n, int32_t, int32_t) { return int32_t(n); }

struct OnePixelText {
    OnePixelText() { set_canvas_text_measure(one_a_char); }
    ~OnePixelText() { set_canvas_text_measure(nullptr); }
};

TEST(TextArea, LinesAndWrapping) {
    Theme theme;
    TextArea a;
    a.layout(theme, {0, 0, 30, 114});  // text width 10
    EXPECT_EQ(a.lines(theme), (Lines{{0, 0}}));
    a.set_text(u"a\n");
    EXPECT_EQ(a.lines(theme), (Lines{{0, 1}, {2, 2}}));
    a.set_text(u"hello world again");
    EXPECT_EQ(a.lines(theme), (Lines{{0, 17}}));  // no measure: no wrapping
    OnePixelText measure;
    a.set_text(u"hello world again");
    EXPECT_EQ(a.lines(theme), (Lines{{0, 6}, {6, 12}, {12, 17}}));
    a.set_text(u"abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(a.lines(theme), (Lines{{0, 10}, {10, 20}, {20, 25}}));
    a.set_text(u"well-known\nx");
    EXPECT_EQ(a.lines(theme), (Lines{{0, 10}, {11, 12}}));
    a.set_text(u"wellknown-yes");  // breaks after the hyphen
    EXPECT_EQ(a.lines(theme), (Lines{{0, 10}, {10, 13}}));
    EXPECT_EQ(a.line_of(10), 0u);  // a wrap boundary belongs to the earlier line
    EXPECT_EQ(a.line_of(11), 1u);
    a.wrap = false;
    ++a.revision;
    EXPECT_EQ(a.lines(theme), (Lines{{0, 13}}));
}

// Area 4 at {0, 0, 400, 114} in a column, measured at 8 pixels a character:
// its text area starts at x 10, y 6, with lines 17 high.
struct AreaPanel {
    EightPixelText measure;
    WidgetRoot root;
    TextArea* area = nullptr;
    MemoryClipboard clip;

    AreaPanel() {
        auto column = std::make_unique<Column>();
        area = column->add(std::make_unique<TextArea>());
        area->id = 4;
        root.set_root(std::move(column));
        root.layout({0, 0, 400, 200});
        root.host = &clip;
    }
};

TEST(TextArea, TypingUndoAndRedo) {
    AreaPanel p;
    const Outcome out =
        run(p.root, {click(50, 20), type(u"abc"), key(Key::Backspace), key(Key::Backspace)});
    EXPECT_EQ(out.results, (std::vector<bool>{true, true}));
    EXPECT_EQ(p.area->text, u"a");
    EXPECT_TRUE(p.area->take_changed());
    ASSERT_EQ(p.area->undo_stack.size(), 2u);
    EXPECT_EQ(p.area->undo_stack[0].inserted, u"abc");
    EXPECT_EQ(p.area->undo_stack[1].start, 1u);
    EXPECT_EQ(p.area->undo_stack[1].removed, u"bc");
    EXPECT_EQ(p.area->history_chars, 5u);
    EXPECT_TRUE(p.root.key(Key::Undo, kModCtrl));
    EXPECT_EQ(p.area->text, u"abc");
    EXPECT_EQ(p.area->edit.caret, 3u);
    EXPECT_EQ(p.area->edit.anchor, 3u);
    EXPECT_TRUE(p.area->take_changed());
    EXPECT_TRUE(p.root.key(Key::Redo, kModCtrl));
    EXPECT_EQ(p.area->text, u"a");
    EXPECT_TRUE(p.root.key(Key::Undo, kModCtrl));
    EXPECT_EQ(p.area->redo_stack.size(), 1u);
    p.root.on_char(u'z');  // a new edit empties the redo history
    EXPECT_TRUE(p.area->redo_stack.empty());
    EXPECT_EQ(p.area->text, u"abcz");
    EXPECT_EQ(p.area->undo_stack.size(), 1u);  // z joined the typing run
    EXPECT_TRUE(p.root.key(Key::Undo, kModCtrl));
    EXPECT_EQ(p.area->text, u"");
    EXPECT_FALSE(p.root.key(Key::Undo, kModCtrl));  // history empty
    // Enter inserts a line break and does not end the editing; a break ends
    // the typing run in the history.
    run(p.root, {type(u"x"), key(Key::Enter), type(u"y")});
    EXPECT_EQ(p.area->text, u"x\ny");
    EXPECT_EQ(p.root.focused_id, 4);
    EXPECT_EQ(p.area->undo_stack.size(), 3u);
    EXPECT_TRUE(p.root.key(Key::Escape, 0));  // ends editing, keeps the text
    EXPECT_EQ(p.root.focused_id, 0);
    EXPECT_EQ(p.area->text, u"x\ny");
    EXPECT_TRUE(p.area->take_changed());
    p.area->set_text(u"fresh");
    EXPECT_TRUE(p.area->undo_stack.empty());
    EXPECT_EQ(p.area->history_chars, 0u);
    EXPECT_FALSE(p.area->take_changed());
}

TEST(TextArea, CaretKeys) {
    AreaPanel p;
    p.area->set_text(u"abcdef\nxy\nlonger line");
    run(p.root, {click(10 + 8 * 4, 6 + 2)});  // row 0, column 4
    EXPECT_EQ(p.area->edit.caret, 4u);
    struct Case {
        Key key;
        uint16_t mods;
        uint64_t caret, anchor;
    };
    const Case steps[] = {
        {Key::Down, 0, 9, 9},  // "xy" is shorter: its end
        {Key::Down, 0, 12, 12},  // column 16 pixels in "longer line"
        {Key::Down, 0, 21, 21},  // last line: the end of the text
        {Key::End, 0, 21, 21},
        {Key::Home, kModShift, 10, 21},
        {Key::Up, kModShift, 7, 21},  // column 0 of line 2 is column 0 of line 1
        {Key::Up, 0, 0, 0},
        {Key::Up, 0, 0, 0},  // first line: index 0
        {Key::End, 0, 6, 6},
        {Key::Right, 0, 7, 7},
        {Key::Left, kModCtrl, 6, 6},  // the line break is a word of its own
    };
    for (const Case& s : steps) {
        p.root.key(s.key, s.mods);
        EXPECT_EQ(p.area->edit.caret, s.caret) << int(s.key);
        EXPECT_EQ(p.area->edit.anchor, s.anchor) << int(s.key);
    }
    run(p.root, {press(10 + 8 * 1, 8), drag(10 + 8 * 5, 6 + 17 + 2), release(0, 0)});
    EXPECT_EQ(p.area->edit.selected_text(), u"bcdef\nxy");
}

TEST(TextArea, GutterMarksAndClicks) {
    Theme theme;
    TextArea a;
    a.wrap = false;
    a.line_numbers = true;
    std::u16string text;
    for (int i = 0; i < 998; ++i) text += u"\n";  // 999 lines
    a.set_text(text);
    a.layout(theme, {0, 0, 400, 114});
    EXPECT_EQ(a.gutter_width(theme), 24);  // no measure: digits count 0
    {
        EightPixelText measure;
        ++a.revision;
        EXPECT_EQ(a.gutter_width(theme), 3 * 8 + 24);
        a.set_text(text + u"\n");  // 1000 lines
        EXPECT_EQ(a.gutter_width(theme), 4 * 8 + 24);
        a.wrap = true;
        EXPECT_EQ(a.gutter_width(theme), 0);
        a.wrap = false;
    }
    EightPixelText measure;
    a.set_text(u"## run\nplain\n## two");
    a.marker = [](std::u16string_view line, int32_t) {
        return line.substr(0, 2) == u"##" ? TextArea::AmberMark : TextArea::NoMark;
    };
    const int32_t gx = 10 + 4;  // inside the gutter (text starts at 10 + 48)
    a.on_press(gx, 6 + 17 * 2 + 3);  // row 2: marked
    EXPECT_EQ(a.gutter_press, 2);
    EXPECT_EQ(a.edit.caret, 19u);  // the caret stayed (set_text put it at the end)
    EXPECT_EQ(a.take_gutter_click(gx, 6 + 17 * 2 + 10), 2);
    EXPECT_EQ(a.gutter_press, -1);
    a.on_press(gx, 6 + 17 * 2 + 3);
    EXPECT_EQ(a.take_gutter_click(gx, 6 + 3), -1);  // released on another row
    EXPECT_EQ(a.take_gutter_click(gx, 6 + 17 * 2 + 3), -1);  // the press is gone
    a.on_press(gx, 6 + 17 + 3);  // row 1 is not marked: the caret moves
    EXPECT_EQ(a.gutter_press, -1);
    EXPECT_EQ(a.edit.caret, 7u);
}

TEST(TextArea, WheelScrollsAndPaintShowsTheRows) {
    AreaPanel p;
    p.area->wrap = false;
    p.area->line_numbers = true;
    std::u16string text;
    for (int i = 1; i <= 20; ++i) text += u"line\n";
    text.pop_back();
    p.area->set_text(text);
    const Outcome out = run(p.root, {wheel(100, 50, 3), wheel(100, 50, -3), wheel(100, 50, -100), wheel(100, 150, 1)});
    EXPECT_EQ(out.results, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(p.area->first_line, 14);  // 20 lines, 6 rows
    p.area->first_line = 3;
    DrawList list;
    Canvas canvas = Canvas::recording(&list, 400, 200);
    PaintOutput output;
    p.root.paint(canvas, output);
    std::vector<std::u16string> numbers;
    for (const TextRun& r : output.runs)
        if (r.style == 0) numbers.push_back(r.text);
    EXPECT_EQ(numbers, (std::vector<std::u16string>{u"4", u"5", u"6", u"7", u"8", u"9"}));
}

TEST(TextArea, InkedRunsAndNotes) {
    AreaPanel p;
    p.area->wrap = false;
    const std::u16string long_line(1500, u'a');
    p.area->set_text(u"let x\n" + long_line);
    int calls = 0;
    const Color red = rgb(0xFF0000, 1.0f);
    p.area->inker = [&](std::u16string_view line, std::vector<TextArea::InkSpan>& spans) {
        ++calls;
        if (line.substr(0, 3) == u"let") spans.push_back({0, 3, red});
        if (line.size() > 1024) spans.push_back({2, 4, red});
    };
    p.area->annotator = [](std::u16string_view line, int32_t index) -> std::u16string {
        return index == 0 ? u"ok" : u"";
    };
    auto paint = [&] {
        DrawList list;
        Canvas canvas = Canvas::recording(&list, 400, 200);
        PaintOutput output;
        p.root.paint(canvas, output);
        return output.runs;
    };
    std::vector<TextRun> runs = paint();
    ASSERT_GE(runs.size(), 5u);
    EXPECT_EQ(runs[0].text, u"let");
    EXPECT_EQ(runs[0].color.r, 255);
    EXPECT_EQ(runs[1].text, u" x");
    EXPECT_EQ(runs[1].x0, 10 + 24);
    // The long line shows only what is visible (scrolled to 0: the first
    // characters up to the edge and one line height more), its span in red.
    EXPECT_EQ(runs[2].text, u"aa");
    EXPECT_EQ(runs[3].text, u"aa");
    EXPECT_EQ(runs[3].color.r, 255);
    EXPECT_EQ(runs[4].text.size(), 47u);  // up to index 57 (397 pixels in, plus one)
    const TextRun& note = runs.back();
    EXPECT_EQ(note.text, u"ok");
    EXPECT_EQ(note.x0, 390 - 16 - 8);
    EXPECT_EQ(note.align, 2);
    EXPECT_EQ(calls, 2);
    paint();
    EXPECT_EQ(calls, 3);  // the long line comes from the cache
    // A note that would come within 16 pixels of its line's text is left out.
    p.area->set_text(std::u16string(44, u'w'));
    runs = paint();
    for (const TextRun& r : runs) EXPECT_NE(r.text, u"ok");
}

TEST(TextArea, LongLinePrefixWidthsMatchDirectMeasuring) {
    EightPixelText measure;
    Theme theme;
    TextArea a;
    a.wrap = false;
    std::u16string text;
    for (int i = 0; i < 3000; ++i) text.push_back(char16_t(u'a' + i % 26));
    a.set_text(text);
    a.layout(theme, {0, 0, 400, 114});
    for (uint64_t i : {0u, 1u, 63u, 64u, 65u, 1999u, 2999u, 3000u}) EXPECT_EQ(a.prefix_width(0, 3000, i), int32_t(i * 8)) << i;
    EXPECT_EQ(a.index_in_line(0, 3000, 8 * 1234 + 3), 1234u);
    EXPECT_EQ(a.index_in_line(0, 3000, 8 * 1234 + 4), 1234u);  // equal distances go left
    EXPECT_EQ(a.index_in_line(0, 3000, 8 * 1234 + 5), 1235u);
    EXPECT_EQ(a.index_in_line(0, 3000, -50), 0u);
}

TEST(TextArea, PastingThroughTheHost) {
    AreaPanel p;
    p.area->max_chars = 10;
    run(p.root, {click(50, 20)});
    p.clip.held = u"ab\r\ncd";
    EXPECT_TRUE(p.root.key(Key::Paste, kModCtrl));
    EXPECT_EQ(p.area->text, u"ab\ncd");
    p.clip.held = u"0123456789";
    EXPECT_TRUE(p.root.key(Key::Paste, kModCtrl));  // cut to what fits
    EXPECT_EQ(p.area->text, u"ab\ncd01234");
    EXPECT_FALSE(p.root.key(Key::Paste, kModCtrl));  // full
    p.root.key(Key::SelectAll, kModCtrl);
    EXPECT_TRUE(p.root.key(Key::Paste, kModCtrl));  // the selection makes room
    EXPECT_EQ(p.area->text, u"0123456789");
    EXPECT_FALSE(p.root.clipboard_cut);
    // A host that hands out less than its clipboard holds says so, and the
    // root reports the paste as cut.
    p.area->max_chars = 4096;
    p.clip.held = std::u16string(100, u'q');
    p.clip.cut_at = 40;
    p.root.key(Key::SelectAll, kModCtrl);
    EXPECT_TRUE(p.root.key(Key::Paste, kModCtrl));
    EXPECT_EQ(p.area->text.size(), 40u);
    EXPECT_TRUE(p.root.clipboard_cut);
    p.clip.held = u"short";
    EXPECT_TRUE(p.root.key(Key::Paste, kModCtrl));
    EXPECT_FALSE(p.root.clipboard_cut);
    // The system host reads as much as the largest text widget takes.
    EXPECT_GE(SystemClipboard{}.limit, 4194304u);
}

}  // namespace
