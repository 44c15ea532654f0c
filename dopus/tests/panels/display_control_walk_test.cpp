// The control walk over a built panel: the control list (sections, kinds,
// shown flags, colour pickers as one entry, named choice grids, row labels
// for twins), the help pages with the shared colour page, and the tooltips
// from the help catalogue.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/control_walk.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/stepper.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

ui::Toggle* toggle(ui::Widget& parent, int32_t id, const char16_t* label, bool on) {
    auto* t = parent.add(std::make_unique<ui::Toggle>());
    t->id = id;
    t->label = label;
    t->on = on;
    return t;
}

// A tone card and a lighting card, built the way the card units build them.
struct WalkPanel {
    DisplayPanel panel;
    ui::Row* hidden_row = nullptr;
    ui::ColorPicker* sun = nullptr;

    WalkPanel() {
        // Only the two cards below: the constructor's own look cards go,
        // with the panel's pointers into them.
        panel.card_sheets.clear();
        panel.lc = LookControls{};
        panel.lists = ListCardControls{};
        const ui::Theme theme;
        auto tone = make_card_frame(false);
        tone->content->add(make_label(u"TONE", 2));
        tone->content->add(make_slider(5, u"Exposure", -4, 4, kAmber, nullptr))->value = 0.5f;
        ui::Grid* ops = add_choice_row(theme, *tone->content, u"Operator");
        for (int32_t i = 0; i < 4; ++i) ops->add(make_tile(0x50 + i, i == 0 ? u"Linear" : u"Other"));
        ops->selected_id = 0x52;
        tone->content->add(make_label(u"DISPLAY", 2));
        auto* stepper = tone->content->add(std::make_unique<ui::Stepper>());
        stepper->id = 7;
        stepper->label = u"Channel";
        stepper->maximum = 2;
        stepper->value = 1;
        stepper->value_names = {u"RGB", u"R", u"G"};
        hidden_row = tone->content->add(std::make_unique<ui::Row>());
        hidden_row->visible = false;
        hidden_row->add(make_label(u"Left"));
        toggle(*hidden_row, 8, u"Clip", true);
        auto* row2 = tone->content->add(std::make_unique<ui::Row>());
        row2->add(make_label(u"Right"));
        toggle(*row2, 9, u"Clip", false);
        toggle(*tone->content, 10, u"#secret", false);
        auto* field = tone->content->add(std::make_unique<ui::TextField>());
        field->id = 11;
        field->placeholder = u"Gamma";
        panel.add_card(15, u"Tone: exposure, gamma, operator, channel", 320, std::move(tone));

        auto light = make_card_frame(false);
        light->content->add(make_label(u"LIGHTING", 2));
        sun = light->content->add(std::make_unique<ui::ColorPicker>());
        sun->build(theme, 0xF000, true, false);
        auto* other = light->content->add(std::make_unique<ui::ColorPicker>());
        other->build(theme, 0x3B000, false, true);
        other->name = u"Volume colour";
        ui::Grid* falloff = light->content->add(std::make_unique<ui::Grid>());
        falloff->add(make_tile(0x4000, u"Soft"))->tooltip_text = u"Own tip";
        falloff->add(make_tile(0x4001, u"Hard"));
        panel.add_card(14, u"Lighting", 396, std::move(light));
        panel.set_enabled(14, false);
    }
};

const ControlEntry* find(const std::vector<ControlEntry>& list, int32_t id, int32_t kind) {
    for (const ControlEntry& e : list)
        if (e.id == id && e.kind == kind) return &e;
    return nullptr;
}

TEST(ControlWalk, ListsTheControlsOfABuiltPanel) {
    WalkPanel w;
    const std::vector<ControlEntry> list = w.panel.list_controls();
    // Walk order of the tone card, then the lighting card. The header's
    // icon buttons have no name of their own; its defaults button is
    // listed last as "Reset", to be pressed by name. The choice row's
    // heading-style caption names the section of its tiles.
    struct Row {
        int32_t id, kind;
        const char16_t* section;
        const char16_t* name;
        bool shown;
    };
    const Row tone[] = {
        {5, 0, u"", u"Exposure", true},
        {0x50, 3, u"Operator", u"Operator", true},
        {0x50, 5, u"Operator", u"Linear", true},
        {0x51, 5, u"Operator", u"Other", true},
        {0x52, 5, u"Operator", u"Other", true},
        {0x53, 5, u"Operator", u"Other", true},
        {7, 2, u"Display", u"Channel", true},
        {8, 1, u"Display", u"Left Clip", false},
        {9, 1, u"Display", u"Right Clip", true},
        {11, 7, u"Display", u"Gamma", true},
        {384, 6, u"", u"Reset", true},
    };
    size_t i = 0;
    for (; i < list.size() && list[i].card_id == 15; ++i) {
        ASSERT_LT(i, std::size(tone));
        const ControlEntry& e = list[i];
        EXPECT_EQ(e.id, tone[i].id) << i;
        EXPECT_EQ(e.kind, tone[i].kind) << i;
        EXPECT_EQ(e.section, tone[i].section) << i;
        EXPECT_EQ(e.name, tone[i].name) << i;
        EXPECT_EQ(e.shown, tone[i].shown) << i;
        EXPECT_STREQ(e.card_key, "tone");
    }
    EXPECT_EQ(i, std::size(tone));
    const ControlEntry* choice = find(list, 0x50, 3);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->value, 2.0f);
    EXPECT_EQ(choice->choices.size(), 4u);
    EXPECT_EQ(find(list, 0x52, 5)->value, 1.0f);
    const ControlEntry* stepper = find(list, 7, 2);
    EXPECT_EQ(stepper->maximum, 2.0f);
    EXPECT_EQ(stepper->choices.size(), 3u);
    EXPECT_EQ(find(list, 5, 0)->minimum, -4.0f);
    EXPECT_EQ(find(list, 10, 1), nullptr);  // "#" names are never listed

    // The lighting card: each picker is one colour entry; the unnamed grid's
    // tiles are plain tiles; the card is unavailable, so nothing is shown.
    const ControlEntry* sun = find(list, 0xF000, 4);
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->name, u"Sun colour");
    EXPECT_EQ(sun->card_title, u"Lighting");
    EXPECT_FALSE(sun->shown);
    const ControlEntry* volume = find(list, 0x3B000, 4);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->name, u"Volume colour");
    EXPECT_EQ(find(list, 0x4000, 3), nullptr);
    EXPECT_NE(find(list, 0x4000, 5), nullptr);
    for (const ControlEntry& e : list) EXPECT_FALSE(e.id > 0xF000 && e.id < 0xF015) << e.id;  // nothing inside
}

