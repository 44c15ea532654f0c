// Steppers and toggles: geometry, presses routed by the owner, pointer
// stepping with its remainder (saturating for huge travel), hover and
// tooltips, and the mark protocol.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "input_script.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/stepper.h"

namespace {

using namespace tarnwick::ui;
using namespace tarnwick::ui::testing;

TEST(Stepper, PartsFromTheRightEdge) {
    Theme theme;
    Stepper s;
    s.enabled = true;
    s.layout(theme, {0, 0, 300, 34});
    EXPECT_EQ(s.part_rect(theme, 2).x0, 276);
    EXPECT_EQ(s.part_rect(theme, 2).x1, 300);
    EXPECT_EQ(s.part_rect(theme, 1).x0, 300 - 98);
    EXPECT_EQ(s.part_rect(theme, 1).x1, 300 - 74);
    EXPECT_EQ(s.part_rect(theme, 1).y0, 5);
    EXPECT_TRUE(s.part_rect(theme, 0).empty());
    EXPECT_EQ(s.part_at(theme, 280, 17), 2);
    EXPECT_EQ(s.part_at(theme, 210, 17), 1);
    EXPECT_EQ(s.part_at(theme, 250, 17), 0);  // the value column
    EXPECT_EQ(s.part_at(theme, 300, 17), 0);  // right edge exclusive
    s.right_inset = 10;
    s.value_column = 50;
    EXPECT_EQ(s.part_rect(theme, 2).x1, 290);
    EXPECT_EQ(s.part_rect(theme, 1).x1, 290 - 16 - 50 - 24);
}

TEST(Stepper, ValueNames) {
    Stepper s;
    s.maximum = 3;
    s.value_names = {u"off", u"low"};
    const std::u16string expected[] = {u"off", u"low", u"2", u"3"};
    for (int32_t v = 0; v <= 3; ++v) {
        s.value = v;
        EXPECT_EQ(s.value_text(), expected[v]);
    }
    s.value = -12;
    EXPECT_EQ(s.value_text(), u"-12");
}

// Stepper 7 at {0, 0, 300, 34} over 0..3, and a plain widget under it that
// takes presses the stepper lets through.
struct StepperPanel {
    WidgetRoot root;
    Stepper* stepper = nullptr;

    StepperPanel() {
        auto column = std::make_unique<Column>();
        stepper = column->add(std::make_unique<Stepper>());
        stepper->id = 7;
        stepper->maximum = 3;
        stepper->value = 1;
        stepper->minus_tip = u"less";
        stepper->plus_tip = u"more";
        root.set_root(std::move(column));
        root.layout({0, 0, 300, 34});
    }

    // The owner's part of a click: the press point's part.
    std::vector<int32_t> click_and_press(int32_t x, int32_t y) {
        const Outcome out = run(root, {click(x, y)});
        for (int32_t id : out.clicks)
            if (id == 7) stepper->press_part(stepper->part_at(root.theme, x, y));
        return out.clicks;
    }
};

TEST(Stepper, ClicksAndSteps) {
    StepperPanel p;
    EXPECT_EQ(p.click_and_press(288, 17), std::vector<int32_t>{7});
    EXPECT_EQ(p.stepper->value, 2);
    p.click_and_press(288, 17);
    EXPECT_FALSE(p.stepper->press_part(2));  // at the maximum
    EXPECT_EQ(p.stepper->value, 3);
    EXPECT_TRUE(p.click_and_press(50, 17).empty());  // the caption is not the stepper's
    EXPECT_TRUE(p.click_and_press(250, 17).empty());
    p.click_and_press(210, 17);
    EXPECT_EQ(p.stepper->value, 2);

    struct Case {
        const char* name;
        int32_t value;
        std::vector<float> deltas;
        std::vector<bool> results;
        int32_t after;
        float remainder;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"twelve pixels make one unit", 1, {5, 5, 5}, {false, false, true}, 2, 3},
        {"travel past the end is forgotten", 0, {-30}, {false}, 0, 0},
        {"back from the end at once", 0, {-30, 12}, {false, true}, 1, 0},
        {"a huge travel runs to the end", 1, {3.0e38f}, {true}, 3, 3.0e38f - float(INT32_MAX) * 12.0f},
        {"infinite travel stops at the end too", 2, {-inf}, {true}, 0, -inf},
        {"a value outside the range is pulled in", 9, {12}, {true}, 3, 0},
    };
    for (const Case& c : cases) {
        Stepper s;
        s.maximum = 3;
        s.value = c.value;
        std::vector<bool> results;
        for (float d : c.deltas) results.push_back(s.step(d));
        EXPECT_EQ(results, c.results) << c.name;
        EXPECT_EQ(s.value, c.after) << c.name;
        EXPECT_EQ(s.step_remainder, c.remainder) << c.name;
    }
    // The full int range: the sum is taken in 64 bits.
    Stepper wide;
    wide.minimum = INT32_MIN;
    wide.maximum = INT32_MAX;
    wide.value = INT32_MAX - 1;
    EXPECT_TRUE(wide.step(1.0e30f));
    EXPECT_EQ(wide.value, INT32_MAX);
    wide.value = INT32_MIN + 1;
    wide.step_remainder = 0;
    EXPECT_TRUE(wide.step(-1.0e30f));
    EXPECT_EQ(wide.value, INT32_MIN);
    Stepper flat;
    flat.value = 5;  // minimum = maximum = 0: cannot step
    EXPECT_FALSE(flat.step(100));
    EXPECT_TRUE(flat.press_part(1));  // a button still moves it back one unit
    EXPECT_EQ(flat.value, 4);
}

