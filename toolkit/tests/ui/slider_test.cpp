// Sliders driven through a root: presses, drags, typing in the value box,
// focus changes and stepping, with the values and click ids they leave; the
// mark protocol and the tree's mark and revert operations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "input_script.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/number_text.h"
#include "tarnwick/ui/slider.h"

namespace {

using namespace tarnwick::ui;
using namespace tarnwick::ui::testing;

// Slider 1 at {0, 0, 400, 34} (track 117..309, value box 322..400) over
// range 0..2 starting at 0.25, and a second slider 2 at {0, 42, 400, 76}.
struct SliderPanel {
    WidgetRoot root;
    Slider* slider = nullptr;
    Slider* other = nullptr;
    MemoryClipboard clip;

    explicit SliderPanel(std::unique_ptr<Slider> first = std::make_unique<Slider>()) {
        auto column = std::make_unique<Column>();
        slider = column->add(std::move(first));
        slider->id = 1;
        slider->maximum = 2;
        slider->value = 0.25f;
        slider->format = [](float v) { return format_number(v, 2); };
        other = column->add(std::make_unique<Slider>());
        other->id = 2;
        root.set_root(std::move(column));
        root.layout({0, 0, 400, 80});
        root.host = &clip;
    }
};

TEST(Slider, TrackGeometry) {
    Theme theme;
    Slider s;
    s.layout(theme, {0, 0, 400, 34});
    const Rect t = s.track_rect(theme);
    EXPECT_EQ(t.x0, 117);
    EXPECT_EQ(t.x1, 309);
    EXPECT_EQ(t.y0, 15);
    EXPECT_EQ(t.y1, 19);
    GradientSlider g;
    g.layout(theme, {0, 0, 400, 34});
    EXPECT_EQ(g.track_rect(theme).y0, 12);
    EXPECT_EQ(g.track_rect(theme).y1, 22);
    s.value = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(s.knob_x(theme), 117);
    s.value = 7;
    EXPECT_EQ(s.knob_x(theme), 309);
    s.value = 0.5f;
    EXPECT_EQ(s.knob_x(theme), 213);
    s.minimum = s.maximum = 3;
    EXPECT_EQ(s.knob_x(theme), 117);
    EXPECT_FALSE(s.step(10));
}

TEST(Slider, PointerSequences) {
    enum Kind { Plain, ReadOnly, Gradient };
    struct Case {
        const char* name;
        Kind kind;
        std::vector<Event> events;
        float value;
        int32_t focused;
        std::vector<int32_t> clicks;
    };
    const Case cases[] = {
        // An editable slider takes the focus on any press (its box then
        // shows the formatted value).
        {"a press on the caption gives the minimum", Plain, {click(50, 17)}, 0.0f, 1, {1}},
        {"a press mid-track", Plain, {click(213, 17)}, 1.0f, 1, {1}},
        {"a drag follows the pointer and stops at the ends", Plain, {press(213, 17), drag(5000, 17), release(5000, 17)}, 2.0f, 1, {}},
        {"a drag back below the track", ReadOnly, {press(213, 17), drag(-100, 17), release(213, 17)}, 0.0f, 0, {1}},
        // The press in the value box of an editable slider only starts the
        // typing; neither the press nor a drag inside the box moves the knob.
        {"editable: a press in the value box focuses it", Plain, {click(360, 17)}, 0.25f, 1, {1}},
        {"editable: nor does its drag", Plain, {press(360, 17), drag(390, 17), drag(200, 17), release(390, 17)}, 0.25f, 1, {1}},
        {"not editable: the value box is past the track's end", ReadOnly, {click(360, 17)}, 2.0f, 0, {1}},
        {"a gradient slider never types", Gradient, {click(360, 17)}, 2.0f, 0, {1}},
        {"a press elsewhere moves the focus", Plain, {click(360, 17), click(50, 60)}, 0.25f, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Slider> s = c.kind == Gradient ? std::make_unique<GradientSlider>() : std::make_unique<Slider>();
        if (c.kind == ReadOnly) s->editable = false;
        SliderPanel p(std::move(s));
        const Outcome out = run(p.root, c.events);
        EXPECT_FLOAT_EQ(p.slider->value, c.value) << c.name;
        EXPECT_EQ(p.root.focused_id, c.focused) << c.name;
        EXPECT_EQ(out.clicks, c.clicks) << c.name;
        EXPECT_FALSE(p.slider->typed) << c.name;
    }
}

TEST(Slider, TypingSequences) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        float value;
        bool typed;
        float typed_maximum = std::numeric_limits<float>::quiet_NaN();
    };
    const Case cases[] = {
        {"a comma is a decimal point", {click(360, 17), type(u"1,5"), key(Key::Enter)}, 1.5f, true},
        {"letters between digits are refused", {click(360, 17), type(u"2e3"), key(Key::Enter)}, 2.0f, true},  // 23 clamps to 2
        {"letters alone type nothing", {click(360, 17), type(u"abc"), key(Key::Enter)}, 0.25f, false},
        {"typed bounds may reach past the track", {click(360, 17), type(u"5000"), key(Key::Enter)}, 4096.0f, true, 4096.0f},
        {"an unchanged value is not typed", {click(360, 17), type(u"0.25"), key(Key::Enter)}, 0.25f, false},
        {"escape discards", {click(360, 17), type(u"1"), key(Key::Escape)}, 0.25f, false},
        {"losing the focus commits", {click(360, 17), type(u"0.75"), click(50, 60)}, 0.75f, true},
        {"a fresh box commits nothing on blur", {click(360, 17), click(50, 60)}, 0.25f, false},
        {"backspace on a fresh box starts an empty edit", {click(360, 17), key(Key::Backspace), type(u"1"), key(Key::Enter)}, 1.0f, true},
        {"a lone sign is no number", {click(360, 17), type(u"-"), key(Key::Enter)}, 0.25f, false},
        {"below the minimum", {click(360, 17), type(u"-3"), key(Key::Enter)}, 0.0f, true},
        {"twelve characters at most", {click(360, 17), type(u"0.00000000001999"), key(Key::Enter)}, 0.0f, true},
        {"a paste keeps what typing would", {click(360, 17), key(Key::Paste, kModCtrl), key(Key::Enter)}, 1.25f, true},
        {"editing keys move in the typed text", {click(360, 17), type(u"15"), key(Key::Left), type(u"."), key(Key::Enter)}, 1.5f, true},
    };
    for (const Case& c : cases) {
        SliderPanel p;
        p.clip.held = u"x1,2y5";
        p.slider->typed_maximum = c.typed_maximum;
        run(p.root, c.events);
        EXPECT_FLOAT_EQ(p.slider->value, c.value) << c.name;
        EXPECT_EQ(p.slider->typed, c.typed) << c.name;
        EXPECT_TRUE(p.slider->edit.text.empty()) << c.name;
        EXPECT_NE(p.root.focused_id, 1) << c.name;
    }
}

