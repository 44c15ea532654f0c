// The status card's layout form: which raw grid and octree node layouts
// enable Open, the byte note, the bounds that follow the node size, Reset
// and the presses on its steppers and switches.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tarnwick/panels/status/pane_status_card.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// Drives the status card without a window: a test shows the card, fills it with a layout, a
// reference guess and the data's size, then reads back the Open button, the note and the layout
// the controls now hold. The raw grid form is kind 1 and the octree form kind 2, and both share
// one note and one Open button. Values written straight into a control take effect on these only
// after update_form, while presses need a layout first. The helper here narrows each UTF-16 unit
// to one char, which holds only for ASCII notes.
std::string ascii(const std::u16string& s) { return std::string(s.begin(), s.end()); }

RawGridLayout grid(uint32_t x, uint32_t y, uint32_t z, uint8_t type = 0, uint64_t skip = 0) {
    RawGridLayout l;
    l.size_x = x, l.size_y = y, l.size_z = z, l.sample_type = type, l.byte_skip = skip;
    return l;
}

}  // namespace

TEST(RawLayoutForm, GroupsAndWholeNumbers) {
    const std::pair<uint64_t, const char16_t*> groups[] = {
        {0, u"0"}, {999, u"999"}, {1234, u"1,234"}, {1234567, u"1,234,567"},
        {18446744073709551615ull, u"18,446,744,073,709,551,615"}};
    // The last row is the largest 64-bit value, so the grouping has to work without going through
    // a float or a signed type.
    for (const auto& [n, text] : groups) EXPECT_EQ(group_thousands(n), text) << n;
    EXPECT_EQ(format_whole_number(2.5f), u"3");
    EXPECT_EQ(format_whole_number(-2.5f), u"-3");
    EXPECT_EQ(format_whole_number(std::numeric_limits<float>::infinity()), u"0");
    ui::Slider s;
    // Halves round away from zero, so 2.5 gives 3 and not the even 2. Values with no usable whole
    // number (negative, NaN, or 1e30, which is beyond 64 bits) read as 0 instead of being cast,
    // which would be undefined in C++.
    const std::pair<float, uint64_t> wholes[] = {{-4.0f, 0}, {2.5f, 3}, {2.49f, 2}, {NAN, 0}, {1e30f, 0}};
    for (const auto& [v, whole] : wholes) {
        s.value = v;
        EXPECT_EQ(slider_whole_value(&s), whole) << v;
    }
    EXPECT_EQ(slider_whole_value(nullptr), 0u);
}

// The bytes needed are the skip plus width x height x depth x sample size: 4096 cubed x 8 +
// 16,777,216 = 549,772,591,104. Enough bytes are not sufficient for Open: a width of 1 is refused
// with no note, and 268,435,456 samples are refused although the file is larger than the need.
TEST(RawLayoutForm, RawGridLayoutsAgainstTheFileSize) {
    struct Case {
        const char* what;
        RawGridLayout layout;
        uint64_t file_size;
        bool open;
        const char* note;
    } cases[] = {
        {"256 cubed uint8 filling the file", grid(256, 256, 256), 16777216, true, ""},
        {"one byte short", grid(256, 256, 256), 16777215, false, "Needs 16,777,216 bytes; the file has 16,777,215."},
        {"a larger file with a skip", grid(256, 256, 256, 0, 100), 16777316, true, ""},
        {"the skip beyond the file", grid(2, 2, 2, 0, 20), 10, false, "Needs 28 bytes; the file has 10."},
        {"a width of 1 that needs exactly the file", grid(1, 16, 16), 256, false, ""},
        {"268,435,456 samples in a large enough file", grid(1024, 1024, 256), 300000000, false,
         "Needs 268,435,456 bytes; the file has 300,000,000."},
        {"4096 cubed float64 with a skip", grid(4096, 4096, 4096, 7, 16777216), 1000, false,
         "Needs 549,772,591,104 bytes; the file has 1,000."},
        {"uint16 of 2 x 2 x 2", grid(2, 2, 2, 2), 16, true, ""},
    };
    // One card serves all the cases, so a note or button state left over from the case before
    // would show up as a failure.
    PaneStatusCard card;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        card.show(PaneStatusCard::CannotOpen, u"This grid does not state its layout.");
        card.show_raw_form(c.layout, c.layout, c.file_size);
        EXPECT_EQ(card.form_kind, 1);
        EXPECT_EQ(card.open_button->enabled, c.open);
        EXPECT_EQ(card.form_fits(), c.open);
        EXPECT_EQ(ascii(card.form_note->text), c.note);
        EXPECT_TRUE(card.width_slider->visible);
        EXPECT_FALSE(card.node_bytes_slider->visible);
        EXPECT_TRUE(card.form_buttons->visible);
        // Layouts that cannot be opened must come back unchanged too: the form keeps what was
        // entered and only turns Open off.
        const RawGridLayout back = card.read_raw_layout();
        EXPECT_EQ(back.size_x, c.layout.size_x);
        EXPECT_EQ(back.byte_skip, c.layout.byte_skip);
        EXPECT_EQ(back.sample_type, c.layout.sample_type);
    }
    // Big-endian is offered only for samples of more than one byte.
    card.show_raw_form(grid(2, 2, 2, 0), grid(2, 2, 2, 0), 8);
    EXPECT_FALSE(card.big_endian_toggle->enabled);
    // The guess is uint8 here and the shown layout uint16, so the switch must follow the shown
    // type and not the guess.
    card.show_raw_form(grid(2, 2, 2, 2), grid(2, 2, 2, 0), 16);
    EXPECT_TRUE(card.big_endian_toggle->enabled);
}

