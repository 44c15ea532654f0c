// The help texts read into the catalogue, the lookup of a control's
// section, and the index lines that name the texts.
#include <gtest/gtest.h>

#include <string>

#include "tarnwick/panels/display/help_catalogue.h"

using namespace tarnwick::dopus;

namespace {

std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(HelpCatalogue, HeadingsSummariesAndMarks) {
    const std::string effects = "\xEF\xBB\xBF## Before the page\r\n> not read\r\n"
                                "# *Effects*\r\n> Post effects of the view.\r\n\r\n"
                                "Some description.\r\n"
                                "## Bloom / Strength\r\n\r\n> How much `bloom` glows.\r\n> a second line\r\n"
                                "## Strength\r\n> The light's strength.\r\n"
                                "## Posterize\r\nDescription first.\r\n> not a summary\r\n"
                                "# A second page\r\n"
                                "## Edges / \r\n";
    HelpCatalogue c;
    read_help_text("effects", bytes_of(effects), c);
    const struct {
        bool is_page;
        std::u16string title, group, summary;
    } expected[] = {
        {true, u"Effects", u"", u"Post effects of the view."},
        {false, u"Strength", u"Bloom", u"How much bloom glows."},
        {false, u"Strength", u"", u"The light's strength."},
        {false, u"Posterize", u"", u""},
        {false, u"Edges /", u"", u""},
    };
    ASSERT_EQ(c.entries.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.entries[i].key, "effects");
        EXPECT_EQ(c.entries[i].is_page, expected[i].is_page);
        EXPECT_EQ(c.entries[i].title, expected[i].title);
        EXPECT_EQ(c.entries[i].group, expected[i].group);
        EXPECT_EQ(c.entries[i].summary, expected[i].summary);
    }
    // Invalid UTF-8 becomes U+FFFD instead of ending the text.
    HelpCatalogue odd;
    read_help_text("odd", bytes_of("# Bad \xFF byte\r\n"), odd);
    ASSERT_EQ(odd.entries.size(), 1u);
    EXPECT_EQ(odd.entries[0].title, u"Bad \uFFFD byte");
}

TEST(HelpCatalogue, SectionsAreFoundByGroupThenUngrouped) {
    HelpCatalogue c;
    read_help_text("effects", bytes_of("# Effects\r\n## Bloom / Strength\r\n> glow\r\n## Strength\r\n> plain\r\n"), c);
    read_help_text("lighting", bytes_of("# Lighting\r\n## Key / Colour\r\n> key colour\r\n"), c);
    const struct {
        const char* key;
        std::u16string title, group;
        const char16_t* summary;  // null: nothing found
    } cases[] = {
        {"effects", u"Strength", u"Bloom", u"glow"},
        {"effects", u"Strength", u"BLOOM", u"glow"},
        {"effects", u"Strength", u"Fog", u"plain"},
        {"effects", u"Strength", u"", u"plain"},
        {"effects", u"Effects", u"", nullptr},
        {"lighting", u"Colour", u"Fill", nullptr},
        {"lighting", u"Colour", u"key", u"key colour"},
        {"Effects", u"Strength", u"", nullptr},
    };
    for (const auto& k : cases) {
        const HelpEntry* e = find_help_section(c, k.key, k.title, k.group);
        if (!k.summary) {
            EXPECT_EQ(e, nullptr) << k.key;
            continue;
        }
        ASSERT_NE(e, nullptr) << k.key;
        EXPECT_EQ(e->summary, k.summary);
    }
}

TEST(HelpCatalogue, IndexLinesNameTheirResources) {
    const std::string index = "whatever header\r\nprint_bed \r\n\r\nplaces\t\r\n_capture";
    const std::vector<std::string> names = resource_index_names(bytes_of(index));
    EXPECT_EQ(names, (std::vector<std::string>{"print_bed", "places", "_capture"}));
    EXPECT_TRUE(resource_index_names(bytes_of("help-index 1")).empty());
    EXPECT_EQ(indexed_resource_name("HELP_", "print_bed"), "HELP_PRINT_BED");
    EXPECT_EQ(indexed_resource_name("SCRIPT_", "on_the_floor2"), "SCRIPT_ON_THE_FLOOR2");
}

}  // namespace
