// The edit buffer: moving and deleting by characters and words, selections,
// the insertion limit and the change record that the text area takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/ui/edit_buffer.h"
#include "tarnwick/ui/widget.h"

namespace {

using namespace tarnwick::ui;

enum Op { Left, Right, Home, End, Backspace, Delete, SelectAll, DeleteSelection };

struct Step {
    Op op;
    uint16_t mods = 0;  // Left, Right, Home, End; Ctrl makes Backspace and Delete work on words
};

// The selection lies between caret and anchor in either order, and equal values mean none. The
// caret is the end that Shift moves, while the anchor stays.
struct Case {
    const char* name;
    std::u16string text;
    uint64_t caret, anchor;
    std::vector<Step> steps;
    std::u16string text_after;
    uint64_t caret_after, anchor_after;
};

// Turns a table step into the matching TextEdit call. Moves receive the whole modifier mask, the
// two deleting keys only whether Ctrl is held, and the selection operations ignore modifiers.
bool apply(TextEdit& e, const Step& s) {
    const bool ctrl = (s.mods & kModCtrl) != 0;
    switch (s.op) {
    case Left: return e.left(s.mods);
    case Right: return e.right(s.mods);
    case Home: return e.home(s.mods);
    case End: return e.end(s.mods);
    case Backspace: return e.backspace(ctrl);
    case Delete: return e.delete_forward(ctrl);
    case SelectAll: e.select_all(); return true;
    case DeleteSelection: return e.delete_selection();
    }
    return false;
}

TEST(EditBuffer, MovesDeletesAndSelectsAsKeysSay) {
    const uint16_t shift = kModShift, ctrl = kModCtrl;
    // The blanks are at 5 and 6 and "beta" starts at 7, which is why so many cases below end at 7.
    const std::u16string ab = u"alpha  beta";  // 11 characters
    const Case cases[] = {
        {"ctrl+backspace takes the word", ab, 11, 11, {{Backspace, ctrl}}, u"alpha  ", 7, 7},
        {"then the blanks with the word before them", ab, 11, 11, {{Backspace, ctrl}, {Backspace, ctrl}}, u"", 0, 0},
        {"ctrl+right lands on the next word", ab, 0, 0, {{Right, ctrl}}, ab, 7, 7},
        {"ctrl+right from the blanks", ab, 5, 5, {{Right, ctrl}}, ab, 7, 7},
        {"ctrl+left to the word start", ab, 9, 9, {{Left, ctrl}}, ab, 7, 7},
        {"left collapses a selection to its start", ab, 8, 2, {{Left}}, ab, 2, 2},
        {"right collapses a selection to its end", ab, 2, 8, {{Right}}, ab, 8, 8},
        {"shift+left extends and keeps the anchor", ab, 4, 4, {{Left, shift}, {Left, shift}}, ab, 2, 4},
        {"ctrl+left with a selection moves from the caret and drops it", ab, 9, 2, {{Left, ctrl}}, ab, 7, 7},
        {"shift+home selects to the start", ab, 5, 5, {{Home, shift}}, ab, 0, 5},
        {"backspace at 0 does nothing", ab, 0, 0, {{Backspace}}, ab, 0, 0},
        {"delete at the end does nothing", ab, 11, 11, {{Delete}}, ab, 11, 11},
        {"ctrl+delete takes the word and its blanks", ab, 0, 0, {{Delete, ctrl}}, u"beta", 0, 0},
        {"backspace takes a selection first", ab, 7, 0, {{Backspace}}, u"beta", 0, 0},
        {"punctuation is its own word", u"a.b", 3, 3, {{Left, ctrl}, {Left, ctrl}}, u"a.b", 1, 1},
        {"letters from U+00C0 are word characters", u"x \u00E9t\u00E9", 5, 5, {{Backspace, ctrl}}, u"x ", 2, 2},
        {"select all then delete", ab, 3, 3, {{SelectAll}, {DeleteSelection}}, u"", 0, 0},
    };
    // Each case starts from a fresh buffer, and its steps run in order on it. For "a.b" with two
    // Ctrl+Left steps the caret goes from 3 to 2, the start of "b", then to 1, the start of the
    // dot.
    for (const Case& c : cases) {
        TextEdit e;
        e.text = c.text;
        e.caret = c.caret;
        e.anchor = c.anchor;
        // The returned flags are dropped here, so a key that should do nothing is judged only by
        // unchanged text, caret and anchor.
        for (const Step& s : c.steps) apply(e, s);
        EXPECT_EQ(e.text, c.text_after) << c.name;
        EXPECT_EQ(e.caret, c.caret_after) << c.name;
        EXPECT_EQ(e.anchor, c.anchor_after) << c.name;
    }
}

TEST(EditBuffer, InsertKeepsToTheLimitAndReplacesTheSelection) {
    TextEdit e;
    EXPECT_FALSE(e.insert(u"", 16));
    EXPECT_TRUE(e.insert(u"0123456789abcdefghijklmnopqrst", 16));  // 30 characters, 16 fit
    EXPECT_EQ(e.text, u"0123456789abcdef");
    EXPECT_FALSE(e.insert_char(u'x', 16));  // full
    // The caret is still at 16, so this selects 10 to 16. The selection is removed before the
    // limit is applied: 16 - 6 leaves 10 characters, and one more fits, giving 11.
    e.anchor = 10;  // select "abcdef"
    EXPECT_TRUE(e.insert_char(u'x', 16));
    EXPECT_EQ(e.text, u"0123456789x");
    EXPECT_EQ(e.caret, 11u);
    e.select_all();
    EXPECT_EQ(e.selected_text(), u"0123456789x");
    // A full text with a selection: the selection goes even when nothing
    // more fits.
    TextEdit full;
    full.set_text(u"abcd");
    // The expected "ab" relies on set_text leaving the caret at the end: 2 to 4 is selected, and
    // removing "cd" leaves exactly the limit of 2. The insert still returns true because the text
    // changed.
    full.anchor = 2;
    EXPECT_TRUE(full.insert(u"zz", 2));
    EXPECT_EQ(full.text, u"ab");
}

TEST(EditBuffer, ChangeRecordMergesEditsSinceItWasTaken) {
    TextEdit e;
    e.set_text(u"hello");
    // Taking the record here also clears it, so the edits that follow are measured against "hello"
    // and not against the empty buffer.
    EXPECT_TRUE(e.take_change().replaced);
    e.move_caret(5, false);
    e.insert(u"!!", 100);  // "hello!!"
    e.move_caret(0, false);
    // The record holds one continuous range, so an edit at each end makes it cover the untouched
    // "hello" between them as well: 5 characters removed, and 1 + 5 + 2 inserted.
    e.insert(u">", 100);  // ">hello!!"
    TextChange c = e.take_change();
    // From "hello": the 5 characters at 0 became the 8 at 0.
    EXPECT_TRUE(c.pending);
    EXPECT_EQ(c.start, 0u);
    EXPECT_EQ(c.removed, 5u);
    EXPECT_EQ(c.inserted, 8u);
    EXPECT_FALSE(e.take_change().pending);  // taken and cleared
    e.move_caret(3, false);
    // Removes the "e" at 2 and leaves the caret there, so the next call removes the "h" at 1.
    // Together they are one range of the text as last taken: 2 characters from 1.
    e.backspace(false);  // ">hllo!!"
    e.backspace(false);  // ">llo!!"
    c = e.take_change();
    EXPECT_EQ(c.start, 1u);
    EXPECT_EQ(c.removed, 2u);
    EXPECT_EQ(c.inserted, 0u);
}

// Class 0 is blanks, 1 word characters and 2 everything else. A line break falls in class 2 with
// the punctuation, not with the blanks, and U+00BF sits just below the first accented letter to
// pin that boundary.
TEST(EditBuffer, CharacterClasses) {
    EXPECT_EQ(char_class(u' '), 0);
    EXPECT_EQ(char_class(u'\t'), 0);
    EXPECT_EQ(char_class(u'_'), 1);
    EXPECT_EQ(char_class(u'7'), 1);
    EXPECT_EQ(char_class(0x00C0), 1);
    EXPECT_EQ(char_class(0x00BF), 2);
    EXPECT_EQ(char_class(u'@'), 2);
    EXPECT_EQ(char_class(u'\n'), 2);
}

}  // namespace
