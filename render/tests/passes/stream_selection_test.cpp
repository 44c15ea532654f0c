// One selection pass over a streamed capture's nodes: the level-of-detail
// scale against the splat budget, the pool fit, wanted and drawn levels,
// cross-fades, the draw list, and the camera's predicted eye.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "passes/splat/stream_select.h"

namespace {

using namespace tarnwick::render;

// A view looking down -z from `z`; every node is visible unless `slab` is
// set, then only those whose box meets |x| <= 1.
Stream_View view_at(float z, bool slab = false) {
    Stream_View v;
    v.view_projection[15] = 1.0f;
    if (slab) v.view_projection[0] = 1.0f;
    v.eye[2] = z;
    v.min_distance = 0.05f;
    v.pixel_scale = 500.0f;
    return v;
}

// Nodes of three levels (finest first) with unit boxes centred at (x, 0, z).
struct Capture {
    Stream_Pool pool;
    Stream_Selection sel;
    Capture(const std::vector<std::array<float, 2>>& centres, std::array<uint32_t, 3> counts, int64_t pages) {
        pool.levels = 3;
        for (size_t n = 0; n < centres.size(); ++n) {
            Stream_Node node;
            node.box = {{{centres[n][0] - 0.5f, -0.5f, centres[n][1] - 0.5f}},
                        {{centres[n][0] + 0.5f, 0.5f, centres[n][1] + 0.5f}}};
            for (int l = 0; l < 3; ++l) {
                node.parts[size_t(l)] = {int32_t(3 * n) + l, 0, counts[size_t(l)]};
                pool.files.push_back({{{int32_t(n), l}}});
            }
            pool.nodes.push_back(node);
            sel.coarse_blocks += stream_blocks_for(counts[2]);
        }
        stream_pool_configure(pool, pages);
        sel.bounds = {{{-1, -1, -600}}, {{1, 1, 0}}};
    }
    std::vector<int32_t> chosen() const {
        std::vector<int32_t> out;
        for (const Stream_Node& n : pool.nodes) out.push_back(n.chosen);
        return out;
    }
    void make_resident(size_t node, int level) {
        Level_Slot& s = pool.nodes[node].slots[size_t(level)];
        stream_pool_take(pool, s, stream_blocks_for(pool.nodes[node].parts[size_t(level)].count));
        s.state = Slot_State::Resident;
    }
};

TEST(StreamSelection, ScaleFollowsTheBudget) {
    struct Case {
        int64_t budget;
        std::vector<int32_t> chosen;
    };
    // Nodes 20, 60, 180 and 540 away; levels of 4000, 1000 and 200 splats.
    const Case cases[] = {
        {16000, {0, 0, 0, 0}},  // everything at its finest
        {10000, {0, 0, 1, 2}},  // the scale just below the third node
        {3000, {1, 2, 2, 2}},   // below the first node: 1600 splats
        {1000, {1, 2, 2, 2}},   // nothing fits: the smallest scale still
    };
    for (const Case& c : cases) {
        Capture cap({{0, -20}, {0, -60}, {0, -180}, {0, -540}}, {4000, 1000, 200}, 64);
        cap.pool.budget = c.budget;
        stream_select(cap.pool, cap.sel, view_at(0), 1000);
        EXPECT_EQ(cap.chosen(), c.chosen) << "budget " << c.budget;
        EXPECT_GT(cap.sel.lod_scale, 0.0f);
    }
}

TEST(StreamSelection, PoolFitCoarsensTheFarthestFirst) {
    // All within the close radius, so the scale cannot help; five pages
    // leave 320 - 4 - 128 = 188 blocks for levels finer than the coarsest.
    Capture cap({{0, -2}, {0, -4}, {0, -6}, {0, -8}}, {100 * 1024, 30 * 1024, 1024}, 5);
    stream_select(cap.pool, cap.sel, view_at(0), 1000);
    EXPECT_EQ(cap.chosen(), (std::vector<int32_t>{0, 1, 2, 2}));
}

TEST(StreamSelection, WantsTheCoarsestAndDrawsWhatIsResident) {
    Capture cap({{0, -20}, {0, -60}}, {4000, 1000, 1500}, 64);
    stream_select(cap.pool, cap.sel, view_at(0), 1000);
    EXPECT_TRUE(cap.sel.draw_blocks.empty()) << "nothing is resident yet";
    EXPECT_EQ(cap.pool.files[2].priority, FLT_MAX) << "node 0's coarsest file";
    EXPECT_EQ(cap.pool.files[5].priority, FLT_MAX);
    EXPECT_GT(cap.pool.files[0].priority, 0.0f) << "its chosen level's file";

    cap.make_resident(0, 2);
    stream_select(cap.pool, cap.sel, view_at(0), 1100);
    EXPECT_EQ(cap.pool.nodes[0].drawn, 2) << "the first resident level at or coarser than the chosen";
    EXPECT_EQ(cap.pool.nodes[1].drawn, -1);
    ASSERT_EQ(cap.sel.draw_blocks.size(), 2u);
    EXPECT_EQ(cap.sel.draw_blocks[0].splats, 1024u);
    EXPECT_EQ(cap.sel.draw_blocks[1].splats, 476u);
    EXPECT_EQ(cap.pool.files[2].priority, 0.0f) << "a resident coarsest level is not asked for again";
}

TEST(StreamSelection, CrossFadeBetweenLevels) {
    Capture cap({{0, -20}}, {2048, 1024, 100}, 64);
    cap.make_resident(0, 2);
    stream_select(cap.pool, cap.sel, view_at(0), 1000);
    ASSERT_EQ(cap.pool.nodes[0].chosen, 0);
    EXPECT_EQ(cap.pool.nodes[0].drawn, 2);
    EXPECT_TRUE(cap.sel.fades.empty());

    cap.make_resident(0, 0);
    const std::vector<uint32_t> fine = cap.pool.nodes[0].slots[0].blocks, coarse = cap.pool.nodes[0].slots[2].blocks;
    EXPECT_TRUE(stream_select(cap.pool, cap.sel, view_at(0), 1016)) << "a fade began";
    ASSERT_EQ(cap.sel.fades.size(), 3u);
    EXPECT_EQ(cap.sel.fades[0].block, fine[0]);
    EXPECT_EQ(cap.sel.fades[0].kind, 1u);
    EXPECT_EQ(cap.sel.fades[1].kind, 1u);
    EXPECT_EQ(cap.sel.fades[2].block, coarse[0]);
    EXPECT_EQ(cap.sel.fades[2].kind, 2u);
    EXPECT_EQ(cap.sel.draw_blocks.size(), 3u) << "both levels draw while fading";
    EXPECT_EQ(cap.pool.nodes[0].slots[2].wanted_seq, cap.pool.select_seq) << "the old level is kept";

    EXPECT_TRUE(stream_select(cap.pool, cap.sel, view_at(0), 1200));
    EXPECT_TRUE(cap.sel.fades.empty()) << "fades are listed once, when they begin";
    EXPECT_FALSE(stream_select(cap.pool, cap.sel, view_at(0), 1316)) << "300 ms later the fade is over";
    EXPECT_EQ(cap.sel.draw_blocks.size(), 2u);
}

TEST(StreamSelection, NodesOutOfViewDrawTheirCoarsestResidentLevel) {
    Capture cap({{0, -20}, {50, -20}}, {2048, 1024, 100}, 64);
    for (size_t n = 0; n < 2; ++n)
        for (int l : {0, 2}) cap.make_resident(n, l);
    stream_select(cap.pool, cap.sel, view_at(0, true), 1000);
    EXPECT_TRUE(cap.pool.nodes[0].visible);
    EXPECT_FALSE(cap.pool.nodes[1].visible);
    ASSERT_EQ(cap.sel.draw_blocks.size(), 3u) << "two blocks of node 0's finest, one of node 1's coarsest";
    EXPECT_EQ(cap.sel.draw_blocks[2].block, cap.pool.nodes[1].slots[2].blocks[0]);
}

TEST(StreamSelection, PredictedEyeAndGate) {
    Capture cap({{0, -20}, {0, -60}}, {4000, 1000, 200}, 64);
    struct Step {
        double ms;
        float z;
        float gate_z;  // the predicted eye of the selection that passed the gate
        const char* name;
    };
    const Step steps[] = {
        {1000, 0, 0, "first view: no velocity"},
        {1100, -5, -7, "50 a second: a lead of 8.6, cut to 2"},
        {1150, -5.2f, -7, "a small move: the gate keeps the levels"},
        {1800, -9, -9, "after 0.65 s the velocity is reset"},
    };
    for (const Step& s : steps) {
        stream_select(cap.pool, cap.sel, view_at(s.z), s.ms);
        EXPECT_NEAR(cap.sel.gate_eye[2], s.gate_z, 1e-4f) << s.name;
    }
}

}  // namespace
