// The card table, the sections and the mode table: lookups, and the facts
// other code relies on (unique ids and keys, the eight titled cards, the
// widths the sheets get, mode rows' own and kept lists).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tarnwick/panels/cards/card_table.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/panels/ids/weight_paint_ids.h"

namespace {

using namespace tarnwick::dopus;

// Pins the fixed tables that describe cards, toolbar sections and modes, and the lookups over
// them. The tests build no panel and change nothing, so they can run in any order. A failed lookup
// has a set answer for its kind: null for a key or title, -1 for a section or group, an empty
// string for a heading, and row 0 for an unknown mode. Several expectations are tied together by
// counts, so adding a card or mode means updating more than one of them.
TEST(CardTable, LooksUpKeysAndTitles) {
    EXPECT_STREQ(card_key(441), "sections");
    EXPECT_EQ(std::u16string(card_title(441)), u"Sections");
    EXPECT_STREQ(card_key(40), "more");
    EXPECT_STREQ(card_key(612), "sprite_maps");
    EXPECT_STREQ(card_key(667), "key_channels");
    EXPECT_EQ(std::u16string(card_title(540)), u"Move, rotate and scale");
    EXPECT_EQ(card_key(weight_paint_ids::kBonesCard), nullptr);  // a docked card has no key
    EXPECT_EQ(card_title(14), nullptr);    // named by its toolbar tooltip
    EXPECT_EQ(card_key(0), nullptr);
    EXPECT_EQ(card_title(999999), nullptr);
}

// Titles may be null, but keys may not: each key is turned into a std::string here, which needs a
// real pointer.
TEST(CardTable, RowsAreUniqueAndOnlyTheOpenedCardsHaveTitles) {
    ASSERT_EQ(card_table().size(), 57u);
    EXPECT_EQ(card_table().front().id, 441);
    EXPECT_EQ(card_table().back().id, 667);
    std::set<int32_t> ids;
    std::set<std::string> keys;
    std::set<int32_t> titled;
    for (const CardInfo& c : card_table()) {
        // insert reports false in second when the value is already there, so the failure message
        // names the repeated id.
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        EXPECT_TRUE(keys.insert(c.key).second) << c.key;
        if (c.title) titled.insert(c.id);
        // Every card is named either by a title or by its toolbar tooltip.
        EXPECT_TRUE(c.title || c.tooltip) << c.id;
    }
    // Both sides are sets, so the order of the table rows does not matter here.
    EXPECT_EQ(titled, (std::set<int32_t>{441, 526, 540, 567, 684, 856, 627, 667}));
}

TEST(CardTable, SheetWidthsFollowTheWidthGroups) {
    // These are the widths stored in the table. A sheet that gets automatic grouping ends up 16
    // wider, so lighting goes from 396 to 412.
    const struct {
        int32_t width;
        std::set<std::string> keys;
    } groups[] = {
        {396, {"environment", "lighting", "floor", "animation", "timeline", "pose", "motion", "rig", "recent", "scripts"}},
        {320, {"tone", "effects", "rendering", "accumulated", "volumetric", "volume", "capture", "mannequin"}},
        {344, {"model_info", "install", "shortfall"}},
        {304, {"viewpoint", "bookmarks", "shading", "presentation", "sprite", "sprite_maps", "sprite_export", "record",
               "anim_file"}},
        {340, {"print_bed", "overhang", "thumbnails", "print_health", "print_volume", "lay_flat", "layers", "thin_walls",
               "key_shape", "setups", "places", "characters", "objects"}},
        {300, {"pixel_look", "variants", "timing", "key_channels", "sections"}},
        {628, {"cartoon"}}, {260, {"measure"}}, {200, {"reset"}}, {424, {"shots"}}, {460, {"blocked"}},
        {216, {"more"}},   {360, {"cameras"}}, {240, {"values"}},
    };
    size_t counted = 0;
    for (const auto& g : groups)
        for (const std::string& key : g.keys) {
            const CardInfo* found = nullptr;
            // Binding by reference makes found point at the table row itself and not at a copy
            // that dies with each pass.
            for (const CardInfo& c : card_table())
                if (key == c.key) found = &c;
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(found->width, g.width) << key;
            ++counted;
        }
    // The groups hold 10 + 8 + 3 + 9 + 13 + 5 keys plus eight single ones, which is 56. With
    // documentation that matches the 57 rows checked above, so a new card has to be entered in a
    // group too.
    EXPECT_EQ(counted, 56u);  // every card but documentation, whose width is set elsewhere
}

TEST(CardTable, SectionsHoldTheToolbarGroups) {
    ASSERT_EQ(section_table().size(), 8u);
    // The order matters, because section_of returns an index into it: 705 gives 0, CAMERA, and 338
    // gives 7, RECALL.
    const char16_t* titles[] = {u"CAMERA", u"LOOK", u"RIGGING", u"ANIMATION", u"SCENE", u"READ", u"MAKE", u"RECALL"};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(std::u16string(section_table()[i].title), titles[i]);
    EXPECT_EQ(section_table()[1].ids.size(), 14u);
    EXPECT_EQ(section_of(705), 0);
    EXPECT_EQ(section_of(487), 1);
    EXPECT_EQ(section_of(338), 7);
    EXPECT_EQ(section_of(443), -1);  // the print cards belong to a mode only
    EXPECT_FALSE(in_section(636));
    EXPECT_TRUE(in_section(297));
}

// Lists of entries head each run of entries with its section's title, or,
// for a mode's own cards outside every section, with the mode's.
TEST(CardTable, GroupHeadings) {
    // Groups 0 to 7 are section indices. A card found only in a mode gets 7 plus the mode number:
    // print is mode 1 and gives 8, 2d is mode 4 and gives 11. The painting row has 13, past the
    // table's modes. A section wins over a mode: rig_ids::kCard is also a mode card, yet its group
    // is 2.
    const struct {
        int32_t id;
        const char16_t* heading;
        int32_t group;
    } cases[] = {
        {13, u"LOOK", 1},   {443, u"PRINT", 8},          {636, u"2D", 11},     {297, u"LOOK", 1},
        {rig_ids::kCard, u"RIGGING", 2}, {weight_paint_ids::kBonesCard, u"WEIGHT PAINT", 13},
        {weight_paint_ids::kUndoStroke, u"WEIGHT PAINT", 13}, {705, u"CAMERA", 0},
        {9999, u"", -1},    {0, u"", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::u16string(group_heading(c.id)), c.heading) << c.id;
        EXPECT_EQ(heading_group(c.id), c.group) << c.id;
    }
}

TEST(CardTable, ModeRows) {
    ASSERT_EQ(mode_table().size(), 6u);
    // own counts the cards a mode brings itself, kept the ones it leaves in place. Mode 0 has
    // neither, and its key and header are empty strings, not null.
    const struct {
        int32_t mode;
        const char* key;
        const char16_t* header;
        size_t own, kept;
    } rows[] = {
        {0, "", u"", 0, 0},          {1, "print", u"PRINT", 7, 15},
        {2, "motion", u"RIGGING", 5, 13}, {3, "animation", u"ANIMATION", 1, 14},
        {4, "2d", u"2D", 5, 11},      {5, "splat", u"GAUSSIAN SPLAT", 2, 3},
    };
    for (const auto& r : rows) {
        const ModeInfo& m = mode_info(r.mode);
        EXPECT_EQ(m.mode, r.mode);
        EXPECT_STREQ(m.key, r.key);
        EXPECT_EQ(std::u16string(m.header), r.header);
        EXPECT_EQ(m.own_ids.size(), r.own) << r.mode;
        EXPECT_EQ(m.kept_ids.size(), r.kept) << r.mode;
    }
    EXPECT_EQ(std::u16string(mode_info(0).tooltip), u"Sections");
    // Comparing addresses shows that a number past either end yields row 0 itself, not a
    // lookalike.
    EXPECT_EQ(&mode_info(9), &mode_info(0));
    EXPECT_EQ(&mode_info(-1), &mode_info(0));
    // The painting and fitting rows are reached through their own functions and are not among the
    // six table rows. The painting row's empty key equals mode 0's, so a key alone cannot identify
    // it.
    EXPECT_EQ(std::u16string(painting_mode_row().header), u"WEIGHT PAINT");
    EXPECT_EQ(fitting_mode_row().own_ids.size(), 1u);
    EXPECT_EQ(fitting_mode_row().kept_ids.front(), 634);
    EXPECT_STREQ(painting_mode_row().key, "");

    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (int32_t id : {443, int32_t(rig_ids::kCard), 320, 342, 704, 705}) EXPECT_TRUE(is_mode_card(id)) << id;
    // The bones card has a group heading from the painting row, but that does not make it a mode
    // card.
    for (int32_t id : {int32_t(weight_paint_ids::kBonesCard), 13, 0}) EXPECT_FALSE(is_mode_card(id)) << id;
    for (int32_t id : {16, 40, 338, 350, 408, 441, 511}) EXPECT_TRUE(card_skips_grouping(id)) << id;
    EXPECT_FALSE(card_skips_grouping(13));
}

}  // namespace