TEST(Slider, KeyResultsOfTheValueBox) {
    Theme theme;
    Slider s;
    s.maximum = 1024;
    s.typed_maximum = 4096;
    s.layout(theme, {0, 0, 400, 34});
    s.on_focus();
    EXPECT_FALSE(s.on_key(Key::Left, 0));  // fresh: only Backspace, Enter and Escape act
    EXPECT_TRUE(s.fresh);
    EXPECT_FALSE(s.on_key(Key::Enter, 0));  // nothing typed
    s.on_focus();
    for (char16_t c : std::u16string(u"abc")) EXPECT_FALSE(s.on_char(c));
    EXPECT_FALSE(s.on_key(Key::Enter, 0));
    for (char16_t c : std::u16string(u"5000")) EXPECT_TRUE(s.on_char(c));
    EXPECT_TRUE(s.shows_caret());
    EXPECT_TRUE(s.on_key(Key::Enter, 0));
    EXPECT_EQ(s.value, 4096.0f);
    EXPECT_EQ(s.knob_x(theme), 309);  // the knob stays at the track's end
    s.typed = false;
    s.on_focus();
    for (char16_t c : std::u16string(u"4096")) s.on_char(c);
    EXPECT_TRUE(s.on_key(Key::Enter, 0));  // unchanged: true, not typed
    EXPECT_FALSE(s.typed);
    EXPECT_FALSE(s.on_key(Key::Escape, 0));  // empty box
}

