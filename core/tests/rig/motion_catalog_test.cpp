/*
 * Checks the motion catalog parser on the built-in text and on small hand-written rows, and the
 * mapping between source names and MotionSource values. A row holds tab-separated title, file,
 * source, seconds, count and description; its source decides whether it is listed or only counted
 * as skipped.
 */
#include <gtest/gtest.h>

#include "tarnwick/rig/motion_catalog.h"

namespace {

using namespace tarnwick;

TEST(MotionCatalog, BuiltInText) {
    MotionCatalog catalog;
    ASSERT_TRUE(parse_motion_catalog(motion_catalog_text(), catalog));
    ASSERT_EQ(catalog.entries.size(), 8u);
    EXPECT_EQ(catalog.skipped, 0u);
    EXPECT_EQ(catalog.entries[0].title, "Walk, steady");
    // Spaces, brackets and the comma in the title above survive because only tabs separate fields.
    EXPECT_EQ(catalog.entries[0].file, "cmu/Walk Steady 01 [cmu16_15].bvh");
    EXPECT_EQ(catalog.entries[0].source, MotionSource::cmu);
    EXPECT_FLOAT_EQ(catalog.entries[0].seconds, 3.93f);
    EXPECT_EQ(catalog.entries[0].count, 31u);
    EXPECT_EQ(catalog.entries[7].source, MotionSource::fenmarrow_ual2);
    EXPECT_EQ(catalog.entries[7].count, 65u);
    EXPECT_EQ(catalog.entries[7].description, "the bundled character, carrying 43 clips of its own");
    EXPECT_EQ(motion_catalog_text().back(), '\n');
}

TEST(MotionCatalog, Rows) {
    struct Case {
        const char* text;
        size_t listed;
        uint32_t skipped;
        float seconds;  // of the first listed row
        uint32_t count;
    } cases[] = {
        {"A\ta.bvh\tmixamo\t1\t2\tx\n", 0, 1, 0, 0},
        {"A\ta.bvh\tCMU\t1\t2\tx\n", 0, 1, 0, 0},  // names match exactly
        {"# a comment\n \t \r\nA\ta.bvh\tcmu\t2.5s\t7\n", 1, 0, 2.5f, 7},
        {"A\ta.bvh\n", 0, 1, 0, 0},  // no source: unknown, skipped
        {"A\ta.bvh\tcmu\tabout 3\t99999999999\n", 1, 0, 0, 0},
        {"A\ta.bvh\tcmu\t1\t12x\tno final line feed", 1, 0, 1, 12},
        {"A\t\tcmu\n", 0, 0, 0, 0},  // no file: dropped silently, not skipped
        {"  Jog \t cmu/jog.bvh \t fenmarrow-ual2 \t 1.36 \t 31 \t range \r\n", 1, 0, 1.36f, 31},
        {"", 0, 0, 0, 0},
    };
    // Numbers are read leniently: "2.5s" gives 2.5 and "12x" gives 12, while "about 3" and a count
    // too large for 32 bits give 0 and the row stays listed. Comments and blank lines count as
    // neither listed nor skipped.
    for (const Case& c : cases) {
        MotionCatalog catalog;
        // Filled beforehand to show that old entries go away even when the parse lists nothing and
        // returns false.
        catalog.entries.resize(3);  // replaced whole
        EXPECT_EQ(parse_motion_catalog(c.text, catalog), c.listed > 0) << c.text;
        ASSERT_EQ(catalog.entries.size(), c.listed) << c.text;
        EXPECT_EQ(catalog.skipped, c.skipped) << c.text;
        if (c.listed == 0) continue;
        EXPECT_FLOAT_EQ(catalog.entries[0].seconds, c.seconds) << c.text;
        EXPECT_EQ(catalog.entries[0].count, c.count) << c.text;
    }
    MotionCatalog trimmed;
    // The row ends after its source, so the later fields are optional.
    ASSERT_TRUE(parse_motion_catalog("  Jog \t cmu/jog.bvh \t cmu\n", trimmed));
    EXPECT_EQ(trimmed.entries[0].title, "Jog");
    EXPECT_EQ(trimmed.entries[0].file, "cmu/jog.bvh");
}

TEST(MotionCatalog, SourceNames) {
    struct Case {
        const char* name;
        MotionSource source;
        bool listable;
    } cases[] = {
        {"cmu", MotionSource::cmu, true},
        {"fenmarrow-ual2", MotionSource::fenmarrow_ual2, true},
        {"mixamo", MotionSource::mixamo, false},
        {"lafan1", MotionSource::lafan1, false},
        {"100style", MotionSource::style100, false},
        {"bandai-namco", MotionSource::bandai_namco, false},
        {"amass", MotionSource::amass, false},
        {"rokoko", MotionSource::rokoko, false},
        {"unknown", MotionSource::unknown, false},
        {"Rokoko", MotionSource::unknown, false},
    };
    // Only the first two sources may be listed. Matching is case-sensitive, so "Rokoko" gives
    // unknown.
    for (const Case& c : cases) {
        EXPECT_EQ(motion_source_from_name(c.name), c.source) << c.name;
        EXPECT_EQ(motion_source_listable(c.source), c.listable) << c.name;
    }
    EXPECT_EQ(motion_source_name(MotionSource::bandai_namco), "bandai-namco");
    // A value outside the enumerators still gets a name instead of reading past a table.
    EXPECT_EQ(motion_source_name(MotionSource(200)), "unknown");
}

}  // namespace
