// The layouts' text forms, the store's records and the merge of its copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/stores/layouts_text.h"

using namespace tarnwick::dopus;

// Parsers here return an empty optional for any text they refuse, and the matching formatter must
// give back the accepted text. The later tests store such texts in records keyed by file name,
// where a rewrite replaces one kind of layout and a merge picks between two copies by their
// stamps.
TEST(LayoutsText, RawLayoutForms) {
    const std::optional<RawGridLayout> l = parse_raw_layout("256 256 128 2 0 512");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->size_x, 256u);
    EXPECT_EQ(l->size_z, 128u);
    EXPECT_EQ(l->sample_type, 2);
    EXPECT_FALSE(l->big_endian);
    EXPECT_EQ(l->byte_skip, 512u);
    // Formatting covers the fields not checked one by one, such as the second size.
    EXPECT_EQ(format_raw_layout(*l), "256 256 128 2 0 512");
    // One fault each: a size below 2 or past 4096, sample type 8, a byte order flag other than 0
    // or 1, a seventh number, a missing one, no numbers, and letters.
    for (const char* bad : {"1 256 128 2 0 512", "4097 256 128 2 0 512", "256 256 128 8 0 512",
                            "256 256 128 2 2 512", "256 256 128 2 0 512 7", "256 256 128 2 0", "", "a b c d e f"})
        EXPECT_FALSE(parse_raw_layout(bad)) << bad;
    EXPECT_TRUE(parse_raw_layout("  2 2 2 7 1 0\r\n")) << "blanks around";
}

TEST(LayoutsText, OctreeNodeLayoutForms) {
    const struct {
        const char* text;
        bool ok;
        bool colour;
        uint32_t colour_offset;
    } cases[] = {
        {"8 1 0 4", true, true, 4}, {"8 1 0 -1", true, false, 0}, {"0 1 0 4", false, false, 0},
        {"257 1 0 4", false, false, 0}, {"8 3 0 4", false, false, 0}, {"8 1 0 -2", false, false, 0},
        {"8 1 -1 4", false, false, 0}, {"8 1 0", false, false, 0},
    };
    // A last number of -1 means no colour and leaves colour_offset at 0, yet the formatter must
    // write -1 again, so it has to go by colour_present and not by the offset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<OctreeNodeLayout> l = parse_octree_node_layout(c.text);
        ASSERT_EQ(bool(l), c.ok);
        if (!l) continue;
        EXPECT_EQ(l->colour_present, c.colour);
        EXPECT_EQ(l->colour_offset, c.colour_offset);
        EXPECT_EQ(format_octree_node_layout(*l), c.text);
    }
}

TEST(LayoutsText, RewritesKeepBothKindsAndTheNewestRecords) {
    std::string text = layouts_text_with("", "C:\\v\\a.raw", true, "2 2 2 0 0 0", 10);
    // The flag picks which text is replaced: true sets layout, false sets node. The other text
    // stays, while the stamp moves from 10 to 20.
    text = layouts_text_with(text, "c:/V/A.RAW", false, "8 1 0 -1", 20);
    std::vector<LayoutRecord> records = parse_layout_records(text);
    ASSERT_EQ(records.size(), 1u) << "letter case and slashes aside, one file";
    EXPECT_EQ(records[0].layout, "2 2 2 0 0 0");
    EXPECT_EQ(records[0].node, "8 1 0 -1");
    EXPECT_EQ(records[0].saved, 20);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "# Tarnwick layouts given to headerless grids. Delete this file to forget them.");

    // A record holding neither text is dropped; a 257th file pushes the
    // oldest out.
    std::vector<LayoutRecord> many = {{"empty.raw", "", "", 5}};
    // Stamps fall from 100 for f0 to -155 for f255, so f255 is the oldest and f254 becomes the
    // last one kept.
    for (int i = 0; i < 256; ++i) many.push_back({"f" + std::to_string(i) + ".raw", "2 2 2 0 0 0", "", 100 - i});
    records = parse_layout_records(layouts_text_with(format_layout_texts(many), "new.raw", true, "3 3 3 0 0 0", 500));
    ASSERT_EQ(records.size(), 256u);
    EXPECT_EQ(records.front().file, "new.raw");
    EXPECT_EQ(records.back().file, "f254.raw");
}

TEST(LayoutsText, MergeTakesTheNewerOfEachFile) {
    const std::string roaming = format_layout_texts({{"a.raw", "2 2 2 0 0 0", "", 10}, {"b.raw", "3 3 3 0 0 0", "", 30}});
    const std::string fallback = format_layout_texts({{"A.RAW", "4 4 4 0 0 0", "", 40}, {"b.raw", "5 5 5 0 0 0", "", 20},
                                                      {"c.raw", "6 6 6 0 0 0", "", 0}});
    const std::vector<LayoutRecord> merged = merge_layout_texts(roaming, fallback);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].layout, "4 4 4 0 0 0") << "the newer copy of a.raw, newest first";
    EXPECT_EQ(merged[1].layout, "3 3 3 0 0 0");
    EXPECT_EQ(merged[2].file, "c.raw");
}