TEST(RawLayoutForm, ResetReturnsToTheGuessAndOtherCardsHideTheForm) {
    PaneStatusCard card;
    card.show(PaneStatusCard::CannotOpen, u"This grid does not state its layout.");
    // Shown with the stored layout; the guess is the reference.
    card.show_raw_form(grid(4, 4, 4, 2), grid(8, 8, 8), 512);
    EXPECT_TRUE(card.open_button->enabled);
    card.width_slider->value = 100;
    card.type_choice->value = 6;
    // The two writes above bypass the card's own input handling, so the bounds, note and button
    // are brought up to date here. 100 x 4 x 4 is already 1,600 samples, too many for 512 bytes at
    // one byte each.
    card.update_form();
    EXPECT_FALSE(card.open_button->enabled);
    EXPECT_TRUE(card.reset_form());
    const RawGridLayout back = card.read_raw_layout();
    EXPECT_EQ(back.size_x, 8u);
    EXPECT_EQ(back.sample_type, 0);
    EXPECT_TRUE(card.open_button->enabled);
    // The result tells whether anything changed: a second Reset finds the form already at the
    // guess and returns false.
    EXPECT_FALSE(card.reset_form());

    card.show(PaneStatusCard::Loading, u"Decoding");
    EXPECT_EQ(card.form_kind, 0);
    EXPECT_FALSE(card.form_fits());
    EXPECT_FALSE(card.width_slider->visible);
    EXPECT_FALSE(card.form_note->visible);
    EXPECT_FALSE(card.form_buttons->visible);
}