TEST(Slider, Stepping) {
    Theme theme;
    Slider s;
    s.layout(theme, {0, 0, 400, 34});
    EXPECT_TRUE(s.step(96));  // half the 192-pixel track
    EXPECT_FLOAT_EQ(s.value, 0.5f);
    EXPECT_TRUE(s.step(1000));
    EXPECT_FLOAT_EQ(s.value, 1.0f);
    EXPECT_FALSE(s.step(1));  // at the end
    EXPECT_FALSE(s.step(0));
    // A logarithmic pair: track fraction t maps to 10^(3 t).
    s.to_track = [](float v) { return std::log10(v) / 3; };
    s.from_track = [](float t) { return std::pow(10.0f, 3 * t); };
    s.minimum = 1;
    s.maximum = 1000;
    s.value = 10;
    EXPECT_TRUE(s.step(64));  // a third of the track: one decade
    EXPECT_NEAR(s.value, 100.0f, 0.01f);
    s.set_from_pointer(theme, 309);
    EXPECT_FLOAT_EQ(s.value, 1000.0f);
    // A mapping that yields no number leaves pointer input alone.
    s.from_track = [](float) { return std::numeric_limits<float>::infinity(); };
    s.set_from_pointer(theme, 200);
    EXPECT_FLOAT_EQ(s.value, 1000.0f);
    // An unbounded slider: its span overflows a float, yet a step moves by
    // one track pixel's share and the middle of the track is 0.
    Slider open;
    open.minimum = std::numeric_limits<float>::lowest();
    open.maximum = std::numeric_limits<float>::max();
    open.layout(theme, {0, 0, 400, 34});
    EXPECT_EQ(open.knob_x(theme), 213);
    EXPECT_TRUE(open.step(1));
    EXPECT_FLOAT_EQ(open.value, std::numeric_limits<float>::max() / 96);
    open.set_from_pointer(theme, 213);
    EXPECT_EQ(open.value, 0.0f);
    open.set_from_pointer(theme, 117);
    EXPECT_EQ(open.value, std::numeric_limits<float>::lowest());
    // Before the first layout stepping uses a default theme (here over an
    // empty rectangle, so a track width of 1).
    Slider fresh;
    EXPECT_FALSE(fresh.step(-10));  // clamped to where it was
    EXPECT_TRUE(fresh.step(10));
    EXPECT_FLOAT_EQ(fresh.value, 1.0f);
}

TEST(Slider, MarksAndReverting) {
    Theme theme;
    SliderPanel p;
    EXPECT_FALSE(p.slider->revert_to_mark());  // nothing marked
    EXPECT_TRUE(p.slider->unchanged_since_mark());
    p.root.mark_all();
    EXPECT_TRUE(p.slider->marked);
    EXPECT_TRUE(p.other->marked);
    EXPECT_FALSE(p.slider->mark_rect(theme).empty());
    EXPECT_TRUE(p.slider->mark_near_knob(theme));
    run(p.root, {click(309, 17)});
    EXPECT_FALSE(p.slider->unchanged_since_mark());
    EXPECT_FALSE(p.slider->mark_near_knob(theme));
    const Rect m = p.slider->mark_rect(theme);
    EXPECT_EQ(m.x0, 141 - 1);  // 0.25 of the track, a tick 2 wide
    EXPECT_EQ(m.y0, 15 - 4);
    EXPECT_EQ(m.y1, 19 + 4);
    p.root.pressed_id = 1;
    EXPECT_TRUE(p.root.revert_at(200, 17));
    EXPECT_EQ(p.root.pressed_id, 0);
    EXPECT_FLOAT_EQ(p.slider->value, 0.25f);
    EXPECT_FALSE(p.root.revert_at(200, 17));  // already at its mark
    p.slider->value = 1;
    p.slider->enabled = false;
    EXPECT_FALSE(p.root.revert_at(200, 17));  // disabled widgets are skipped
    p.other->value = 0.5f;
    EXPECT_TRUE(p.root.revert_all());  // reaches the disabled one too
    EXPECT_FLOAT_EQ(p.slider->value, 0.25f);
    EXPECT_FLOAT_EQ(p.other->value, 0.0f);
    EXPECT_FALSE(p.root.revert_all());
    p.slider->value = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(p.slider->unchanged_since_mark());
    EXPECT_TRUE(p.slider->revert_to_mark());
    WidgetRoot empty;
    EXPECT_FALSE(empty.revert_all());
    EXPECT_FALSE(empty.revert_at(0, 0));
    empty.mark_all();
}

}  // namespace

namespace {

using namespace tarnwick::ui;

TEST(Slider, ListedWithItsTrackAndHashedByValue) {
    WidgetRoot root;
    auto column = std::make_unique<Column>();
    auto* slider = column->add(std::make_unique<Slider>());
    slider->id = 1;
    slider->label = u"Gain";
    root.set_root(std::move(column));
    root.layout({0, 0, 400, 34});
    std::vector<ControlInfo> controls;
    root.collect_controls(controls);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_TRUE(controls[0].ranged);
    EXPECT_EQ(controls[0].rect.x0, 117);
    EXPECT_EQ(controls[0].rect.x1, 309);
    EXPECT_EQ(controls[0].label, u"Gain");
    const uint64_t h = root.state_hash(0, 1);
    slider->value = 0.5f;
    EXPECT_NE(root.state_hash(0, 1), h);
}

}  // namespace
