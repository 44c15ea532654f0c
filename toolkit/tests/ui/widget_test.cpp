// The widget root driven by tables of pointer and key input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/text_area.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/tiles.h"
#include "tarnwick/ui/widget.h"

namespace {

using namespace tarnwick::ui;

// A focusable field that records what reaches it.
class Field : public Widget {
public:
    // Set to make the field multi-line, where Enter no longer ends editing.
    bool lines = false;
    // What the root gets when it asks for the text to copy or cut.
    std::u16string selection;
    // Only the keys that get through to on_key, in order; what the root deals with by itself
    // leaves no entry.
    std::vector<Key> keys;
    // Typed characters and pasted text both end up here, in the order they arrive.
    std::u16string typed;
    int blurs = 0;
    bool takes_focus() const override { return true; }
    bool interactive() const override { return true; }
    bool multiline() const override { return lines; }
    bool shows_caret() const override { return true; }
    std::u16string selected_text() const override { return selection; }
    // Answers true for Cut alone, so a test can tell the field's own answer from one the root
    // gives.
    bool on_key(Key key, uint16_t) override {
        keys.push_back(key);
        return key == Key::Cut;
    }
    bool on_char(char16_t ch) override {
        typed += ch;
        return true;
    }
    bool paste(std::u16string_view text) override {
        typed += text;
        return true;
    }
    bool on_blur() override {
        ++blurs;
        return true;
    }
};

// A widget that captures the pointer while pressed. It counts presses and drags and keeps the last
// drag position, which may lie outside its rectangle.
class Dragger : public Widget {
public:
    int32_t last_x = 0, last_y = 0, drags = 0, presses = 0;
    bool interactive() const override { return true; }
    bool captures_drag() const override { return true; }
    void on_press(int32_t, int32_t) override { ++presses; }
    void on_drag(int32_t x, int32_t y) override {
        last_x = x;
        last_y = y;
        ++drags;
    }
};

// A column of two buttons, two fields, a label and two draggers, laid out in 200 x 300. The y
// ranges noted beside the widgets are what the pointer tables aim at, so a new widget or height
// above a row shifts all those below it.
struct Panel {
    WidgetRoot root;
    Field* field3 = nullptr;
    Field* field4 = nullptr;
    Dragger* dragger = nullptr;
    // Left without an id, to show what the root does with a widget it cannot name.
    Dragger* anonymous = nullptr;