TEST(Stepper, HoverAndTooltips) {
    StepperPanel p;
    EXPECT_TRUE(p.root.mouse_move(288, 17));
    EXPECT_EQ(p.stepper->hovered_part, 2);
    ASSERT_NE(p.stepper->tooltip(), nullptr);
    EXPECT_EQ(*p.stepper->tooltip(), u"more");
    EXPECT_TRUE(p.root.mouse_move(210, 17));
    EXPECT_EQ(*p.stepper->tooltip(), u"less");
    Rect anchor;
    EXPECT_EQ(p.stepper->tooltip_at(250, 17, anchor), nullptr);  // no value tip
    p.stepper->value_tip = u"count";
    EXPECT_EQ(*p.stepper->tooltip_at(250, 17, anchor), u"count");
    EXPECT_EQ(anchor.x1, 300);
    EXPECT_EQ(*p.stepper->tooltip_at(288, 17, anchor), u"more");
    EXPECT_EQ(anchor.x0, 276);
    EXPECT_TRUE(p.root.leave());
    EXPECT_EQ(p.stepper->hovered_part, 0);
    EXPECT_FALSE(p.stepper->on_leave());
}

TEST(Toggle, SwitchGeometryMarksAndTooltip) {
    Theme theme;
    Toggle t;
    t.switch_right = true;
    t.switch_inset = 10;
    t.layout(theme, {0, 0, 300, 34});
    EXPECT_EQ(t.switch_rect(theme).x0, 248);
    EXPECT_EQ(t.switch_rect(theme).x1, 290);
    EXPECT_EQ(t.switch_rect(theme).y0, 6);
    t.switch_right = false;
    EXPECT_EQ(t.switch_rect(theme).x0, 0);
    t.on = false;
    t.mark = true;
    t.marked = true;
    EXPECT_FALSE(t.unchanged_since_mark());
    EXPECT_TRUE(t.revert_to_mark());
    EXPECT_TRUE(t.on);
    EXPECT_FALSE(t.revert_to_mark());
    EXPECT_EQ(t.tooltip(), nullptr);
    t.tooltip_text = u"own";
    EXPECT_EQ(*t.tooltip(), u"own");
    t.hint = u"hint";
    EXPECT_EQ(*t.tooltip(), u"hint");
}

TEST(Toggle, ClicksAreReportedAndTheOwnerFlips) {
    WidgetRoot root;
    auto column = std::make_unique<Column>();
    auto* toggle = column->add(std::make_unique<Toggle>());
    toggle->id = 3;
    root.set_root(std::move(column));
    root.layout({0, 0, 300, 34});
    const Outcome out = run(root, {click(20, 17), press(20, 17), drag(200, 60), release(200, 60)});
    EXPECT_EQ(out.clicks, std::vector<int32_t>{3});  // a release elsewhere is no click
    EXPECT_FALSE(toggle->on);  // a toggle never changes itself
}

}  // namespace

namespace {

using namespace tarnwick::ui;

TEST(ValueControls, ListedForOutsideControlAndHashed) {
    WidgetRoot root;
    auto column = std::make_unique<Column>();
    auto* toggle = column->add(std::make_unique<Toggle>());
    toggle->id = 1;
    toggle->label = u"Grid";
    auto* stepper = column->add(std::make_unique<Stepper>());
    stepper->id = 2;
    stepper->label = u"Count";
    stepper->maximum = 4;
    auto* field = column->add(std::make_unique<TextField>());
    field->id = 3;
    field->placeholder = u"Search";
    root.set_root(std::move(column));
    root.layout({0, 0, 300, 200});
    root.set_focus(3);
    std::vector<ControlInfo> controls;
    root.collect_controls(controls);
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_TRUE(controls[0].toggles);
    EXPECT_EQ(controls[0].label, u"Grid");
    EXPECT_FALSE(controls[0].passive);
    EXPECT_TRUE(controls[1].ranged);
    EXPECT_EQ(controls[1].rect.x0, 300 - 74);  // the value column between the buttons
    EXPECT_EQ(controls[1].rect.x1, 300 - 24);
    EXPECT_EQ(controls[1].label, u"Count");
    EXPECT_TRUE(controls[2].active);  // the focused field
    EXPECT_EQ(controls[2].label, u"Search");

    const uint64_t seed = 1469598103934665603ull;
    const uint64_t before = root.state_hash(0, seed);
    stepper->value = 3;
    const uint64_t stepped = root.state_hash(0, seed);
    EXPECT_NE(stepped, before);
    const uint64_t skipped = root.state_hash(2, seed);
    stepper->value = 0;
    EXPECT_EQ(root.state_hash(2, seed), skipped);  // a skipped widget's changes do not count
    toggle->on = true;
    EXPECT_NE(root.state_hash(0, seed), before);
}

}  // namespace
