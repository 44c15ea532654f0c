// The load progress: when the loading card is due, and what a tick does
// before a painter is set, with one, and once the owner has stopped it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "viewer_window/progress/load_progress.h"

using namespace tarnwick::dopus;

// The last two rows pin the arithmetic on unsigned clocks: 9'000 minus 10'000 would wrap to a huge
// elapsed time, and UINT64_MAX - 100 plus 250 would wrap to 149, so either shortcut would report
// the card due too early.
TEST(LoadProgress, TheLoadingCardIsDueOnlyAfter250Milliseconds) {
    struct Case {
        const char* name;
        bool marked;
        uint64_t start;
        uint64_t now;
        bool due;
    };
    const Case cases[] = {
        {"no load yet, early in the session", false, 0, 249, false},
        {"no load yet", false, 0, 250, true},
        {"a load that ends within 250 ms", true, 10'000, 10'249, false},
        {"exactly 250 ms", true, 10'000, 10'250, true},
        {"long after", true, 10'000, 900'000, true},
        {"a clock read before the start", true, 10'000, 9'000, false},
        {"a start near the top of the clock", true, UINT64_MAX - 100, UINT64_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadProgress progress;
        // Unmarked rows keep the default start, expected to be 0, so "no load yet" at 250 counts
        // from clock zero.
        if (c.marked) progress.mark_start(c.start);
        EXPECT_EQ(progress.started(), c.start);
        EXPECT_EQ(progress.due(c.now), c.due);
    }
}

namespace {

struct Seen {
    std::vector<uint8_t> flags;
    void* context = nullptr;
};

// The painter is a plain function pointer, so its state travels as void*; the cast back holds
// because set_painter is handed a Seen below.
void note(void* context, uint8_t final_flag) {
    Seen* seen = static_cast<Seen*>(context);
    seen->flags.push_back(final_flag);
    seen->context = context;
}

}  // namespace

TEST(LoadProgress, TicksReachThePainterWithItsContextUntilStopped) {
    LoadProgress progress;
    Seen seen;
    progress.tick(false);  // before set_painter: nothing to call
    progress.set_painter(&note, &seen);
    progress.tick(false);
    progress.tick(true);
    EXPECT_EQ(seen.flags, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(seen.context, &seen);

    EXPECT_FALSE(progress.stopped());
    progress.stop();
    EXPECT_TRUE(progress.stopped());
    // Even a final tick must not reach the painter after stop, so the count stays at 2.
    progress.tick(true);
    EXPECT_EQ(seen.flags.size(), 2u);
}
