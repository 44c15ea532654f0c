// The display panel's default marks and value lists: a card offers "Back to
// this card's defaults" only once one of its controls left its mark, the
// press returns it there; the value walk lists colour channels, named
// choices, sliders and toggles, and never the lights card's own controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tarnwick/panels/cards/card_sheet.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/look_cards.h"
#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/widget.h"

namespace tarnwick::dopus {
namespace {

constexpr int32_t kToneCard = 15, kHazeCard = 364, kLightsCard = 14;

using Pairs = std::vector<DisplayPanel::IdValuePair>;

const DisplayPanel::IdValuePair* find_pair(const Pairs& pairs, int32_t id) {
    const auto it = std::find_if(pairs.begin(), pairs.end(), [id](const auto& p) { return p.id == id; });
    return it == pairs.end() ? nullptr : &*it;
}

TEST(PanelDefaults, TheDefaultsButtonFollowsTheMarksAndTheResetReturnsToThem) {
    DisplayPanel p;
    ASSERT_TRUE(p.defaults_marked);
    // Every card opens with its defaults button withheld.
    for (const auto& s : p.card_sheets) {
        if (!s->defaults_button || !p.toggle_popup(s->id) || p.open_card != s->id) continue;
        SCOPED_TRACE(s->id);
        EXPECT_FALSE(s->defaults_button->enabled);
        p.toggle_popup(s->id);
    }

    ASSERT_TRUE(p.toggle_popup(kToneCard));
    CardSheet* tone = p.sheet(kToneCard);
    ASSERT_NE(tone, nullptr);
    ASSERT_NE(tone->defaults_button, nullptr);
    ui::Slider* exposure = p.lc.exposure_slider;
    ASSERT_NE(exposure, nullptr);
    const float start = exposure->value;
    ASSERT_TRUE(p.set_control_value(exposure->id, start + 1.5f));
    EXPECT_TRUE(tone->defaults_button->enabled) << "a changed card does not offer its defaults";
    ASSERT_TRUE(p.on_card_click(kDefaultsButtonId));
    EXPECT_FLOAT_EQ(exposure->value, start);
    EXPECT_FLOAT_EQ(p.take_view_state().exposure_ev, start) << "the reset did not reach the setup";
    EXPECT_FALSE(tone->defaults_button->enabled);
    // Nothing left to reset: the press is not claimed.
    EXPECT_FALSE(p.on_card_click(kDefaultsButtonId));

    // A value moved away and back is unchanged.
    ASSERT_TRUE(p.set_control_value(exposure->id, start + 1));
    ASSERT_TRUE(p.set_control_value(exposure->id, start));
    EXPECT_FALSE(tone->defaults_button->enabled);

    // New marks: the moved value is the default now.
    ASSERT_TRUE(p.set_control_value(exposure->id, start + 2));
    p.mark_defaults();
    EXPECT_FALSE(tone->defaults_button->enabled);
    EXPECT_FLOAT_EQ(p.default_setup.exposure_ev, start + 2);
}

TEST(PanelDefaults, TheValueWalkListsChannelsChoicesSlidersAndToggles) {
    DisplayPanel p;
    CardSheet* haze = p.sheet(kHazeCard);
    ASSERT_NE(haze, nullptr);
    const ui::ColorPicker* picker = nullptr;
    std::vector<const ui::Widget*> stack{haze->root.root.get()};
    while (!stack.empty() && !picker) {
        const ui::Widget* w = stack.back();
        stack.pop_back();
        picker = dynamic_cast<const ui::ColorPicker*>(w);
        for (const auto& c : w->children) stack.push_back(c.get());
    }
    ASSERT_NE(picker, nullptr) << "the haze card holds no colour picker";
    ASSERT_EQ(picker->base_id, uint32_t(kHazeColourBase));
    Pairs haze_values;
    p.collect_values(*haze->root.root, haze_values);
    for (int32_t c = 0; c < 3; ++c) {
        const auto* pair = find_pair(haze_values, 0x1F007 + c);
        ASSERT_NE(pair, nullptr) << "haze channel " << c;
        EXPECT_FLOAT_EQ(pair->value, picker->colour[size_t(c)]);
    }
    EXPECT_EQ(find_pair(haze_values, kHazeColourBase), nullptr) << "the picker's own id was listed";

    Pairs tone_values;
    p.collect_values(*p.sheet(kToneCard)->root.root, tone_values);
    const auto* exposure = find_pair(tone_values, p.lc.exposure_slider->id);
    ASSERT_NE(exposure, nullptr);
    EXPECT_FLOAT_EQ(exposure->value, p.lc.exposure_slider->value);

    // A named choice row gives its first tile and the selected index, an
    // unnamed grid nothing; an empty selection nothing either.
    ui::Column column;
    ui::Grid* floor = add_choice_row(p.toolbar_root.theme, column, u"Floor");
    for (int32_t i = 0; i < 3; ++i) floor->add(make_tile(0x16000 + i, u"Floor"));
    floor->select(0x16002);
    ui::Grid* other = add_choice_row(p.toolbar_root.theme, column, u"Turns");
    for (int32_t i = 0; i < 3; ++i) other->add(make_tile(0x7000 + i, u"Turn"));
    other->select(0x7001);
    Pairs choices;
    p.collect_values(column, choices);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0], (DisplayPanel::IdValuePair{0x16000, 2.0f}));
    floor->select(0);
    choices.clear();
    p.collect_values(column, choices);
    EXPECT_TRUE(choices.empty());

    // The lights card's own colour and per-light controls are never listed.
    Pairs light_values;
    p.collect_values(*p.sheet(kLightsCard)->root.root, light_values);
    for (const auto& pair : light_values) EXPECT_FALSE(never_reported(pair.id)) << std::hex << pair.id;
}

}  // namespace
}  // namespace tarnwick::dopus
