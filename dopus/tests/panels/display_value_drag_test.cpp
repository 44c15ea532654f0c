// The panel's own value drag (a control moved to a place without the
// pointer routing), its focus release, and the named choice grids looked up
// by one of their items.
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/slider.h"

namespace tarnwick::dopus {
namespace {

constexpr int32_t kToneCard = 15;
constexpr int32_t kExposureSlider = 5;

struct ToneCard {
    DisplayPanel p;
    ui::Slider* slider = nullptr;
    ui::Rect track{};
    int32_t y = 0;
    ToneCard() {
        p.show_everything();
        p.toggle_popup(kToneCard);
        p.layout(1920, 1080);
        CardSheet* card = p.sheet(kToneCard);
        slider = card ? dynamic_cast<ui::Slider*>(ui::find_widget(card->root.root.get(), kExposureSlider)) : nullptr;
        if (slider) {
            track = slider->track_rect(card->root.theme);
            y = (track.y0 + track.y1) / 2;
        }
    }
    int32_t at(float f) const { return track.x0 + int32_t(float(track.width()) * f); }
};

TEST(ValueDrag, ASliderFollowsTheDragAndTheStateWithIt) {
    ToneCard t;
    ASSERT_NE(t.slider, nullptr);
    ASSERT_TRUE(t.p.begin_value_drag(t.at(0.25f), t.y));
    EXPECT_EQ(t.p.value_drag_id, kExposureSlider);
    ASSERT_TRUE(t.p.drag_value_to(t.at(0.25f)));
    const float low = t.slider->value;
    EXPECT_FLOAT_EQ(t.p.take_view_state().exposure_ev, low);
    ASSERT_TRUE(t.p.drag_value_to(t.at(0.75f)));
    EXPECT_GT(t.slider->value, low);
    EXPECT_FLOAT_EQ(t.p.take_view_state().exposure_ev, t.slider->value);
    EXPECT_FALSE(t.p.drag_value_to(t.at(0.75f))) << "no move, no change";
    // Far past the track's end the value stays at its maximum.
    EXPECT_TRUE(t.p.drag_value_to(t.track.x1 + 500));
    EXPECT_FLOAT_EQ(t.slider->value, t.slider->maximum);
}

TEST(ValueDrag, WhereNoDragStarts) {
    struct Case {
        const char* what;
        bool prompt;
        bool on_slider;
        bool starts;
    };
    for (const Case& c : {Case{"the slider", false, true, true}, Case{"the slider under the box", true, true, false},
                          Case{"the open pane", false, false, false}}) {
        SCOPED_TRACE(c.what);
        ToneCard t;
        ASSERT_NE(t.slider, nullptr);
        if (c.prompt) t.p.show_prompt(u"REPLACE THIS SCENE?", u"A scene", u"Replace", u"Keep it");
        // The pane's middle left of the cards holds no panel root.
        const int32_t x = c.on_slider ? t.at(0.5f) : 300, y = c.on_slider ? t.y : 300;
        EXPECT_EQ(t.p.begin_value_drag(x, y), c.starts);
        EXPECT_EQ(t.p.drag_value_to(t.at(0.9f)), c.starts);
    }
}

TEST(ValueDrag, AFocusedControlOfTheOpenCardLosesTheFocus) {
    ToneCard t;
    CardSheet* card = t.p.sheet(kToneCard);
    ASSERT_NE(card, nullptr);
    std::vector<int32_t> ids;
    ui::collect_focusable(card->root.root.get(), ids);
    ASSERT_FALSE(ids.empty());
    ASSERT_TRUE(card->root.set_focus(ids.front()));
    t.p.clear_focus();
    EXPECT_EQ(card->root.focused_id, 0);
}

TEST(ChoiceGrids, AnItemFindsItsGridAndItsNeighbours) {
    DisplayPanel p;
    ui::Grid* angles = p.sc.angles_grid;  // "Angles": 4, 8, 16
    ASSERT_NE(angles, nullptr);
    ASSERT_EQ(angles->children.size(), 3u);
    const int32_t four = kSpriteAnglesBase, eight = four + 1, sixteen = four + 2;
    ui::Widget* item = nullptr;
    EXPECT_EQ(p.choice_grid_of(eight, &item), angles);
    EXPECT_EQ(item, angles->children[1].get());
    angles->children[2]->enabled = false;
    struct Case {
        int32_t id, index, want;
    };
    for (const Case& c : {Case{four, 1, eight}, Case{eight, 0, four}, Case{four, 2, 0} /* disabled */,
                          Case{four, 10000, 0}, Case{four, -1, 0}, Case{0, 0, 0}})
        EXPECT_EQ(p.choice_item(c.id, c.index), c.want) << c.id << " at " << c.index;
    // A hidden item gives up its place to the next shown one.
    angles->children[1]->visible = false;
    EXPECT_EQ(p.choice_item(four, 1), 0) << "the next shown one is the disabled 16";
    angles->children[2]->enabled = true;
    EXPECT_EQ(p.choice_item(four, 1), sixteen);
    // The shading grid stands under a card heading, not a caption of its
    // own: it is no choice, and neither is an id no card holds.
    ASSERT_NE(p.fc.shading_grid, nullptr);
    ASSERT_FALSE(p.fc.shading_grid->children.empty());
    EXPECT_EQ(p.choice_grid_of(p.fc.shading_grid->children[0]->id), nullptr);
    EXPECT_EQ(p.choice_grid_of(0x7FFFFFF0), nullptr);
}

}  // namespace
}  // namespace tarnwick::dopus
