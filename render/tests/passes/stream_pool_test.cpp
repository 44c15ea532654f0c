// The stream block pool's bookkeeping: placement and its block copies,
// eviction of unwanted levels (retiring ones only after the frame took a
// newer draw order), and the pool's invariants after random sequences.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "passes/splat/stream_pool.h"

namespace {

using namespace tarnwick::render;

// `nodes` nodes of `levels` levels; node n's level l holds counts[l]
// splats, each level of each node in a file of its own (file = node *
// levels + l).
Stream_Pool pool_of(int nodes, int levels, std::vector<uint32_t> counts, int64_t pages) {
    Stream_Pool p;
    p.levels = levels;
    p.nodes.resize(size_t(nodes));
    for (int n = 0; n < nodes; ++n)
        for (int l = 0; l < levels; ++l) {
            p.nodes[size_t(n)].parts[size_t(l)] = {n * levels + l, 0, counts[size_t(l)]};
            p.files.push_back({{{n, l}}});
        }
    stream_pool_configure(p, pages);
    return p;
}

void want(Stream_Pool& p, int node, int level, float priority) {
    Level_Slot& s = p.nodes[size_t(node)].slots[size_t(level)];
    s.wanted_seq = p.select_seq;
    s.priority = priority;
    p.nodes[size_t(node)].chosen = level;
}

// Every block free or in exactly one slot; slots hold what their state says.
::testing::AssertionResult invariants(const Stream_Pool& p) {
    std::vector<int> owners(size_t(p.pool_blocks), 0);
    for (uint32_t b : p.free_blocks) {
        if (b >= p.pool_blocks) return ::testing::AssertionFailure() << "free block " << b << " out of the pool";
        ++owners[b];
    }
    for (size_t n = 0; n < p.nodes.size(); ++n)
        for (int l = 0; l < p.levels; ++l) {
            const Level_Slot& s = p.nodes[n].slots[size_t(l)];
            const uint32_t need = stream_blocks_for(p.nodes[n].parts[size_t(l)].count);
            if (s.state == Slot_State::Empty && !s.blocks.empty())
                return ::testing::AssertionFailure() << "an empty slot holds blocks";
            if (s.state != Slot_State::Empty && s.blocks.size() != need)
                return ::testing::AssertionFailure() << "node " << n << " level " << l << " holds "
                                                     << s.blocks.size() << " blocks, needs " << need;
            for (uint32_t b : s.blocks) ++owners[b];
        }
    for (size_t b = 0; b < owners.size(); ++b)
        if (owners[b] != 1) return ::testing::AssertionFailure() << "block " << b << " has " << owners[b] << " owners";
    return ::testing::AssertionSuccess();
}

TEST(StreamPool, ConfigureAndPlacementCopies) {
    Stream_Pool big = pool_of(1, 2, {1, 1}, 100000);
    EXPECT_EQ(big.pool_blocks, 65536 * 64);
    EXPECT_EQ(pool_of(1, 2, {1, 1}, 0).pool_blocks, 64);
    struct Case {
        uint32_t count;
        std::vector<Block_Copy> copies;
    };
    const Case cases[] = {
        {1, {{0, 0, 1}}},
        {1024, {{0, 0, 1024}}},
        {1025, {{0, 0, 1024}, {1, 1024, 1025}}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // One node, its only level is the coarsest.
        Stream_Pool p = pool_of(1, 1, {c.count}, 8);
        stream_pool_pack(p, 0);
        ASSERT_EQ(p.copies.size(), c.copies.size());
        for (size_t i = 0; i < c.copies.size(); ++i) {
            EXPECT_EQ(p.copies[i].block, c.copies[i].block);
            EXPECT_EQ(p.copies[i].first, c.copies[i].first);
            EXPECT_EQ(p.copies[i].end, c.copies[i].end);
        }
        EXPECT_EQ(p.nodes[0].slots[0].state, Slot_State::Resident);
        EXPECT_TRUE(invariants(p));
    }
}

TEST(StreamPool, CoarsestFirstAndUnwantedPartsLeftOut) {
    // Two levels in one file: the coarsest is placed first, the finer one
    // only when a selection wants it (the pool is too small for all).
    Stream_Pool p = pool_of(1, 2, {100 * 1024, 1024}, 5);
    p.files = {{{{0, 0}, {0, 1}}}};
    p.nodes[0].parts[0].file = p.nodes[0].parts[1].file = 0;
    p.nodes[0].parts[1].first = 100 * 1024;
    ASSERT_FALSE(p.everything_fits);
    stream_pool_pack(p, 0);
    ASSERT_EQ(p.copies.size(), 1u);
    EXPECT_EQ(p.copies[0].first, 100u * 1024);
    EXPECT_EQ(p.nodes[0].slots[0].state, Slot_State::Empty);
    p.select_seq = 1;
    want(p, 0, 0, 5.0f);
    stream_pool_pack(p, 0);
    EXPECT_EQ(p.copies.size(), 100u);
    EXPECT_EQ(p.nodes[0].slots[0].state, Slot_State::Resident);
    EXPECT_TRUE(invariants(p));
}

// A level the frame may still draw retires; its blocks come back only once
// the frame has taken a newer draw order.
TEST(StreamPool, RetiringSlotsWaitForTheFrame) {
    // Pool of 5 pages = 320 blocks; each fine level needs 40 blocks.
    Stream_Pool p = pool_of(3, 2, {40 * 1024, 1}, 5);
    p.select_seq = 1;
    for (int n = 0; n < 3; ++n) stream_pool_pack(p, uint32_t(n * 2 + 1));  // the coarsest levels
    want(p, 0, 0, 2.0f);
    stream_pool_pack(p, 0);
    ASSERT_EQ(p.nodes[0].slots[0].state, Slot_State::Resident);
    // The frame draws node 0's level in order 1.
    p.nodes[0].slots[0].drawn_seq = 1;
    p.drawn_seq = 1;
    p.select_seq = 2;
    want(p, 1, 0, 2.0f);
    stream_pool_pack(p, 2);
    ASSERT_EQ(p.nodes[1].slots[0].state, Slot_State::Resident);
    p.select_seq = 3;
    want(p, 2, 0, 2.0f);
    stream_pool_pack(p, 4);  // room for 61 blocks: no eviction
    // Now something bigger: node 0's level, drawn in order 1 which the frame
    // still holds, retires instead of being freed.
    p.select_seq = 4;
    p.nodes[1].slots[0].drawn_seq = 1;
    p.nodes[2].slots[0].drawn_seq = 1;
    stream_pool_release(p, p.nodes[1].slots[0]);
    want(p, 1, 0, 2.0f);
    Stream_Pool q = p;
    EXPECT_TRUE(invariants(q));
    // Fill the free space so that placing node 1 needs node 0's blocks.
    Level_Slot filler;
    const size_t keep = 10;
    stream_pool_take(q, filler, uint32_t(q.free_blocks.size() - keep));
    stream_pool_pack(q, 2);
    EXPECT_EQ(q.nodes[0].slots[0].state, Slot_State::Retiring);
    EXPECT_TRUE(q.reselect);
    EXPECT_EQ(q.nodes[1].slots[0].state, Slot_State::Empty);
    // The frame takes order 2: the retiring level is released and node 1
    // placed.
    q.drawn_seq = 2;
    q.reselect = false;
    stream_pool_pack(q, 2);
    EXPECT_EQ(q.nodes[0].slots[0].state, Slot_State::Empty);
    EXPECT_EQ(q.nodes[1].slots[0].state, Slot_State::Resident);
    stream_pool_release(q, filler);
    EXPECT_TRUE(invariants(q));
}

TEST(StreamPool, LoadAheadKeepsTheLastSpareBlocks) {
    Stream_Pool p = pool_of(1, 3, {20 * 1024, 1024, 1}, 5);
    stream_pool_pack(p, 2);
    p.select_seq = 1;
    want(p, 0, 1, 2.0f);  // chosen level 1
    stream_pool_pack(p, 1);
    // Level 0 is finer than the chosen one: load-ahead, with 256 blocks kept.
    Level_Slot& fine = p.nodes[0].slots[0];
    fine.wanted_seq = 1;
    fine.priority = 1.0f;
    Level_Slot filler;
    stream_pool_take(p, filler, uint32_t(p.free_blocks.size() - (256 + 19)));
    stream_pool_pack(p, 0);
    EXPECT_EQ(fine.state, Slot_State::Empty) << "one block short of the reserve";
    stream_pool_release(p, filler);
    stream_pool_pack(p, 0);
    EXPECT_EQ(fine.state, Slot_State::Resident);
    EXPECT_TRUE(invariants(p));
}

TEST(StreamPool, InvariantsAfterRandomPacksAndReleases) {
    std::mt19937 rng(9);
    for (int round = 0; round < 20; ++round) {
        Stream_Pool p = pool_of(12, 4, {9000, 3000, 1500, 300}, 5 + round % 4);
        const int64_t coarsest = p.levels - 1;
        for (int step = 0; step < 300; ++step) {
            p.select_seq += 1;
            if (rng() % 3 == 0) p.drawn_seq = p.select_seq - 1 - rng() % 2;
            const int node = int(rng() % 12), level = int(rng() % 4);
            if (rng() % 2) want(p, node, level, float(1 + rng() % 100));
            switch (rng() % 3) {
            case 0:
            case 1: stream_pool_pack(p, uint32_t(node * 4 + level)); break;
            default: {
                // The worker frees what no order lists any more.
                Level_Slot& s = p.nodes[size_t(node)].slots[size_t(level)];
                if (level != coarsest && s.state != Slot_State::Empty && s.drawn_seq < p.drawn_seq)
                    stream_pool_release(p, s);
            }
            }
            for (const Block_Copy& c : p.copies) ASSERT_LE(c.end - c.first, 1024u);
            ASSERT_TRUE(invariants(p)) << "round " << round << " step " << step;
        }
        // A coarsest level, once placed, is never evicted.
        for (Stream_Node& n : p.nodes)
            if (n.slots[size_t(coarsest)].state != Slot_State::Empty) {
                EXPECT_EQ(n.slots[size_t(coarsest)].state, Slot_State::Resident);
            }
    }
}

}  // namespace
