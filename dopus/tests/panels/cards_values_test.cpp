// Control values by id over a panel's value cards: colour channels, sliders,
// toggles, named choice grids, and the ids that are never reported.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tarnwick/panels/cards/card_sheet.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/cards/control_values.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/ui/stepper.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

// Sets up two finished sheets and asks for control values by id, as a caller would who knows
// nothing of the widgets. Sheet 0 has card id 14, whose values are reported; sheet 1 has id 29,
// whose values are not. The raw pointers refer to widgets owned by the trees in sheets, so they
// are valid only as long as those sheets live. Each test builds its own Cards, so a changed
// selection or mark does not reach the next test.
struct Cards {
    std::vector<std::unique_ptr<CardSheet>> sheets;
    ui::ColorPicker* sun = nullptr;
    ui::Grid* backdrop = nullptr;
    ui::Grid* unnamed = nullptr;

    Cards() {
        const ui::Theme theme;
        // The lighting card (a value card).
        auto card = make_card_frame(false);
        card->content->add(make_label(u"LIGHTING", 2));
        card->content->add(make_slider(36, u"Intensity", 0, 4, kAmber, nullptr))->value = 1.5f;
        // This slider is on a reported card under an excluded id, so a refusal can only come from
        // the id.
        card->content->add(make_slider(38, u"Light intensity", 0, 4, kAmber, nullptr))->value = 2;
        auto* toggle = card->content->add(std::make_unique<ui::Toggle>());
        toggle->id = 60;
        toggle->label = u"Shadows";
        sun = card->content->add(std::make_unique<ui::ColorPicker>());
        // The second argument is the base of the picker's id block. Its inner controls count up
        // from there: base + 8 is green and base + 9 is blue.
        sun->build(theme, 0xF000, true, false);
        // Three different channel values, so a mix-up of channels would show.
        sun->set_colour({0.25f, 0.5f, 0.75f});
        backdrop = add_choice_row(theme, *card->content, u"Backdrop");
        for (int32_t i = 0; i < 3; ++i) backdrop->add(make_tile(0x12000 + i, u"kind"));
        // The third tile is selected, so the grid's reported value is 2, counted from 0.
        backdrop->selected_id = 0x12002;
        // Nothing in this group gives the grid a caption, unlike add_choice_row above.
        auto* group = card->content->add(std::make_unique<ui::Group>());
        unnamed = group->add(std::make_unique<ui::Grid>());
        unnamed->add(make_tile(0x4000, u"law"));
        sheets.push_back(make_card_sheet(nullptr, 14, 396, std::move(card)));
        // A card that is not a value card.
        auto other = make_card_frame(false);
        other->content->add(make_slider(900, u"Elsewhere", 0, 1, kBlue, nullptr));
        sheets.push_back(make_card_sheet(nullptr, 29, 320, std::move(other)));
    }
};

TEST(ControlValues, ColourChannelsNameThePicker) {
    Cards c;
    ControlValue v;
    ASSERT_TRUE(control_value(c.sheets, 0xF008, v));
    EXPECT_EQ(v.name, u"Sun Green");
    EXPECT_TRUE(v.is_colour);
    // value holds the one channel asked for, while colour carries the whole colour.
    EXPECT_FLOAT_EQ(v.value, c.sun->colour[1]);
    EXPECT_FLOAT_EQ(v.colour[2], c.sun->colour[2]);
    ASSERT_TRUE(control_value(c.sheets, 0xF009, v));
    EXPECT_EQ(v.name, u"Sun Blue");
    EXPECT_TRUE(is_colour_channel_id(0x24007));
    EXPECT_TRUE(is_colour_channel_id(0xE009));
    // Offset 6 lies just below the channel ids, so the family alone is not enough.
    EXPECT_FALSE(is_colour_channel_id(0xF006));
    EXPECT_FALSE(is_colour_channel_id(0x3B007));  // the volume colour is not a reported family
    EXPECT_EQ(find_colour_picker(c.sheets[0]->root.root.get(), 0xF007), c.sun);
    // The offset is that of a channel, but no picker in this tree has the base 0x10000.
    EXPECT_EQ(find_colour_picker(c.sheets[0]->root.root.get(), 0x10007), nullptr);
}

TEST(ControlValues, SlidersTogglesAndChoices) {
    Cards c;
    ControlValue v;
    ASSERT_TRUE(control_value(c.sheets, 36, v));
    EXPECT_EQ(v.name, u"Intensity");
    EXPECT_FLOAT_EQ(v.value, 1.5f);
    EXPECT_FALSE(v.is_toggle);
    ASSERT_TRUE(control_value(c.sheets, 60, v));
    EXPECT_TRUE(v.is_toggle);
    EXPECT_EQ(v.value, 0.0f);
    ASSERT_TRUE(control_value(c.sheets, 0x12001, v));  // any tile of the grid answers the selection
    EXPECT_TRUE(v.is_choice);
    EXPECT_EQ(v.name, u"Backdrop");
    EXPECT_EQ(v.value, 2.0f);
    // A selected_id of 0 means that nothing is chosen, and the lookup then fails instead of
    // reporting a value.
    c.backdrop->selected_id = 0;
    EXPECT_FALSE(control_value(c.sheets, 0x12001, v));  // no selection
    // A tile is selected first, so the missing name is the only reason left for the refusal.
    c.unnamed->selected_id = 0x4000;
    EXPECT_FALSE(control_value(c.sheets, 0x4000, v));  // a grid without a name
}

TEST(ControlValues, NeverReported) {
    Cards c;
    ControlValue v;
    EXPECT_FALSE(control_value(c.sheets, 38, v));   // the selected light's slider, though it exists
    EXPECT_FALSE(control_value(c.sheets, 900, v));  // not on a value card
    EXPECT_FALSE(control_value(c.sheets, 12345, v));
    EXPECT_FALSE(control_value(c.sheets, kHeaderRowId, v));  // a row is no value
    // The hexadecimal pairs are the two ends of blocks that stay unreported, both ends included.
    // The next loop tests the id right after each: 0x3A040 is excluded, 0x3A041 is not.
    for (int32_t id : {37, 39, 680, 683, int32_t(scene_ids::kBrightness), int32_t(scene_ids::kShadow), 0x3A000, 0x3A040,
                       0x47000, 0x47014, 0xE000, 0xE014})
        EXPECT_TRUE(never_reported(id)) << id;
    for (int32_t id : {36, 40, 684, scene_ids::kShadow + 1, 0x3A041, 0x47015, 0xE015})
        EXPECT_FALSE(never_reported(id)) << id;
}

TEST(ControlValues, TreeTests) {
    Cards c;
    const ui::Widget& root = *c.sheets[0]->root.root;
    EXPECT_TRUE(has_group(root));
    ui::Row row;
    EXPECT_FALSE(has_heading(row));
    // The row itself has no style; it counts as having a heading because of the label inside it.
    row.add(make_label(u"H", 2));
    EXPECT_TRUE(has_heading(row));
    EXPECT_FALSE(has_marked_change(root));
    // The mark sits on a grid deep in the tree, yet the test on the root finds it. The check for
    // no mark has to come before this line.
    c.backdrop->mark_value();
    EXPECT_TRUE(has_marked_change(root));
    GridNames names;
    name_choice_grids(root, names);
    EXPECT_EQ(names[c.backdrop], u"Backdrop");
    // count is used because operator[] would insert an empty entry for a missing grid. The map is
    // keyed by grid pointer.
    EXPECT_EQ(names.count(c.unnamed), 0u);  // its group starts without a name
}

}  // namespace
