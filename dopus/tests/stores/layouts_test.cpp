// Layouts kept per file in the user store and in the process's cache.
#include <gtest/gtest.h>

#include "profile.h"
#include "tarnwick/viewer/layouts.h"

using namespace tarnwick::dopus;

TEST(Layouts, SavedLayoutsAreFoundAgainAndTheCacheWinsForThisRun) {
    tw_test::Profile profile;
    RawGridLayout raw;
    raw.size_x = raw.size_y = raw.size_z = 64;
    raw.sample_type = 2;
    raw.byte_skip = 16;
    EXPECT_FALSE(save_raw_layout(L"", raw));
    EXPECT_TRUE(save_raw_layout(L"C:\\grids\\scan.raw", raw));
    OctreeNodeLayout node;
    node.payload_bytes = 8;
    node.colour_present = true;
    node.colour_offset = 4;
    EXPECT_TRUE(save_octree_node_layout(L"C:\\grids\\scan.raw", node));
    const std::string text = tw_test::Profile::get(profile.roaming() / "layouts.ini");
    EXPECT_NE(text.find("layout = 64 64 64 2 0 16"), std::string::npos) << text;
    EXPECT_NE(text.find("node = 8 1 0 4"), std::string::npos) << text;

    const std::optional<RawGridLayout> found = remembered_raw_layout(L"c:/GRIDS/scan.raw");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->byte_skip, 16u);
    ASSERT_TRUE(remembered_octree_node_layout(L"C:\\grids\\scan.raw"));
    EXPECT_FALSE(remembered_raw_layout(L"C:\\grids\\other.raw"));

    // Another process writes a later record for the file: this run keeps
    // the layout it was given.
    tw_test::Profile::put(profile.roaming() / "layouts.ini",
                          format_layout_texts({{"C:\\grids\\scan.raw", "9 9 9 0 0 0", "", 4102444800}}));
    EXPECT_EQ(remembered_raw_layout(L"C:\\grids\\scan.raw")->size_x, 64u);
    // A file this run never saw is read from the store.
    tw_test::Profile::put(profile.roaming() / "layouts.ini",
                          format_layout_texts({{"C:\\grids\\new.raw", "9 9 9 0 0 0", "", 1}}));
    EXPECT_EQ(remembered_raw_layout(L"C:\\grids\\new.raw")->size_x, 9u);

}

TEST(Layouts, KeptForThisRunWhenTheStoreRefusesWrites) {
    tw_test::Profile profile;
    profile.refuse_roaming();
    profile.refuse_fallback();
    RawGridLayout raw{7, 7, 7, 0, false, 0};
    EXPECT_FALSE(save_raw_layout(L"C:\\grids\\kept.raw", raw));
    const std::optional<RawGridLayout> found = remembered_raw_layout(L"C:\\grids\\kept.raw");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size_x, 7u);
}