TEST(RawLayoutForm, OctreeNodeLayouts) {
    auto node = [](uint32_t bytes, uint8_t kind, uint32_t at, bool colour, uint32_t colour_at) {
        OctreeNodeLayout l;
        l.payload_bytes = bytes, l.value_kind = kind, l.value_offset = at, l.colour_present = colour,
        l.colour_offset = colour_at;
        return l;
    };
    // The byte count is set apart from the node count, so a case can make the two disagree.
    auto request = [](uint64_t count, uint64_t bytes) {
        OctomapHeader h;
        h.recognised = true, h.node_count = count, h.data_bytes = bytes;
        return h;
    };
    // A node takes its payload plus one byte, so 100 nodes of 4 bytes need 100 x 5 = 500. Unlike
    // the raw grid, the data must match exactly: 600 bytes are refused. An occupancy value of kind
    // 1 takes 4 bytes and a colour 3, so in a node of 8 the offset 200 is cut to 8 - 4 = 4. A
    // field that does not fit is reported even when the total matches, and 2^62 x 257 stops at the
    // 64-bit maximum instead of wrapping to a small number.
    struct Case {
        const char* what;
        OctreeNodeLayout layout;
        OctomapHeader header;
        bool open;
        const char* note;
        uint32_t occupancy_at;  // as read back after the bounds
    } cases[] = {
        {"4 bytes of log-odds", node(4, 1, 0, false, 0), request(100, 500), true, "", 0},
        {"the node data of another size", node(4, 1, 0, false, 0), request(100, 600), false,
         "Needs 500 bytes; the file has 600.", 0},
        {"an offset cut to the node", node(8, 1, 200, false, 0), request(10, 90), true, "", 4},
        {"a node too small for the occupancy value", node(3, 1, 0, false, 0), request(10, 40), false,
         "The occupancy value needs 4 bytes; a node has 3.", 0},
        {"every leaf needs no value", node(3, 0, 0, false, 0), request(10, 40), true, "", 0},
        {"a node too small for the colour", node(2, 0, 0, true, 0), request(10, 30), false,
         "The colour needs 3 bytes; a node has 2.", 0},
        {"no nodes", node(4, 1, 0, false, 0), request(0, 0), false, "", 0},
        {"a node count whose size passes 64 bits", node(256, 0, 0, false, 0), request(1ull << 62, 1000), false,
         "Needs 18,446,744,073,709,551,615 bytes; the file has 1,000.", 0},
    };
    PaneStatusCard card;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        card.show(PaneStatusCard::CannotOpen, u"This tree's nodes are not described.");
        card.show_node_form(c.layout, c.layout, c.header);
        EXPECT_EQ(card.form_kind, 2);
        EXPECT_EQ(card.open_button->enabled, c.open);
        EXPECT_EQ(ascii(card.form_note->text), c.note);
        EXPECT_EQ(card.read_node_layout().value_offset, c.occupancy_at);
        EXPECT_TRUE(card.node_bytes_slider->visible);
        EXPECT_FALSE(card.width_slider->visible);
    }
    // Node bytes 3 bound both offsets to 0; a typed 0 reads as 1.
    card.show_node_form(node(3, 1, 0, true, 0), node(4, 1, 0, false, 0), request(10, 40));
    EXPECT_EQ(card.occupancy_at_slider->maximum, 0.0f);
    EXPECT_EQ(card.colour_at_slider->maximum, 0.0f);
    card.node_bytes_slider->value = 0;
    EXPECT_EQ(card.read_node_layout().payload_bytes, 1u);
    // Occupancy at follows the occupancy kind, Colour at the switch.
    card.show_node_form(node(8, 0, 0, false, 0), node(8, 0, 0, false, 0), request(10, 90));
    EXPECT_FALSE(card.occupancy_at_slider->enabled);
    EXPECT_FALSE(card.colour_at_slider->enabled);
    card.occupancy_choice->value = 2;
    card.colour_toggle->on = true;
    card.update_form();
    EXPECT_TRUE(card.occupancy_at_slider->enabled);
    EXPECT_TRUE(card.colour_at_slider->enabled);
    EXPECT_TRUE(card.reset_form());
    // The kind is back at the guess's 0, not the 2 chosen above.
    EXPECT_EQ(card.read_node_layout().value_kind, 0);
    // A kind-2 show keeps the form; the card leaves it for any other.
    card.show(PaneStatusCard::CannotOpen, u"again");
    EXPECT_EQ(card.form_kind, 2);
    card.show(PaneStatusCard::None, u"");
    EXPECT_EQ(card.form_kind, 0);
}

TEST(RawLayoutForm, PressesStepTheTypeAndFlipTheSwitch) {
    PaneStatusCard card;
    card.show(PaneStatusCard::CannotOpen, u"This grid does not state its layout.");
    card.show_raw_form(grid(2, 2, 2, 0), grid(2, 2, 2, 0), 8);
    // The parts have no rectangles to press until the card is laid out, and the form's controls
    // are on the full card, hence the check that this one is shown.
    card.layout(1200, 900);
    ASSERT_TRUE(card.full_shown);
    const ui::Theme& theme = card.full_root.theme;
    // The plus part of Type twice: uint8, int8, uint16.
    const ui::Rect plus = card.type_choice->part_rect(theme, 2);
    ASSERT_FALSE(plus.empty());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(card.press((plus.x0 + plus.x1) / 2, (plus.y0 + plus.y1) / 2), raw_form_ids::kType);
    EXPECT_EQ(card.read_raw_layout().sample_type, 2);
    // 2 x 2 x 2 uint16 needs 16 bytes of the file's 8.
    EXPECT_FALSE(card.open_button->enabled);
    EXPECT_EQ(ascii(card.form_note->text), "Needs 16 bytes; the file has 8.");
    EXPECT_TRUE(card.big_endian_toggle->enabled);
    const ui::Rect flip = card.big_endian_toggle->rect;
    // The switch takes the press although Open is off: only its own enabled state counts, and the
    // step to uint16 has set that.
    EXPECT_EQ(card.press((flip.x0 + flip.x1) / 2, (flip.y0 + flip.y1) / 2), raw_form_ids::kBigEndian);
    EXPECT_TRUE(card.read_raw_layout().big_endian);
}