    Panel() {
        auto column = std::make_unique<Column>();
        auto b1 = std::make_unique<Button>();
        b1->id = 1;
        b1->text = u"One";
        column->add(std::move(b1));  // y 0..28
        auto b2 = std::make_unique<Button>();
        b2->id = 2;
        column->add(std::move(b2));  // 36..64
        // From here add's returned pointer is used to set the widget up after the column has taken
        // it; the buttons above are set up first and then moved in.
        field3 = column->add(std::make_unique<Field>());
        field3->id = 3;
        field3->fixed_height = 30;  // 72..102
        field4 = column->add(std::make_unique<Field>());
        field4->id = 4;
        field4->fixed_height = 30;  // 110..140
        column->add(std::make_unique<Label>())->text = u"plain";  // 148..182
        dragger = column->add(std::make_unique<Dragger>());
        dragger->id = 5;
        dragger->fixed_height = 20;  // 190..210
        anonymous = column->add(std::make_unique<Dragger>());
        anonymous->fixed_height = 20;  // 218..238
        root.set_root(std::move(column));
        // The column ends at 238, so a point such as 500, 500 hits no widget at all.
        root.layout({0, 0, 200, 300});
    }
};

enum class Op { Move, Press, Release, Leave, Tab, BackTab };

// One input and the state expected right after it. Leave, Tab and BackTab ignore x and y, and 0 in
// the last three columns stands for no widget.
struct Step {
    Op op;
    int32_t x, y;
    int32_t result;  // the id or the repaint flag
    int32_t hovered, pressed, focused;
};

// All steps run on one panel, so each starts from the state the step before it left; a step put in
// the middle can change what the later ones should expect. For example, the press at y 200 lands
// on the dragger at 190..210 and gives 5, the move to 500, 500 still drags it, and the release out
// there is no click and gives 0.
TEST(WidgetRoot, PointerAndTabSequences) {
    Panel p;
    // Stops at once if the layout has shifted, as the coordinates in the table would then hit
    // other widgets.
    ASSERT_EQ(p.dragger->rect.y0, 190);
    const Step steps[] = {
        {Op::Move, 10, 10, 1, 1, 0, 0},
        {Op::Move, 11, 12, 0, 1, 0, 0},      // same widget: nothing to repaint
        {Op::Press, 10, 10, 1, 1, 1, 0},
        {Op::Move, 10, 40, 0, 1, 1, 0},      // a plain button does not capture: hover stays
        {Op::Release, 10, 40, 0, 2, 0, 0},   // released over another button: no click
        {Op::Press, 10, 40, 2, 2, 2, 0},
        {Op::Release, 10, 40, 2, 2, 0, 0},   // a click
        {Op::Press, 10, 80, 3, 3, 3, 3},     // a field takes focus
        {Op::Release, 10, 80, 3, 3, 0, 3},
        {Op::Press, 10, 160, 0, 3, 0, 0},    // a label takes no input: focus ends
        {Op::Press, 10, 10, 1, 1, 1, 0},
        {Op::Leave, 0, 0, 1, 0, 0, 0},
        {Op::Release, 10, 10, 0, 0, 0, 0},   // left the window first: no click
        {Op::Leave, 0, 0, 0, 0, 0, 0},
        {Op::Press, 10, 200, 5, 5, 5, 0},
        {Op::Move, 500, 500, 1, 5, 5, 0},    // the drag reaches it outside its rectangle
        {Op::Release, 500, 500, 0, 0, 0, 0},
        {Op::Press, 10, 225, 0, 0, 0, 0},    // no id: pressed but never dragged
        {Op::Move, 10, 230, 0, 0, 0, 0},
        {Op::Tab, 0, 0, 1, 0, 0, 3},
        {Op::Tab, 0, 0, 1, 0, 0, 4},
        {Op::Tab, 0, 0, 1, 0, 0, 3},
        {Op::BackTab, 0, 0, 1, 0, 0, 4},
        {Op::Press, 500, 500, 0, 0, 0, 0},   // empty space clears the focus
        {Op::BackTab, 0, 0, 1, 0, 0, 4},
    };
    int i = 0;
    for (const Step& s : steps) {
        // Calls that answer with a bool turn into 0 or 1 here, so one column serves for flags and
        // ids.
        int32_t r = 0;
        switch (s.op) {
        case Op::Move: r = p.root.mouse_move(s.x, s.y); break;
        case Op::Press: r = p.root.press(s.x, s.y); break;
        case Op::Release: r = p.root.release(s.x, s.y); break;
        case Op::Leave: r = p.root.leave(); break;
        case Op::Tab: r = p.root.focus_next(false); break;
        case Op::BackTab: r = p.root.focus_next(true); break;
        }
        // The step number, counted from 0, is the only way to find the failing row in the table.
        EXPECT_EQ(r, s.result) << "step " << i;
        EXPECT_EQ(p.root.hovered_id, s.hovered) << "step " << i;
        EXPECT_EQ(p.root.pressed_id, s.pressed) << "step " << i;
        EXPECT_EQ(p.root.focused_id, s.focused) << "step " << i;
        ++i;
    }
    // Just the move to 500, 500 counts as a drag; the moves made while a button was pressed or
    // nothing was held do not reach the dragger.
    EXPECT_EQ(p.dragger->drags, 1);
    EXPECT_EQ(p.dragger->last_x, 500);
    EXPECT_EQ(p.anonymous->presses, 1);
    // The press did reach it, but pressed_id stays 0 for a widget without an id, and the move that
    // follows has no one to go to.
    EXPECT_EQ(p.anonymous->drags, 0);
    // Field 3 loses the focus to the label press and again to Tab, so at least one blur must have
    // been reported.
    EXPECT_GE(p.field3->blurs, 1);
}

// With one field visible and the other hidden there is nowhere to move to: the call answers false
// and does not even focus the visible field.
TEST(WidgetRoot, TabNeedsTwoFocusableWidgets) {
    WidgetRoot root;
    auto column = std::make_unique<Column>();
    column->add(std::make_unique<Field>())->id = 9;
    Field* hidden = column->add(std::make_unique<Field>());
    hidden->id = 10;
    hidden->visible = false;
    root.set_root(std::move(column));
    EXPECT_FALSE(root.focus_next(false));
    EXPECT_EQ(root.focused_id, 0);
    // Id 0 means no id, so the lookup finds nothing even though the column itself was given none.
    EXPECT_EQ(find_widget(root.root.get(), 0), nullptr);
    EXPECT_EQ(find_widget(root.root.get(), 10), hidden);  // hidden widgets are found
}

// A clipboard held in memory. With refuse set, copying fails and the text held before stays as it
// was.
class Clipboard : public WidgetHost {
public:
    std::u16string held;
    bool refuse = false;
    bool copy_text(std::u16string_view text) override {
        if (refuse) return false;
        held = text;
        return true;
    }
    std::u16string clipboard_text() override { return held; }
};

// Follows one field from no focus, through typing, copy, cut and paste, to the end of editing,
// then repeats Enter on a multi-line field. The order matters: the text copied early on is what
// the later paste brings in.
TEST(WidgetRoot, KeysCharactersAndTheClipboard) {
    Panel p;
    Clipboard clip;
    EXPECT_FALSE(p.root.key(Key::Left, 0));  // nothing focused
    EXPECT_FALSE(p.root.on_char(u'x'));
    p.root.set_focus(3);
    EXPECT_TRUE(p.root.focused_shows_caret());
    EXPECT_TRUE(p.root.on_char(u'a'));
    EXPECT_FALSE(p.root.key(Key::Paste, 0));  // no host
    p.root.host = &clip;
    EXPECT_FALSE(p.root.key(Key::Paste, 0));  // empty clipboard
    p.field3->selection = u"sel";
    // Copy answers false although the text was stored, so the result does not tell whether copying
    // worked.
    EXPECT_FALSE(p.root.key(Key::Copy, kModCtrl));
    EXPECT_EQ(clip.held, u"sel");
    EXPECT_TRUE(p.root.key(Key::Cut, kModCtrl));  // what the field's on_key answers
    // When the host refuses the text, the field never sees the Cut key, so a real field would not
    // delete a selection that was not copied.
    clip.refuse = true;
    EXPECT_FALSE(p.root.key(Key::Cut, kModCtrl));
    EXPECT_TRUE(p.root.key(Key::Paste, kModCtrl));
    // The typed a followed by the pasted sel; the two earlier pastes, without a host and with an
    // empty clipboard, added nothing.
    EXPECT_EQ(p.field3->typed, u"asel");
    EXPECT_FALSE(p.root.key(Key::Left, 0));
    // The field is offered Enter first and answers false; the root then drops the focus and
    // reports true.
    EXPECT_TRUE(p.root.key(Key::Enter, 0));  // single line: editing ends
    EXPECT_EQ(p.root.focused_id, 0);
    p.field4->lines = true;
    p.root.set_focus(4);
    EXPECT_FALSE(p.root.key(Key::Enter, 0));
    EXPECT_EQ(p.root.focused_id, 4);
    // Escape ends editing in a multi-line field too, where Enter did not.
    EXPECT_TRUE(p.root.key(Key::Escape, 0));
    EXPECT_EQ(p.root.focused_id, 0);
    // Copy, the pastes and the refused Cut are absent, as is the Left sent before the field had
    // focus.
    EXPECT_EQ(p.field3->keys, (std::vector<Key>{Key::Cut, Key::Left, Key::Enter}));
}

// Two draggers share one rectangle, so which of them answers a press depends only on their order
// and on the visible and enabled flags.
TEST(WidgetRoot, HiddenAndTopmostWidgets) {
    WidgetRoot root;
    auto base = std::make_unique<Widget>();
    auto* under = base->add(std::make_unique<Dragger>());
    under->id = 1;
    auto* over = base->add(std::make_unique<Dragger>());
    over->id = 2;
    root.set_root(std::move(base));
    root.layout({0, 0, 50, 50});  // the plain widget gives both children its rectangle
    EXPECT_EQ(root.press(5, 5), 2);  // the last-added child wins
    // Ends the press, so that the next one starts with nothing held.
    root.release(5, 5);
    over->visible = false;
    EXPECT_EQ(root.press(5, 5), 1);
    root.release(5, 5);
    // Disabling the parent is enough to keep the press from both children.
    root.root->enabled = false;
    EXPECT_EQ(root.press(5, 5), 0);
    // Both hashes are taken with the same arguments, so the enabled flag is the only thing that
    // can make them differ.
    const uint64_t h = root.state_hash(0, 1469598103934665603ull);
    root.root->enabled = true;
    EXPECT_NE(root.state_hash(0, 1469598103934665603ull), h);
    root.root->visible = false;
    DrawList list;
    // A recording canvas collects draw commands in the list, so an empty list shows that a hidden
    // root paints nothing.
    Canvas canvas = Canvas::recording(&list, 50, 50);
    PaintOutput out;
    root.paint(canvas, out);
    EXPECT_TRUE(list.commands.empty());
}

// Times are passed in as plain numbers, so no clock is involved. The pointer leaves at 1300: at
// 2099, 799 later, the popup is still open, and at 2101, 801 later, it closes and open_id returns
// to 0.
TEST(PopupState, OpensClosesAndExpires) {
    PopupState p;
    EXPECT_TRUE(p.toggle(7, 1000, false));
    EXPECT_FALSE(p.track(false, 1100));  // never entered: stays
    EXPECT_FALSE(p.track(true, 1200));  // inside since it opened
    EXPECT_TRUE(p.entered);
    EXPECT_FALSE(p.track(false, 1300));  // leaves at 1300
    EXPECT_FALSE(p.track(false, 2099));
    EXPECT_TRUE(p.track(false, 2101));
    EXPECT_EQ(p.open_id, 0);
    EXPECT_TRUE(p.toggle(7, 0, true));
    // True for closing as well as for opening, so the result tells of a change, not of an open
    // popup. The close that follows finds nothing open and answers false.
    EXPECT_TRUE(p.toggle(7, 0, false));  // a second click closes
    EXPECT_FALSE(p.close());
}

// The state hash changes with whatever a prose text, an icon button, a
// tile, a colour picker or a text area shows.
TEST(WidgetRoot, TheStateHashSeesEveryShownValue) {
    // Sixteen bytes, enough for the 2 x 2 views below at four bytes a pixel.
    static const uint8_t pixels[16] = {};
    WidgetRoot root;
    auto column = std::make_unique<Column>();
    auto* prose = column->add(std::make_unique<Prose>());
    auto* icon = column->add(std::make_unique<IconButton>());
    auto* tile = column->add(std::make_unique<Tile>());
    auto* picker = column->add(std::make_unique<ColorPicker>());
    auto* area = column->add(std::make_unique<TextArea>());
    root.set_root(std::move(column));
    // A named change, so that a failure says which shown value the hash missed.
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"prose", [&] { prose->text = u"Make the viewer pane larger."; }},
        {"icon on", [&] { icon->on = true; }},
        {"icon picture", [&] { icon->icon = PixelView{pixels, 16, 2, 2}; }},
        {"tile caption", [&] { tile->caption = u"Walk"; }},
        {"tile picture", [&] { tile->picture = PixelView{pixels, 16, 2, 2}; }},
        {"picker colour", [&] { picker->colour = {0.5f, 1, 1}; }},
        {"text area", [&] { area->text = u"open walk.glb"; }},
    };
    // The changes pile up on one tree, and each is compared with the state just before it, so a
    // value missing from the hash fails under its own name. No layout is needed for this.
    for (const Change& c : changes) {
        const uint64_t before = root.state_hash(0, 1469598103934665603ull);
        c.apply();
        EXPECT_NE(root.state_hash(0, 1469598103934665603ull), before) << c.what;
    }
}

// A masked field's text stays out of the hash: two secrets of one length
// hash alike, while a plain field's texts do not.
TEST(WidgetRoot, TheStateHashLeavesAMaskedFieldsTextOut) {
    // Builds a new root for each call, so two hashes can differ only through the masked flag and
    // the text. Equal hashes from separate roots also mean that widget addresses play no part.
    auto hash_of = [](bool masked, std::u16string_view text) {
        WidgetRoot root;
        auto column = std::make_unique<Column>();
        auto* field = column->add(std::make_unique<TextField>());
        field->masked = masked;
        field->set_text(text);
        root.set_root(std::move(column));
        return root.state_hash(0, 1469598103934665603ull);
    };
    // Both texts have twelve characters. The next pair has twelve against thirteen, which shows
    // that the length of a masked text still counts.
    EXPECT_EQ(hash_of(true, u"sk-live-1234"), hash_of(true, u"sk-test-9876"));
    EXPECT_NE(hash_of(true, u"sk-live-1234"), hash_of(true, u"sk-live-12345"));
    EXPECT_NE(hash_of(false, u"sk-live-1234"), hash_of(false, u"sk-test-9876"));
}

}  // namespace