TEST(ControlWalk, HelpPagesShareOneColourPage) {
    WalkPanel w;
    const std::vector<HelpPage> pages = w.panel.help_pages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].key, "tone");
    EXPECT_EQ(pages[1].key, "lighting");
    EXPECT_EQ(pages[2].key, "colour");
    EXPECT_EQ(pages[2].title, u"Colour");
    // "Clip" twice in one section is one help entry.
    int clips = 0;
    for (const auto& e : pages[0].entries) clips += e.name == u"Clip";
    EXPECT_EQ(clips, 1);
    for (const auto& e : pages[0].entries) EXPECT_NE(e.name, u"#secret");
    // The two pickers' inner controls land on the colour page, sections
    // empty, each pair once.
    ASSERT_FALSE(pages[2].entries.empty());
    for (const auto& e : pages[2].entries) EXPECT_TRUE(e.section.empty()) << std::string(e.name.begin(), e.name.end());
    for (size_t a = 0; a < pages[2].entries.size(); ++a)
        for (size_t b = a + 1; b < pages[2].entries.size(); ++b)
            EXPECT_FALSE(pages[2].entries[a].name == pages[2].entries[b].name);
    for (const auto& e : pages[1].entries) EXPECT_NE(e.name, u"Hex");
}

TEST(ControlWalk, TooltipsFromTheCatalogue) {
    WalkPanel w;
    w.panel.apply_help_tooltips();  // nothing without a catalogue
    EXPECT_TRUE(find_widget(w.panel.sheet(14)->root.root.get(), 0x4001)->tooltip_text.empty());
    auto catalogue = std::make_shared<HelpCatalogue>();
    catalogue->entries = {
        {"tone", u"Exposure", u"", u"Brightness in stops", false},
        {"tone", u"Channel", u"display", u"Which channel shows", false},
        {"tone", u"Channel", u"", u"fallback", false},
        {"_tone", u"Gamma", u"", u"Shared gamma text", false},
        {"tone", u"Close", u"", u"skipped", true},
    };
    w.panel.help_catalogue = catalogue;
    w.panel.apply_help_tooltips();
    ui::Widget* tone = w.panel.sheet(15)->root.root.get();
    EXPECT_EQ(find_widget(tone, 5)->tooltip_text, u"Brightness in stops");
    EXPECT_EQ(find_widget(tone, 7)->tooltip_text, u"Which channel shows");  // section matched without case
    EXPECT_EQ(find_widget(tone, 11)->tooltip_text, u"Shared gamma text");
    EXPECT_EQ(find_widget(tone, 715)->tooltip_text, u"Close");
    ui::Widget* light = w.panel.sheet(14)->root.root.get();
    EXPECT_EQ(find_widget(light, 0x4000)->tooltip_text, u"Own tip");
    EXPECT_EQ(find_widget(light, 0x4001)->tooltip_text, u"Hard");  // a tile without a text gets its name
}

TEST(ControlWalk, Helpers) {
    EXPECT_EQ(section_case(u"LOOK AND FEEL"), u"Look and feel");
    EXPECT_EQ(section_case(u"\u00C9CRAN"), u"\u00C9cran");
    EXPECT_EQ(section_case(u""), u"");
    ui::Row row;
    row.add(make_label(u"Size"));
    auto* b = row.add(make_button(3, u""));
    auto* s = row.add(make_slider(4, u"", 0, 1, kBlue, nullptr));
    EXPECT_EQ(control_name(*b, &row), u"");      // buttons never borrow the row's label
    EXPECT_EQ(control_name(*s, &row), u"Size");  // other controls do
    s->name = u"Own";
    EXPECT_EQ(control_name(*s, &row), u"Own");
    RowLabels table{{&row, u"From table"}};
    EXPECT_EQ(row_label(*s, &row, table), u"Size");
    ui::Row bare;
    auto* t = bare.add(make_slider(5, u"x", 0, 1, kBlue, nullptr));
    EXPECT_EQ(row_label(*t, &bare, table), u"");
    RowLabels bare_table{{&bare, u"From table"}};
    EXPECT_EQ(row_label(*t, &bare, bare_table), u"From table");
    ui::Column holder;
    EXPECT_FALSE(is_control(holder));
    auto* disabled = holder.add(make_button(6, u"Off"));
    disabled->enabled = false;
    EXPECT_TRUE(is_control(*disabled));
    auto* label = holder.add(make_label(u"text"));
    label->id = 7;
    EXPECT_FALSE(is_control(*label));
    EXPECT_FALSE(is_control(*holder.add(make_button(0, u"no id"))));
}

}  // namespace
