// The fades of a streamed capture's blocks on the render thread: a block
// that fades in goes from alpha 0 to 255 over 300 ms, one that fades out the
// other way and is opaque again at the next order unless it fades anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "passes/splat/stream_frame.h"

namespace {

using namespace tarnwick::render;

// A stream of eight blocks, all opaque and still.
struct Blocks {
    Splat_Stream st;
    Blocks() {
        st.block_alpha.assign(8, 255);
        st.block_fade.assign(8, 0);
        st.block_written.assign(8, 1);
        st.block_fade_start.assign(8, 0.0);
    }
    bool fading(int32_t b) const {
        return std::find(st.fading_blocks.begin(), st.fading_blocks.end(), b) != st.fading_blocks.end();
    }
};

Stream_Order order_of(double time_ms, std::vector<Fade_Entry> fades) {
    Stream_Order o;
    o.time_ms = time_ms;
    o.fades = std::move(fades);
    return o;
}

TEST(StreamFade, AlphaAlongAFadeInAndOut) {
    // Block 1 fades in and block 2 out, both from 1000 ms.
    const struct {
        double at_ms;
        int in_alpha, out_alpha;
        bool still_fading;
    } steps[] = {
        {1000.0, 0, 255, true},   {1075.0, 64, 191, true},  {1150.0, 128, 128, true},
        {1299.0, 254, 1, true},   {1300.0, 255, 0, false},  {1400.0, 255, 0, false},
    };
    Blocks b;
    stream_fades_start(b.st, order_of(1000.0, {{1, 1}, {2, 2}, {99, 1}}));
    EXPECT_EQ(b.st.block_alpha[1], 0) << "a block fading in starts unseen";
    EXPECT_EQ(b.st.block_alpha[2], 255);
    EXPECT_EQ(b.st.fading_blocks.size(), 2u) << "a block past the pool is ignored";
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at_ms);
        stream_fades_advance(b.st, s.at_ms);
        EXPECT_EQ(b.st.block_alpha[1], s.in_alpha);
        EXPECT_EQ(b.st.block_alpha[2], s.out_alpha);
        EXPECT_EQ(b.fading(1), s.still_fading);
        EXPECT_EQ(b.fading(2), s.still_fading);
    }
    EXPECT_EQ(b.st.block_fade[1], 0);
    EXPECT_EQ(b.st.faded_out, std::vector<int32_t>{2}) << "a faded-out block waits for the next order";
    // The next order makes it opaque again (it may be drawn at another
    // level later); one that fades it anew keeps it fading.
    Blocks again;
    stream_fades_start(again.st, order_of(1000.0, {{2, 2}}));
    stream_fades_advance(again.st, 1300.0);
    ASSERT_EQ(again.st.faded_out, std::vector<int32_t>{2});
    stream_fades_start(b.st, order_of(2000.0, {}));
    EXPECT_EQ(b.st.block_alpha[2], 255);
    EXPECT_TRUE(b.st.faded_out.empty());
    stream_fades_start(again.st, order_of(2000.0, {{2, 1}}));
    EXPECT_EQ(again.st.block_alpha[2], 0);
    EXPECT_TRUE(again.fading(2));
}

TEST(StreamFade, ChangedAlphaIsReportedAndARestartedFadeIsListedOnce) {
    Blocks b;
    stream_fades_start(b.st, order_of(0.0, {{3, 1}}));
    EXPECT_TRUE(stream_fades_advance(b.st, 150.0));
    EXPECT_FALSE(stream_fades_advance(b.st, 150.0)) << "no time passed, no alpha changed";
    // Fading out while still fading in: one entry, the new kind and start.
    stream_fades_start(b.st, order_of(200.0, {{3, 2}}));
    EXPECT_EQ(std::count(b.st.fading_blocks.begin(), b.st.fading_blocks.end(), 3), 1);
    stream_fades_advance(b.st, 350.0);
    EXPECT_EQ(b.st.block_alpha[3], 128);
    stream_fades_advance(b.st, 500.0);
    EXPECT_TRUE(b.st.fading_blocks.empty());
    EXPECT_EQ(b.st.block_alpha[3], 0);
}

}  // namespace
