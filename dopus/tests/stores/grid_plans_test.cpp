// Plans for volume files that state no layout: names, signatures, the
// remembered layouts and the layouts files' names state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile.h"
#include "tarnwick/viewer/grid_plans.h"
#include "tarnwick/viewer/layouts.h"

using namespace tarnwick::dopus;

// Planning needs both a path whose last extension is raw, in either case, and bytes that do not
// begin like another format. The cube has 16777216 bytes, which is 256 x 256 x 256 at one byte
// each, hence the suggested 256. The tiff bytes open with the little-endian TIFF signature and are
// turned down despite their name. A header is built at once only where the name states the layout:
// 32 x 16 x 8 samples of two bytes fill the 8192 bytes exactly.
TEST(GridPlans, RawGridCandidates) {
    tw_test::Profile profile;
    const std::vector<uint8_t> cube(16777216, 7);
    const std::vector<uint8_t> tiff = {0x49, 0x49, 0x2A, 0x00, 0, 0, 0, 0};
    const std::vector<uint8_t> named(32 * 16 * 8 * 2, 1);
    const struct {
        const wchar_t* path;
        const std::vector<uint8_t>* bytes;
        bool raw;
        bool header;
        uint32_t suggested_x;
    } cases[] = {
        {L"C:\\v\\scan.RAW", &cube, true, false, 256},
        {L"C:\\v\\a.b.raw", &cube, true, false, 256},
        {L"C:\\v\\scan.raw.gz", &cube, false, false, 0},
        {L"C:\\v\\scan", &cube, false, false, 0},
        {L"C:\\v\\camera.raw", &tiff, false, false, 0},
        {L"C:\\v\\ct_32x16x8_uint16.raw", &named, true, true, 32},
        {nullptr, &cube, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? std::string(c.path, c.path + wcslen(c.path)) : "null");
        const RawGridPlan plan = plan_raw_grid(c.path, *c.bytes);
        EXPECT_EQ(plan.is_raw, c.raw);
        EXPECT_EQ(!plan.nrrd_header.empty(), c.header);
        if (c.raw) { EXPECT_EQ(plan.suggestion.size_x, c.suggested_x); }
    }

    // A remembered layout wins over the name, and one that does not fit the
    // file leaves the header empty so the user is asked again.
    RawGridLayout wide{64, 64, 64, 0, false, 0};
    // 64^3 is 262144 samples, far fewer than the cube holds, so a layout need not use up the whole
    // file to be accepted.
    ASSERT_TRUE(save_raw_layout(L"C:\\v\\scan.raw", wide));
    RawGridPlan plan = plan_raw_grid(L"C:\\v\\scan.raw", cube);
    ASSERT_TRUE(plan.layout);
    EXPECT_EQ(plan.layout->size_x, 64u);
    EXPECT_FALSE(plan.nrrd_header.empty());
    wide.size_x = wide.size_y = wide.size_z = 512;
    // Saving succeeds although the layout cannot fit, because the save is given no file bytes to
    // check against. The plan makes that check.
    ASSERT_TRUE(save_raw_layout(L"C:\\v\\scan.raw", wide));
    plan = plan_raw_grid(L"C:\\v\\scan.raw", cube);
    EXPECT_TRUE(plan.nrrd_header.empty()) << "512^3 samples do not fit 16 MiB";
}

TEST(GridPlans, OctreesOfUnknownNodeTypes) {
    tw_test::Profile profile;
    auto tree = [](const std::string& type) {
        const std::string text = "# Octomap OcTree file\nid " + type + "\nsize 1\nres 0.1\ndata\n";
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.resize(bytes.size() + 9, 0);
        return bytes;
    };
    // A known type and bytes without an octree header both come back as not custom; only a
    // readable header with an unfamiliar id does.
    EXPECT_FALSE(plan_octree_nodes(L"C:\\v\\a.ot", tree("OcTree")).custom);
    EXPECT_FALSE(plan_octree_nodes(L"C:\\v\\a.ot", std::vector<uint8_t>(40, 'x')).custom);
    OctreeNodePlan plan = plan_octree_nodes(L"C:\\v\\odd.ot", tree("SemanticOcTree"));
    EXPECT_TRUE(plan.custom);
    EXPECT_EQ(plan.node_type, "SemanticOcTree");
    EXPECT_FALSE(plan.remembered);
    EXPECT_TRUE(plan.rewritten.empty());
}
