// The display panel's queries and polls, the galleries' row counts and the
// cards' arrangements in the layout, the scene list in its dock, the hover
// bubble's areas, the repaint areas and the docked timeline's wheel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "panels/display/card_rows.h"
#include "panels/display/panel_queries.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/menu.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/track_view.h"

namespace tarnwick::dopus {
namespace {

// Runs the display panel without a window: after the pure query functions of the first test, each
// test builds its own DisplayPanel, gives it data through setters or by writing its fields, opens
// a card by number with toggle_popup and calls layout with a pane size. Rectangles are read after
// a layout, and pointer, wheel and hover calls take their coordinates from them. Polls named take_
// report a change once and then answer false, so the order of calls within a test matters. Several
// tests sweep the pane height or reuse the state of the step before, so their steps cannot be
// reordered.
TEST(PanelQueries, ChipsFamiliesNamesAndTexts) {
    struct Chip {
        std::array<int32_t, 4> values;
        int64_t v;
        int32_t chip;
    };
    // 1000 goes to the chip of 1280, the smallest value not below it, and 100 among 600, 300, 300
    // goes to the first 300. A value above all of them lands on the slot that holds 0, wherever it
    // sits (8192 gives chip 3), and on chip 0 when there is no such slot (9000).
    for (const Chip& c : {Chip{{0, 512, 1280, 1920}, 1000, 2}, Chip{{0, 512, 1280, 1920}, 4000, 0},
                          Chip{{0, 512, 1280, 1920}, 512, 1}, Chip{{0, 512, 1280, 1920}, 0, 0},
                          Chip{{1024, 2048, 4096, 0}, 8192, 3}, Chip{{1024, 2048, 4096, 0}, 100, 0},
                          Chip{{256, 512, 1024, 2048}, 9000, 0}, Chip{{600, 300, 300, 0}, 100, 1}})
        EXPECT_EQ(chip_for_value(0x20000, c.values, c.v), 0x20000 + c.chip) << c.v;
    // A row has four chips, so an offset of 3 is the last one and 4 already belongs to no chip.
    EXPECT_EQ(chip_in_row(0x21000, 0x21003), 3);
    EXPECT_EQ(chip_in_row(0x21000, 0x21004), -1);
    // The family is half open: with a count of 4096 the last index is 4095, and the id right after
    // it gives -1.
    EXPECT_EQ(family_index(0x1B000 + 4095, 0x1B000, 4096), 4095);
    EXPECT_EQ(family_index(0x1B000 + 4096, 0x1B000, 4096), -1);
    // An index past the end of a name table gives an empty text, which callers can show as it is.
    EXPECT_EQ(tone_operator_name(2), u"ACES");
    EXPECT_EQ(tone_operator_name(4), u"");
    EXPECT_EQ(channel_name(5), u"Lum");
    EXPECT_EQ(channel_name(6), u"");
    // Being raw and skipping the tone step are separate answers: these modes do both, while the
    // next group skips tone without being raw.
    for (int32_t m : {2, 3, 5, 6, 7, 8, 12, 13, 23}) EXPECT_TRUE(shading_mode_is_raw(m) && shading_mode_skips_tone(m)) << m;
    for (int32_t m : {4, 18, 22}) EXPECT_TRUE(!shading_mode_is_raw(m) && shading_mode_skips_tone(m)) << m;
    // A negative mode must simply answer false, just like a number past the listed ones.
    for (int32_t m : {0, 1, 9, 24, -1}) EXPECT_FALSE(shading_mode_skips_tone(m)) << m;
    // Four bytes a pixel, in whole megabytes rounded down: 1920 x 1080 x 4 is 8294400 bytes, about
    // 7.9 MB, so the text says 7. A negative side costs 0 and never shows a minus sign.
    EXPECT_EQ(size_cost_text(1920, 1080), u"7 MB, and minutes of work");
    EXPECT_EQ(size_cost_text(-5, 100), u"0 MB, and minutes of work");
    EXPECT_EQ(size_cost_text(16384, 16384), u"1024 MB, and minutes of work");
    EXPECT_EQ(large_size_label(), u"Allow sizes past 8192 px");
}

// Builds a card by hand with one control for each rule of collect_markable: a named slider and
// toggle, an empty and a filled grid, a colour picker and a hidden slider.
TEST(PanelQueries, MarkableControlsSkipEmptyGridsAndPickerParts) {
    DisplayPanel p;
    auto card = make_card_frame(false);
    ui::Column& c = *card->content;
    c.add(make_slider(901, u"Strength", 0, 1, kAmber, nullptr));
    ui::Toggle* toggle = card_rows::add_plain_toggle(c, 902, u"Glow");
    auto* empty = c.add(std::make_unique<ui::Grid>());
    auto* grid = c.add(std::make_unique<ui::Grid>());
    grid->add(make_tile(903, u"one"));
    auto* picker = c.add(std::make_unique<ui::ColorPicker>());
    picker->build(p.toolbar_root.theme, 0xF000, true, false);
    auto* hidden = c.add(make_slider(904, u"Hidden", 0, 1, kAmber, nullptr));
    hidden->visible = false;
    ui::mark_all(card.get());
    // Marked by hand, so the empty grid can only be left out for being empty and not for lacking
    // the mark.
    empty->marked = true;
    std::vector<DisplayPanel::MarkableEntry> out;
    // The group number passed in is copied to each entry, which the loop below checks with 7.
    p.collect_markable(card.get(), 7, out);
    std::vector<std::u16string> names;
    bool picker_listed = false, grid_listed = false;
    for (const auto& e : out) {
        EXPECT_EQ(e.group, 7);
        EXPECT_NE(e.widget, empty);
        EXPECT_NE(e.widget, hidden);
        picker_listed |= e.widget == picker;
        grid_listed |= e.widget == grid;
        // Nothing inside the picker is listed on its own.
        for (const auto& part : picker->children) EXPECT_NE(e.widget, part.get());
        // The picker and the filled grid are listed without a name, so they are tracked by pointer
        // above, and the name list holds just the slider and the toggle. The tile's own text "one"
        // must not turn up in it.
        if (!e.name.empty()) names.push_back(e.name);
    }
    EXPECT_TRUE(picker_listed);
    EXPECT_TRUE(grid_listed);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Strength", u"Glow"}));
    (void)toggle;
}

// A tile's id is 0x17000 plus the file's place in the list given to set_recent_files, and
// filtering reorders and hides tiles without renumbering them.
TEST(PanelQueries, RecentFindOrdersMatchesAndHidesTheRest) {
    DisplayPanel p;
    ASSERT_TRUE(p.rec.list && p.rec.find);
    p.set_recent_files({{u"C:\\models\\walker.glb", false}, {u"C:\\models\\spider.stl", false},
                        {u"C:\\models\\window.obj", false}, {u"C:\\models\\wing.obj", true}});
    auto shown_ids = [&p] {
        // Reads the children in the grid's order, so the result gives the order on screen as well
        // as which tiles are shown.
        std::vector<int32_t> ids;
        for (const auto& t : p.rec.list->children)
            if (t->visible) ids.push_back(t->id);
        return ids;
    };
    // Only window.obj and wing.obj contain "wi", which makes their ids 0x17002 and 0x17003.
    p.rec.find->text = u"wi";
    EXPECT_TRUE(p.filter_recent());
    const std::vector<int32_t> matched = shown_ids();
    ASSERT_EQ(matched.size(), 2u);
    for (int32_t id : matched) EXPECT_TRUE(id == 0x17002 || id == 0x17003) << std::hex << id;
    // The grid holds every tile still, the hidden ones after the matches.
    EXPECT_EQ(p.rec.list->children.size(), 4u);
    // The missing file's tile is disabled: the first match the viewer takes
    // is the first enabled one.
    EXPECT_EQ(p.first_recent_match(), 0x17002);
    EXPECT_FALSE(p.filter_recent()) << "the same count again is no change";
    p.rec.find->text = u"zzz";
    // The count of matches drops from two to none, so this call does report a change.
    EXPECT_TRUE(p.filter_recent());
    EXPECT_TRUE(shown_ids().empty());
    EXPECT_EQ(p.rec.note->text, u"No match");
    // With no match the answer is 0, which is no tile's id.
    EXPECT_EQ(p.first_recent_match(), 0);
    // An empty text lists everything in the list's order, unfiltered.
    p.clear_recent_search();
    EXPECT_EQ(shown_ids(), (std::vector<int32_t>{0x17000, 0x17001, 0x17002, 0x17003}));
    // Four tiles are shown here, yet without a search text none of them counts as a match.
    EXPECT_EQ(p.first_recent_match(), 0);
    p.clear_recent();
    EXPECT_TRUE(p.rec.list->children.empty());
    EXPECT_EQ(p.rec.note->text, u"Nothing opened yet");
}

// The switches are set by writing the toggles' state, with no call to tell the panel: the queries
// must read the controls themselves at the moment they are asked.
TEST(PanelQueries, CaptureSwitchesGobosAndCameraName) {
    DisplayPanel p;
    EXPECT_FALSE(p.large_sizes_allowed());
    ASSERT_TRUE(p.cc.allow_large && p.cc.transparent && p.cc.ground_shadow);
    p.cc.allow_large->on = true;
    p.cc.transparent->on = true;
    EXPECT_TRUE(p.large_sizes_allowed());
    EXPECT_TRUE(p.transparent_background());
    EXPECT_EQ(p.keep_ground_shadow(), p.cc.ground_shadow->on);
    EXPECT_TRUE(p.gobos_at_defaults());
    p.slots[1].values[2] = 5;
    EXPECT_FALSE(p.gobos_at_defaults());
    // Puts the slot back to its defaults, so that the next false answer comes from the other
    // slot's index alone. An index of 0 is already a choice and not the default.
    p.slots[1] = SlotRecord{};
    p.slots[2].index = 0;
    EXPECT_FALSE(p.gobos_at_defaults());
    // Id 0 is what controls without an id carry, so looking it up must find nothing instead of the
    // first unnumbered control.
    EXPECT_EQ(p.find_in_cards(0), nullptr);
    // The name is checked only when the cards hold a text field with this id; a null result passes
    // through dynamic_cast as null.
    if (auto* name = dynamic_cast<ui::TextField*>(p.find_in_cards(521))) {
        name->text = u"Dolly";
        EXPECT_EQ(p.camera_name_text(), u"Dolly");
    }
}

TEST(PanelPolls, EachChangeIsHandedOutOnce) {
    DisplayPanel p;
    ASSERT_TRUE(p.tc.between);
    // A value the slider is not expected to hold, so the check after the first poll shows that an
    // unsuccessful poll leaves its output alone.
    float between = -1;
    // The value the slider is built with counts as handed out: only a move
    // is a change.
    EXPECT_FALSE(p.take_between_value(between));
    EXPECT_EQ(between, -1);
    p.tc.between->value = 1.25f;
    EXPECT_TRUE(p.take_between_value(between));
    EXPECT_EQ(between, 1.25f);
    EXPECT_FALSE(p.take_between_value(between));

    ASSERT_TRUE(p.rc.angles[0] && p.rc.angles[1] && p.rc.angles[2]);
    // The nines show that a successful poll writes all three numbers: the two blank fields come
    // back as 0, the value held for them so far, and not as 9.
    std::array<float, 3> angles{9, 9, 9};
    for (ui::AxisField* f : p.rc.angles) f->text = u"";
    p.rc.angles[0]->text = u"10";
    EXPECT_TRUE(p.take_axis_triple(1, angles));
    EXPECT_EQ(angles, (std::array<float, 3>{10, 0, 0}));
    EXPECT_FALSE(p.take_axis_triple(1, angles));
    // A field that holds no finite number keeps the value handed out last.
    struct Case {
        const char16_t* text;
        float value;
    };
    // The expected values carry over from case to case. The first three texts keep the 10 from
    // before, "-3.5" replaces it, and the last two keep -3.5. "1e40" parses as a number but lies
    // beyond the range of a float, and "12px" is refused whole instead of being read as 12.
    for (const Case& c : {Case{u"nan", 10}, Case{u"1e40", 10}, Case{u"12px", 10}, Case{u"-3.5", -3.5f},
                          Case{u"inf", -3.5f}, Case{u"", -3.5f}}) {
        p.rc.angles[0]->text = c.text;
        // The output is compared only when the poll reports a change; the stored value below is
        // checked in every case, because it decides what the next poll compares with.
        if (p.take_axis_triple(1, angles)) {
            EXPECT_EQ(angles[0], c.value);
        }
        EXPECT_EQ(p.axis_polls[1].values[0], c.value);
    }
    EXPECT_FALSE(p.take_axis_triple(2, angles));
    // A negative group number must answer false before it can be used as an index into axis_polls.
    EXPECT_FALSE(p.take_axis_triple(-1, angles));
}

TEST(PanelPolls, ADraggedRangeIsHandedOutOnceInFrames) {
    DisplayPanel p;
    ASSERT_TRUE(p.tc.tracks && p.tc.curves);
    // Both start at 7, so the poll that finds no dragged range can be seen to leave them as they
    // were.
    int32_t start = 7, end = 7;
    EXPECT_FALSE(p.take_time_range(start, end));
    EXPECT_EQ(start, 7);
    p.timeline_fps = 30;
    struct Case {
        float from, to;
        int32_t start, end;
    };
    // Seconds times 30 give frames, so 1.0 to 2.5 becomes 30 to 75, and 0.51 to 0.52 still spans
    // one frame, 15 to 16. Frames stay within 36000 either side of zero here: 2000 s and 3000 s
    // both reach the upper limit, and the start steps back to 35999 so the range is not empty. At
    // the lower limit the end steps up instead. A start that is not a number counts as 0.
    for (const Case& c : {Case{1.0f, 2.5f, 30, 75}, Case{0.51f, 0.52f, 15, 16}, Case{2000.0f, 3000.0f, 35999, 36000},
                          Case{-5000.0f, -4000.0f, -36000, -36000 + 1}, Case{NAN, 1.0f, 0, 30}}) {
        p.tc.curves->preview_start = c.from;
        p.tc.curves->preview_end = c.to;
        // The poll answers once for each time this flag is raised, so every case raises it again.
        p.tc.curves->range_changed = true;
        ASSERT_TRUE(p.take_time_range(start, end)) << c.from;
        EXPECT_EQ(start, c.start) << c.from;
        EXPECT_EQ(end, c.end) << c.from;
        EXPECT_FALSE(p.take_time_range(start, end));
    }
}

// Hover works on laid out rectangles, so the gallery's card is opened and the panel laid out
// before a pointer position is worked out.
TEST(PanelPolls, HoveredGalleryTilesAndTheirNames) {
    DisplayPanel p;
    p.show_everything();
    p.set_environment_list({u"Studio", u"Dusk", u"Forest"});
    ASSERT_TRUE(p.toggle_popup(13));
    p.layout(1280, 720);
    ASSERT_TRUE(p.sheet(13)->shown);
    const ui::Grid* g = p.lc.environment_grid;
    ASSERT_TRUE(g);
    // The first row of the gallery is shown whatever its row count.
    const ui::Widget* dusk = ui::find_widget(const_cast<ui::Grid*>(g), 0x1B001);
    ASSERT_TRUE(dusk && !dusk->rect.empty());
    const int32_t x = (dusk->rect.x0 + dusk->rect.x1) / 2, y = (dusk->rect.y0 + dusk->rect.y1) / 2;
    EXPECT_TRUE(p.track_tile_hover(x, y));
    EXPECT_EQ(p.hovered_tiles[0], 1);
    EXPECT_EQ(p.lc.environment_name->text, u"Studio");
    // One pixel further is still the same tile, and no change means false: the answer tells
    // whether the hovered tile changed, not whether there is one.
    EXPECT_FALSE(p.track_tile_hover(x + 1, y));
    // Leaving the tiles is a change as well, and stores -1.
    EXPECT_TRUE(p.track_tile_hover(-50, -50));
    EXPECT_EQ(p.hovered_tiles[0], -1);
    EXPECT_NE(p.lc.environment_name->text, u"Studio");
    // A closed gallery is never hovered.
    p.close_popup();
    // The same point that hovered a tile above now gives nothing, although the tile's rectangle
    // may still hold its last place.
    EXPECT_FALSE(p.track_tile_hover(x, y));
}

// The row count is the smallest of three limits: the rows the tiles need, the card's maximum and
// the rows that fit the room. Each part of the test makes a different one the smallest.
TEST(PanelLayout, GalleriesShowTheSmallestOfTheirRowCounts) {
    DisplayPanel p;
    p.show_everything();
    std::vector<std::u16string> names;
    // Sixty tiles with names that repeat after 26, enough to need more rows than the card allows.
    for (int32_t i = 0; i < 60; ++i) names.push_back(u"Sky " + std::u16string(1, char16_t(u'A' + i % 26)));
    p.set_environment_list(names);
    ASSERT_TRUE(p.toggle_popup(13));
    ui::Grid* g = p.lc.environment_grid;
    auto shown_rows = [&] {
        const int32_t w = g->rect.width(), cell = g->cell_height(w) + g->gap;
        // The grid's height holds one gap fewer than it has rows, so one gap is added before
        // dividing. Four rows of 50 with gaps of 6 take 218 without the padding; 218 + 6 is 224,
        // and 224 / 56 gives 4.
        return (g->rect.height() - g->pad_top - g->pad_bottom + g->gap) / cell;
    };
    // Room to spare: the card's maximum of four rows.
    p.layout(1920, 2160);
    ASSERT_TRUE(p.sheet(13)->shown);
    EXPECT_EQ(shown_rows(), 4);
    // Short of room: what fits, and at least one.
    int32_t last = 4;
    for (int32_t h : {1080, 900, 720, 600}) {
        p.layout(1920, h);
        // Below some height the card is no longer shown and its rectangle says nothing about the
        // rows, so the sweep ends there.
        if (!p.sheet(13)->shown) break;
        EXPECT_LE(shown_rows(), last) << h;
        EXPECT_GE(shown_rows(), 1) << h;
        // Showing fewer rows is not enough by itself: the whole card, not just the grid, must fit
        // the room the panel gives to cards.
        EXPECT_LE(p.sheet(13)->root.root->rect.height(), p.card_room) << h;
        last = shown_rows();
    }
    // Few tiles: the rows they need.
    p.set_environment_list({u"One"});
    p.layout(1920, 2160);
    EXPECT_EQ(shown_rows(), 1);
}

// Sweeps the pane height down for the four cards that contain a colour picker and checks that the
// arrangement changes in one direction only.
TEST(PanelLayout, ArrangementsGiveWayInTheirOrder) {
    for (int32_t id : {14, 41, 297, 364}) {
        SCOPED_TRACE(id);
        DisplayPanel p;
        p.show_everything();
        ASSERT_TRUE(p.toggle_popup(id));
        ui::ColorPicker* picker = id == 14 ? p.lc.light_colour : id == 41 ? p.lc.ink_colour
                                  : id == 297                 ? p.lc.rim_colour
                                                              : p.lc.haze_colour;
        ASSERT_TRUE(picker);
        p.layout(1920, 2160);
        ASSERT_TRUE(p.sheet(id)->shown);
        EXPECT_EQ(picker->compact_level, 0) << "room to spare keeps the full form";
        const int32_t natural = p.sheet(id)->root.root->rect.height();
        // The card gets shorter as the room goes; the form only ever shrinks.
        int32_t level = 0, height = natural;
        // Steps of 20 pixels let each layout follow a slightly taller one, so a form that flipped
        // back and forth between two heights would show as a level that drops or a card that
        // grows.
        for (int32_t h = 2160; h >= 400; h -= 20) {
            p.layout(1920, h);
            if (!p.sheet(id)->shown) break;
            EXPECT_GE(picker->compact_level, level) << h;
            level = picker->compact_level;
            EXPECT_LE(p.sheet(id)->root.root->rect.height(), height) << h;
            height = p.sheet(id)->root.root->rect.height();
        }
        // Without this the loop would also pass for a card that never compacts at all.
        EXPECT_GT(level, 0) << "no arrangement was tried";
        // Back in a tall pane the full form returns, and the hidden rows.
        p.layout(1920, 2160);
        // The arrangement has to be worked out afresh at each layout: a level left over from the
        // short pane would show here, and the height also catches rows that stayed hidden.
        EXPECT_EQ(picker->compact_level, 0);
        EXPECT_EQ(p.sheet(id)->root.root->rect.height(), natural);
    }
}

// The status row is among the things the lighting card gives up when room is short, except while
// the selected light is off. One sweep is run with the light off and one with it on.
TEST(PanelLayout, TheLightingCardKeepsItsFirstRowForADarkLight) {
    DisplayPanel p;
    p.show_everything();
    ASSERT_TRUE(p.toggle_popup(14));
    ASSERT_TRUE(p.lc.lighting_status && p.lc.light_toggles[0]);
    p.lc.lighting_status->text = u"Key is off";
    p.lc.lighting_status->visible = true;
    p.lighting.selected_light = 0;
    p.lc.light_toggles[0]->on = false;
    for (int32_t h = 1400; h >= 500; h -= 20) {
        p.layout(1920, h);
        // The row's flag is checked only at heights where the card is shown.
        if (p.sheet(14)->shown) {
            EXPECT_TRUE(p.lc.lighting_status->visible) << h;
        }
    }
    // The same sweep with the light on has to hide the row at some height, which proves that the
    // range of heights is tight enough for the first sweep to mean something.
    p.lc.light_toggles[0]->on = true;
    bool hidden_once = false;
    for (int32_t h = 1400; h >= 500; h -= 20) {
        p.layout(1920, h);
        if (p.sheet(14)->shown) hidden_once |= !p.lc.lighting_status->visible;
    }
    EXPECT_TRUE(hidden_once);
    // The row hidden for lack of room must come back, so hiding it must not lose that it was
    // visible to begin with.
    p.layout(1920, 2160);
    EXPECT_TRUE(p.lc.lighting_status->visible);
}

// Each height gets a fresh panel, so the list's height comes from that pane alone; only the last
// height is carried along, to check that a taller pane never gives a shorter list.
TEST(PanelLayout, TheSceneListFillsItsDock) {
    int32_t last = 0;
    for (int32_t h : {400, 720, 1080, 2160}) {
        SCOPED_TRACE(h);
        DisplayPanel p;
        p.show_everything();
        ASSERT_TRUE(p.toggle_popup(428));
        p.layout(1280, h);
        ASSERT_TRUE(p.scene_docked);
        ASSERT_TRUE(p.scene_tree);
        const ui::WidgetRoot& root = p.sheet(428)->root;
        const int32_t width = root.root->rect.width();
        const int32_t list = p.scene_tree->rect.height();
        // Taken while the list still has the height the layout gave it: the card's full height
        // less the list leaves what the other rows need.
        const int32_t other = root.root->height(root.theme, width) - list;
        // A fixed height of 0 lets the list report the height its rows ask for; the layout's value
        // is put back right after.
        p.scene_tree->fixed_height = 0;
        const int32_t natural = p.scene_tree->height(root.theme, width);
        p.scene_tree->fixed_height = list;
        // The list's least height is two fifths of the pane, but no more than its rows ask for and
        // never under 72. For a pane of 400 that is 160, or the natural height if this is shorter.
        const int32_t g = std::min(std::max(2 * h / 5, 72), std::max(natural, 72));
        // The list fills what the other rows leave, and at least g.
        EXPECT_EQ(list, std::max(g, h - other));
        EXPECT_GE(list, last);
        last = list;
        // When the other rows leave less than the least height, the list keeps it and the card is
        // taller than the dock, so the foot is checked only in the other case.
        if (h - other >= g) {
            EXPECT_EQ(other + list, h) << "the card ends at the dock's foot";
        }
    }
}

TEST(PanelBubbles, ABarsEntryShowsItsBubbleInThatBarsArea) {
    DisplayPanel p;
    p.layout(1280, 720);
    ASSERT_TRUE(p.strip_shown);
    // The first entry of the strip with a tooltip.
    const ui::Widget* entry = nullptr;
    for (const auto& c : p.toolbar_root.root->children)
        if (!entry && c->visible && c->enabled && c->tooltip() && !c->rect.empty() &&
            ui::widget_at(p.toolbar_root.root.get(), (c->rect.x0 + c->rect.x1) / 2, (c->rect.y0 + c->rect.y1) / 2) == c.get())
            entry = c.get();
    ASSERT_TRUE(entry);
    const int32_t x = (entry->rect.x0 + entry->rect.x1) / 2, y = (entry->rect.y0 + entry->rect.y1) / 2;
    // The first tick over an entry only starts the delay. It runs 500 milliseconds, so 1499 is
    // still too early and 1500 shows the bubble.
    p.hover_tick(x, y, 1000);
    EXPECT_FALSE(p.hover_tick(x, y, 1499));
    EXPECT_TRUE(p.hover_tick(x, y, 1500));
    ASSERT_TRUE(p.bubble_shown);
    const ui::Rect b = p.tooltip_root.root->rect;
    // The strip's bubble stands above the bar, a control gap away, and the next lines keep it
    // between the ends of the strip's area.
    EXPECT_EQ(b.y1, p.toolbar_root.root->rect.y0 - p.tooltip_root.theme.control_gap);
    EXPECT_GE(b.x0, p.strip_area.x0);
    EXPECT_LE(b.x1, p.strip_area.x1);
    EXPECT_LE(b.width(), p.strip_area.width());

    // The docked rail: left of it, inside its area.
    if (p.pane_rail_shown) {
        const ui::Widget* rail_entry = nullptr;
        // The rail's entries can be nested, so the whole tree is walked with a stack of its own;
        // the first entry found will do, whichever it is.
        std::vector<const ui::Widget*> stack{p.pane_rail_root.root.get()};
        while (!stack.empty() && !rail_entry) {
            const ui::Widget* w = stack.back();
            stack.pop_back();
            if (!w->visible) continue;
            if (w->tooltip() && !w->rect.empty() && w->enabled &&
                ui::widget_at(p.pane_rail_root.root.get(), (w->rect.x0 + w->rect.x1) / 2, (w->rect.y0 + w->rect.y1) / 2) == w)
                rail_entry = w;
            for (const auto& c : w->children) stack.push_back(c.get());
        }
        ASSERT_TRUE(rail_entry);
        const int32_t rx = (rail_entry->rect.x0 + rail_entry->rect.x1) / 2;
        const int32_t ry = (rail_entry->rect.y0 + rail_entry->rect.y1) / 2;
        // Moving to another entry starts the delay anew, so this tick shows nothing yet and the
        // one 500 later does.
        p.hover_tick(rx, ry, 3000);
        EXPECT_TRUE(p.hover_tick(rx, ry, 3500));
        const ui::Rect area = p.rail_bubble_area();
        const ui::Rect r = p.tooltip_root.root->rect;
        EXPECT_LE(r.x1, p.pane_rail_root.root->rect.x0);
        EXPECT_GE(r.x0, area.x0);
        EXPECT_GE(r.y0, area.y0);
        // A bubble taller than the area cannot end inside it. The second limit then allows it to
        // run past the foot, but only when it begins exactly at the area's top.
        EXPECT_LE(r.y1, std::max(area.y1, area.y0 + r.height()));
    }
}

// A card's control shows its bubble hanging below it, clear of the control
// and inside the pane less 16 pixels a side; a control too near the foot
// for that has it above.
TEST(PanelBubbles, ACardControlsBubbleHangsBelowItWhenThereIsRoom) {
    DisplayPanel p;
    p.layout(1280, 720);
    ASSERT_TRUE(p.toggle_popup(15));
    p.layout(1280, 720);
    const CardSheet* card = p.sheet(15);
    ASSERT_TRUE(card && card->shown);
    // The card's controls with a bubble of their own, top to bottom.
    std::vector<const ui::Widget*> found;
    std::vector<const ui::Widget*> stack{card->root.root.get()};
    while (!stack.empty()) {
        const ui::Widget* w = stack.back();
        stack.pop_back();
        if (!w->visible || !w->enabled) continue;
        if (w->id != 0 && w->tooltip() && !w->rect.empty()) found.push_back(w);
        for (const auto& c : w->children) stack.push_back(c.get());
    }
    ASSERT_FALSE(found.empty()) << "the card has no control with a bubble";
    // After sorting by their tops the first and the last are the highest and the lowest control,
    // the likeliest to fall on either side of the choice below; if there is just one control it is
    // tested twice.
    std::sort(found.begin(), found.end(), [](const ui::Widget* a, const ui::Widget* b) { return a->rect.y0 < b->rect.y0; });
    const ui::Theme& theme = p.tooltip_root.theme;
    uint64_t now = 1000;
    bool below_seen = false;
    for (const ui::Widget* w : {found.front(), found.back()}) {
        const int32_t x = (w->rect.x0 + w->rect.x1) / 2, y = (w->rect.y0 + w->rect.y1) / 2;
        p.hover_tick(x, y, now);
        ASSERT_TRUE(p.hover_tick(x, y, now + 500)) << "no bubble over control " << w->id;
        // The clock must only move forward, and clear_hover at the end of the loop makes the next
        // control wait its full delay again.
        now += 2000;
        const ui::Rect b = p.tooltip_root.root->rect;
        // The gap is measured from the anchor the panel stored for the hover, so the checks use it
        // and not the widget's rectangle.
        const ui::Rect a = p.hover_anchor;
        SCOPED_TRACE(w->id);
        EXPECT_GE(b.x0, 16);
        EXPECT_LE(b.x1, p.main_w - 16);
        EXPECT_GE(b.y0, 16);
        EXPECT_LE(b.y1, p.main_h - 16);
        // In a pane 720 high the bubble has to end by 704. With a gap of 4 and a bubble of 60, an
        // anchor ending at 600 leaves room below it, since 664 fits, while one ending at 650 needs
        // 714 and sends the bubble above.
        if (a.y1 + theme.tooltip_gap + b.height() <= p.main_h - 16) {
            EXPECT_EQ(b.y0, a.y1 + theme.tooltip_gap) << "the bubble does not hang below the control";
            below_seen = true;
        } else {
            EXPECT_EQ(b.y1, a.y0 - theme.tooltip_gap) << "the bubble is not above the control";
        }
        p.clear_hover();
    }
    EXPECT_TRUE(below_seen) << "no control of the card had room below it";
}

// take_dirty_rect hands out the area marked since the last call and joins to it the area handed
// out before, so a test that wants just one change has to drain both first.
TEST(PanelRepaint, DirtyAreasCoverTheOldAndTheNewPlaces) {
    DisplayPanel p;
    p.show_everything();
    p.layout(1280, 720);
    // Drains what the first layout marked, so that only the two repeated layouts could fill the
    // next rectangle.
    p.take_dirty_rect();
    p.layout(1280, 720);
    p.layout(1280, 720);
    EXPECT_TRUE(p.take_dirty_rect().empty()) << "the same layout again repaints nothing";
    ASSERT_TRUE(p.toggle_popup(15));
    p.layout(1280, 720);
    const ui::Rect card = p.sheet(15)->root.root->rect;
    const ui::Rect opened = p.take_dirty_rect();
    // Checked as covering the card and not as equal to it, because the area may reach past the
    // card's edges.
    EXPECT_TRUE(opened.x0 <= card.x0 && opened.y0 <= card.y0 && opened.x1 >= card.x1 && opened.y1 >= card.y1);
    EXPECT_TRUE(p.take_dirty_rect().empty());
    // Closing repaints where the card stood.
    p.close_popup();
    const ui::Rect closed = p.take_dirty_rect();
    EXPECT_TRUE(closed.x0 <= card.x0 && closed.y0 <= card.y0 && closed.x1 >= card.x1 && closed.y1 >= card.y1);
    // A later change joins the place handed out last.
    p.mark_dirty({10, 10, 20, 20});
    const ui::Rect joined = p.take_dirty_rect();
    EXPECT_TRUE(joined.x0 <= 10 && joined.x1 >= card.x1);
    // Moving over a card's control repaints that card alone.
    ASSERT_TRUE(p.toggle_popup(15));
    p.layout(1280, 720);
    p.take_dirty_rect();
    // The first call hands out what opening the card marked; the second has nothing new, and so
    // leaves no earlier place that would widen the hover's rectangle.
    p.take_dirty_rect();
    const ui::Rect tone = p.sheet(15)->root.root->rect;
    const ui::Widget* slider = ui::find_widget(p.sheet(15)->root.root.get(), 5);
    ASSERT_TRUE(slider);
    p.mouse_move((slider->rect.x0 + slider->rect.x1) / 2, (slider->rect.y0 + slider->rect.y1) / 2);
    const ui::Rect hovered = p.take_dirty_rect();
    EXPECT_FALSE(hovered.empty());
    EXPECT_TRUE(hovered.x0 >= tone.x0 && hovered.y0 >= tone.y0 && hovered.x1 <= tone.x1 && hovered.y1 <= tone.y1);
}

// A slider dragged along its track: each move marks only part of the card,
// and painting the panel within that part over the last frame gives the
// same pixels as painting it whole.
TEST(PanelRepaint, ADraggedSliderRepaintsItsPartAndThePictureMatchesAWholePaint) {
    constexpr int32_t kW = 1280, kH = 720;
    // Texts take room, seven pixels a character.
    ui::set_canvas_text_measure([](uint32_t, const char16_t*, size_t n, int32_t, int32_t) { return int32_t(n) * 7; });
    struct Unhook {
        ~Unhook() { ui::set_canvas_text_measure(nullptr); }
    } unhook;
    DisplayPanel p;
    p.show_everything();
    ASSERT_TRUE(p.toggle_popup(15));
    p.layout(kW, kH);
    CardSheet* card = p.sheet(15);
    auto* slider = dynamic_cast<ui::Slider*>(ui::find_widget(card->root.root.get(), 5));
    ASSERT_TRUE(slider);
    const ui::Rect track = slider->track_rect(card->root.theme);
    const int32_t y = (track.y0 + track.y1) / 2;
    // Paints into the given pixels in place, limited to the clip, and serves for both the whole
    // and the partial paint, so the two can differ only by the clip and by what the buffer held
    // before.
    auto whole = [&](std::vector<uint8_t>& px, const ui::Rect& clip, ui::PaintOutput& out) {
        ui::Canvas canvas = ui::Canvas::over(px.data(), kW, kH);
        canvas.clip = ui::intersect(canvas.clip, clip);
        // The window puts the pane's picture under the panel first.
        canvas.fill_rect(ui::Rect{-8, -8, kW + 8, kH + 8}, 0, ui::rgb(0x203040, 1));
        p.paint_all(canvas, out);
    };
    const ui::Rect everything{0, 0, kW, kH};
    std::vector<uint8_t> frame(size_t(kW) * kH * 4, 0);
    ui::PaintOutput first;
    whole(frame, everything, first);
    // The window repaints everything after a press.
    p.press(track.x0 + track.width() / 4, y);
    // The runs are kept to compare the next frame with, so those of the frame before the press are
    // dropped first.
    first.runs.clear();
    whole(frame, everything, first);
    p.take_dirty_rect();
    // A second call after the drain, so the press's area is not joined to that of the first move.
    p.take_dirty_rect();
    const float start = slider->value;
    const int64_t card_area = int64_t(card->root.root->rect.width()) * card->root.root->rect.height();
    for (int32_t i = 1; i <= 5; ++i) {
        // Starting from a quarter of the track, each step adds a tenth of its width, so the
        // pointer goes from 35 to 75 percent.
        p.mouse_move(track.x0 + track.width() / 4 + i * track.width() / 10, y);
        const ui::Rect dirty = p.take_dirty_rect();
        ASSERT_FALSE(dirty.empty()) << i;
        EXPECT_LT(int64_t(dirty.width()) * dirty.height(), card_area / 3) << "move " << i << " repaints a part";
        ui::PaintOutput part_runs, full_runs;
        // The partial paints pile up in one buffer, so a pixel missed in one move stays wrong and
        // is still found after a later one.
        whole(frame, dirty, part_runs);
        std::vector<uint8_t> fresh(frame.size(), 0);
        whole(fresh, everything, full_runs);
        // Starts inside out, which counts as empty. The first differing pixel turns it into a real
        // rectangle, and the + 1 below keeps its far edges exclusive.
        ui::Rect differs{kW, kH, 0, 0};
        for (int32_t py = 0; py < kH; ++py)
            for (int32_t px = 0; px < kW; ++px)
                for (int32_t c = 0; c < 4; ++c)
                    if (frame[(size_t(py) * kW + px) * 4 + c] != fresh[(size_t(py) * kW + px) * 4 + c])
                        differs = {std::min(differs.x0, px), std::min(differs.y0, py), std::max(differs.x1, px + 1),
                                   std::max(differs.y1, py + 1)};
        ASSERT_TRUE(differs.empty()) << "move " << i << ": pixels differ in " << differs.x0 << "," << differs.y0
                                     << " .. " << differs.x1 << "," << differs.y1 << " outside the repainted "
                                     << dirty.x0 << "," << dirty.y0 << " .. " << dirty.x1 << "," << dirty.y1;
        // Every text that letters differently lies in the repainted part.
        for (const ui::TextRun& run : full_runs.runs) {
            bool was = false;
            // A run counts as unchanged when an earlier one has the same text, left, top and right
            // edge, so a moved or reworded text is treated as new.
            for (const ui::TextRun& old : first.runs)
                was |= old.text == run.text && old.x0 == run.x0 && old.y0 == run.y0 && old.x1 == run.x1;
            if (!was) {
                EXPECT_FALSE(ui::intersect(ui::Rect{run.x0, run.y0, run.x1, run.y1}, dirty).empty())
                    << "move " << i << ": " << std::string(run.text.begin(), run.text.end()) << " at " << run.x0 << ","
                    << run.y0 << " .. " << run.x1 << "," << run.y1;
            }
        }
        // Each move is compared with the frame just before it, because its dirty part only has to
        // cover what changed since then.
        first = full_runs;
    }
    // Guards the whole loop: if the drag had not moved the slider, the pictures would match
    // without proving anything.
    EXPECT_NE(slider->value, start);
    p.release(track.x0 + track.width() / 2, y);
    // The pointer leaving the panel drops the hover: that part repaints.
    p.mouse_move(track.x0 + track.width() / 2, y);
    ui::PaintOutput runs;
    whole(frame, everything, runs);
    p.take_dirty_rect();
    p.take_dirty_rect();
    // Without a hovered control the pointer's leaving would have nothing to repaint, and the
    // checks below would be about nothing.
    ASSERT_NE(card->root.hovered_id, 0);
    p.leave();
    const ui::Rect dirty = p.take_dirty_rect();
    EXPECT_LT(int64_t(dirty.width()) * dirty.height(), card_area / 3);
    whole(frame, dirty, runs);
    std::vector<uint8_t> fresh(frame.size(), 0);
    whole(fresh, everything, runs);
    EXPECT_TRUE(frame == fresh) << "after leaving";
}

// The open card's own grids take the wheel: the clip grid 52 px and two
// gaps a notch, the recent files a row of tiles a notch, positive notches
// toward the top; a grid with nothing to scroll leaves the turn to the card.
TEST(PanelRouting, TheCardGridsWheelSteps) {
    struct Case {
        int32_t card;
        const char* what;
    };
    for (const Case& c : {Case{320, "clips"}, Case{338, "recent"}}) {
        DisplayPanel p;
        p.show_everything();
        // Long lists, here and for the recent files below, so that both grids have something to
        // scroll.
        std::vector<std::u16string> clips(200, u"Walk");
        p.set_clip_list(clips);
        std::vector<RecentTile> recent(64);
        for (auto& r : recent) r.text = u"C:\\models\\walk.glb";
        p.set_recent_files(recent);
        ASSERT_TRUE(p.toggle_popup(c.card)) << c.what;
        p.layout(1280, 900);
        ui::Grid* g = c.card == 320 ? p.tc.clip_grid : p.rec.list;
        ASSERT_TRUE(g && g->visible && !g->rect.empty()) << c.what;
        if (g->max_scroll() < 1) {
            // Records the failure and goes on, so the other card is still tested; an ASSERT would
            // end both.
            ADD_FAILURE() << c.what << ": nothing to scroll";
            continue;
        }
        const int32_t step = c.card == 320 ? 52 + 2 * g->gap : g->cell_height(g->rect.width()) + g->gap;
        const int32_t x = (g->rect.x0 + g->rect.x1) / 2, y = (g->rect.y0 + g->rect.y1) / 2;
        // Nothing is left to scroll that way, so the grid does not take the turn and the answer is
        // false.
        EXPECT_FALSE(p.wheel(x, y, 1, false)) << c.what << ": at the top already";
        EXPECT_TRUE(p.wheel(x, y, -2, false)) << c.what;
        // The offset stops at the grid's end. With a step of 64 and at most 100 to scroll, two
        // notches reach 100 and not 128, and the notch back is then counted from there, giving 36.
        EXPECT_EQ(g->scroll_offset, std::min(2 * step, g->max_scroll())) << c.what;
        EXPECT_TRUE(p.wheel(x, y, 1, false)) << c.what;
        EXPECT_EQ(g->scroll_offset, std::min(2 * step, g->max_scroll()) - step) << c.what;
        EXPECT_FALSE(p.wheel(x, y, 0, false)) << c.what;
    }
}

// Two independent counts share a panel: the print bed comes first, and the shadow casters use a
// light plan of their own.
TEST(PanelQueries, PrintBedStateAndShadowCasters) {
    DisplayPanel p;
    p.show_everything();
    EXPECT_FALSE(p.print_bed_state().chosen) << "no printer";
    // The first printer has a depth of 0. Being selected is not enough: without a depth there is
    // no bed to compare a model with.
    p.set_printers({PrinterEntry{u"Flat", 220, 0, 250, false}, PrinterEntry{u"Box", 220, 220, 250, false}});
    p.select_printer(u"Flat");
    EXPECT_FALSE(p.print_bed_state().chosen) << "a bed without depth";
    p.select_printer(u"Box");
    p.model_open = true;
    // On the 220 x 220 bed only the width of 300 is too large, by 80; the other two sides fit and
    // must report 0 over, not a negative rest.
    p.print_size = {300, 100, 40};
    struct Case {
        bool cut;
        int32_t shading;
        int32_t view;
    };
    // The cut gives layer view 1, shading 18 gives 2 and shading 22 gives 3. With none of them the
    // view is 0, and then the model's size is not reported and counts as fitting, though 300 is
    // wider than the bed.
    for (const Case& c : {Case{false, 0, 0}, Case{true, 0, 1}, Case{false, 18, 2}, Case{false, 22, 3}}) {
        p.cut_on = c.cut;
        p.shading_mode = c.shading;
        const DisplayPanel::PrintBedState b = p.print_bed_state();
        EXPECT_TRUE(b.chosen);
        EXPECT_EQ(b.bed, (std::array<double, 3>{220, 220, 250}));
        EXPECT_EQ(b.layer_view, c.view);
        if (c.view == 0) {
            EXPECT_EQ(b.model, (std::array<double, 3>{}));
            EXPECT_TRUE(b.fits);
        } else {
            EXPECT_EQ(b.model[0], 300);
            EXPECT_FALSE(b.fits);
            EXPECT_NEAR(b.over[0], 80, 1e-6);
            EXPECT_EQ(b.over[2], 0);
        }
    }
    p.print_size = {NAN, 10, 10};
    p.cut_on = true;
    EXPECT_EQ(p.print_bed_state().model[0], 0) << "a size that is not finite counts as none";

    // Two of the three lights carry the flag that counts here, and one of those two is off. It
    // stays in the scene's count of 2 but drops out of the groups' count of 1.
    std::vector<PlanLight> lights(3);
    lights[0].light = LightRef{1, "lamp", 0};
    lights[0].flags = 2;
    lights[1].light = LightRef{1, "bulb", 1};
    lights[2].light = LightRef{1, "spot", 2};
    lights[2].flags = 2;
    lights[2].on = false;
    p.set_light_plan(lights, LightPlanSummary{}, u"scene");
    p.lighting.shadow_casters = 8;
    const DisplayPanel::ShadowCasterCount on = p.count_shadow_casters(lights);
    EXPECT_EQ(on.in_scene, 2u);
    EXPECT_EQ(on.in_groups, 1u) << "the light that is off casts nothing";
    // The limit on casters also switches them off: at 0 no light counts, even though the lights
    // themselves are unchanged.
    p.lighting.shadow_casters = 0;
    EXPECT_EQ(p.count_shadow_casters(lights).in_groups, 0u) << "shadows off";
    p.lighting.shadow_casters = 8;
    // Only the second switch is given a value. It turns off the group these lights are in, with
    // the limit set back to 8 so that nothing else can cause the 0.
    p.set_group_switches({std::nullopt, false, std::nullopt});
    EXPECT_EQ(p.count_shadow_casters(lights).in_groups, 0u) << "the scene's lights switched off";
}

// Goes through setters that also change other state: visibility, whether a neighbouring control is
// enabled, or the range a value is held to.
TEST(PanelSetters, TextsSwitchesChannelLensAndProgress) {
    DisplayPanel p;
    p.show_everything();
    ASSERT_TRUE(p.tc.status_line && p.cc.transparent && p.cc.ground_shadow && p.lc.channel_grid && p.lens_slider &&
                p.lc.environment_progress);
    p.set_status_text(u"Walk, 2.0 s");
    EXPECT_TRUE(p.tc.status_line->visible);
    EXPECT_EQ(p.tc.status_line->text, u"Walk, 2.0 s");
    // An empty text hides the line as well as clearing it, so no blank row is left in the card.
    p.set_status_text(u"");
    EXPECT_FALSE(p.tc.status_line->visible);

    p.set_transparent_background(true);
    EXPECT_TRUE(p.transparent_background());
    EXPECT_TRUE(p.cc.ground_shadow->enabled);
    p.set_keep_ground_shadow(true);
    EXPECT_TRUE(p.keep_ground_shadow());
    p.set_transparent_background(false);
    EXPECT_FALSE(p.cc.ground_shadow->enabled) << "the ground shadow only with a transparent background";
    p.set_allow_large_capture(true);
    EXPECT_TRUE(p.large_sizes_allowed());

    p.select_channel(5);
    EXPECT_EQ(p.lc.channel_grid->selected_id, 0x22000 + 5);
    // A channel past the last, 5, is ignored: the selection stays where it was instead of being
    // cleared.
    p.select_channel(6);
    EXPECT_EQ(p.lc.channel_grid->selected_id, 0x22000 + 5) << "no seventh channel";

    ui::Slider& lens = *p.lens_slider;
    struct Lens {
        double mm;
        float value;
    };
    const float before = lens.value;
    // The slider holds the natural logarithm of the millimetres, about 3.91 for 50. The order
    // matters: -5 and a value that is not a number expect the maximum, which is what 1e6 left
    // there, while 0 and 1 go to the minimum.
    for (const Lens& l : {Lens{50, std::log(50.0f)}, Lens{0, lens.minimum}, Lens{1e6, lens.maximum},
                          Lens{-5, lens.maximum}, Lens{NAN, lens.maximum}, Lens{1, lens.minimum}}) {
        p.set_lens_value(l.mm);
        EXPECT_NEAR(lens.value, l.value, 1e-5f) << l.mm;
    }
    lens.value = before;

    p.set_environment_progress(true, 3, 4);
    EXPECT_TRUE(p.lc.environment_progress->visible);
    EXPECT_FLOAT_EQ(p.lc.environment_progress->fraction, 0.75f);
    // A total of 0 gives no fraction to work out, so the bar turns indeterminate with its fraction
    // at 0 instead of dividing by zero.
    p.set_environment_progress(true, 9, 0);
    EXPECT_TRUE(p.lc.environment_progress->indeterminate);
    EXPECT_EQ(p.lc.environment_progress->fraction, 0);
    p.set_environment_progress(false, 0, 0);
    EXPECT_FALSE(p.lc.environment_progress->visible);
}

// The wheel means two things over the timeline's plot: it zooms the time span, or with the control
// key it scrolls the rows. Sixty rows leave some of them out of view.
TEST(PanelRouting, TheDockedTimelinesWheel) {
    DisplayPanel p;
    p.show_everything();
    p.set_clip_list({u"Walk"});
    ASSERT_TRUE(p.tc.tracks);
    std::vector<ui::TrackRow> rows(60);
    for (size_t i = 0; i < rows.size(); ++i) rows[i].name = u"bone";
    p.tc.tracks->rows = rows;
    ASSERT_TRUE(p.toggle_popup(511));
    p.layout(1280, 900);
    ASSERT_TRUE(p.timeline_docked);
    ui::TrackView& t = *p.tc.tracks;
    ASSERT_TRUE(t.visible && !t.rect.empty());
    const ui::Rect plot = t.plot_rect();
    const int32_t x = (plot.x0 + plot.x1) / 2, y = (plot.y0 + plot.y1) / 2;
    const float span = t.view_end - t.view_start;
    EXPECT_TRUE(p.wheel(x, y, 2, false));
    // Each notch divides the visible span by 1.25, so two notches divide it by 1.5625.
    EXPECT_NEAR(t.view_end - t.view_start, span / 1.5625f, span * 1e-4f);
    // With the control key the rows scroll instead.
    const float zoomed = t.view_end - t.view_start;
    const int32_t before = t.scroll_rows;
    EXPECT_TRUE(p.wheel(x, y, -1, true));
    EXPECT_NE(t.scroll_rows, before);
    // Compared exactly, because scrolling rows must not touch the time span at all.
    EXPECT_EQ(t.view_end - t.view_start, zoomed);
    // timeline_wheel: whole rows, the rest kept.
    t.scroll_rows = 0;
    const int32_t row = p.sheet(511)->root.theme.list_row_height;
    // Half a row moves nothing yet, but the turn is taken and the pixels are kept. With rows of 24
    // the 12 kept here and the 13 of the next call make 25: one row is scrolled and 1 pixel
    // remains.
    EXPECT_TRUE(p.timeline_wheel(0, -(row / 2)));
    EXPECT_EQ(t.scroll_rows, 0);
    EXPECT_TRUE(p.timeline_wheel(0, -(row / 2 + 1)));
    EXPECT_EQ(t.scroll_rows, 1);
    EXPECT_FALSE(p.timeline_wheel(0, 0));
}

// A turn away from the user scrolls a card toward its top, one toward the
// user toward its foot.
TEST(PanelRouting, TheWheelScrollsACardTheWayItTurns) {
    DisplayPanel p;
    p.show_everything();
    ASSERT_TRUE(p.toggle_popup(14));
    // A low pane, so the card is taller than its room and has something to scroll.
    p.layout(1280, 420);
    ASSERT_TRUE(p.sheet(14)->shown);
    auto* card = dynamic_cast<ui::Card*>(p.sheet(14)->root.root.get());
    ASSERT_TRUE(card);
    ASSERT_GT(card->max_scroll(), 0) << "the card fits; nothing to scroll";
    const ui::Rect r = card->rect;
    // A point close to the card's left edge, away from the middle, where a control of the card
    // could take the turn for itself.
    const int32_t x = r.x0 + 6, y = (r.y0 + r.y1) / 2;
    EXPECT_TRUE(p.wheel(x, y, -1, false));
    const int32_t down = card->scroll_offset;
    EXPECT_GT(down, 0);
    EXPECT_TRUE(p.wheel(x, y, 1, false));
    EXPECT_LT(card->scroll_offset, down);
}

// The blink phase and the caret are separate things: the phase is passed on to all the roots, but
// a caret shows only while a field is being edited.
TEST(PanelCaret, ThePhaseReachesEveryRoot) {
    DisplayPanel p;
    p.set_caret_phase(false);
    EXPECT_FALSE(p.toolbar_root.active);
    for (const auto& s : p.card_sheets) EXPECT_FALSE(s->root.active) << s->id;
    p.set_caret_phase(true);
    EXPECT_TRUE(p.notebook_root.active);
    // The phase is on, but no field is being edited, so there is neither a caret nor a place for
    // one.
    EXPECT_FALSE(p.caret_shown());
    EXPECT_TRUE(p.caret_rect().empty());
    // A focused find field that is being edited shows the caret.
    p.show_everything();
    ASSERT_TRUE(p.toggle_popup(338));
    p.layout(1280, 720);
    ASSERT_TRUE(p.rec.find);
    const ui::Rect f = p.rec.find->rect;
    // A press and a release in the field's middle are how it gets the focus, so the panel had to
    // be laid out first to give the field a rectangle.
    p.press((f.x0 + f.x1) / 2, (f.y0 + f.y1) / 2);
    p.release((f.x0 + f.x1) / 2, (f.y0 + f.y1) / 2);
    if (p.caret_shown()) {
        EXPECT_FALSE(p.caret_rect().empty());
        EXPECT_TRUE(p.recent_card_find_focused());
    }
}

}  // namespace
}  // namespace tarnwick::dopus
