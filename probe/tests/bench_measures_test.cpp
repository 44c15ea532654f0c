// The benchmark modes' shared option parser and measures. (A full --bench
// --pane run renders 512 samples at 1200x900, minutes on a software device:
// it is run as the benchmark it is, not as a test.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_measures.h"

using namespace tarnwick::probe;

namespace {

int parse(std::vector<std::string> words, BenchOptions& o, std::string& error) {
    std::vector<std::string> all = {"probe", "--bench", "--drag"};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    return parse_bench_options(int(all.size()), argv.data(), o, error);
}

}  // namespace

TEST(BenchMeasures, OptionsAndMeasures) {
    struct Case {
        std::vector<std::string> words;
        int rc;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--frames"}, 2, "--frames needs a value"},
        {{"--split"}, 2, "--split needs a value"},
        {{"--foo"}, 2, "unknown option: --foo"},
        {{"--width", "abc", "--split", "3x", "--model", "a", "--model", "b", "--elev", "10", "--noise"}, 0, ""},
    };
    for (const Case& c : cases) {
        BenchOptions o;
        std::string error;
        EXPECT_EQ(parse(c.words, o, error), c.rc) << c.words[0];
        EXPECT_EQ(error, c.error);
        if (c.rc != 0) continue;
        EXPECT_EQ(o.width, 0u);
        EXPECT_EQ(o.split, 3);
        EXPECT_EQ(o.models, (std::vector<std::string>{"a", "b"}));
        EXPECT_TRUE(o.elev_given && o.noise);
    }

    std::vector<double> ten, hundred;
    for (int i = 0; i < 10; ++i) ten.push_back(i);
    for (int i = 0; i < 100; ++i) hundred.push_back(i);
    EXPECT_EQ(percentile_of_sorted(ten, 95), 9);
    EXPECT_EQ(percentile_of_sorted(hundred, 95), 95);
    EXPECT_EQ(percentile_of_sorted({}, 50), 0);

    const std::vector<uint8_t> grey(4 * 1000, 128);
    std::vector<uint8_t> other = grey;
    other[0] = 131;  // one colour byte of one pixel, 3 codes off
    EXPECT_EQ(rmse_bgr(grey, grey), 0);
    EXPECT_NEAR(rmse_bgr(grey, other), std::sqrt(9.0 / 3000.0), 1e-12);
    EXPECT_EQ(rmse_bgr(grey, std::vector<uint8_t>(8, 0)), 1e9);
    EXPECT_EQ(rmse_bgr({}, {}), 1e9);
    EXPECT_EQ(count_distinct_colours(grey), 1u);
    EXPECT_EQ(count_distinct_colours(other), 2u);
    EXPECT_EQ(count_distinct_colours({}), 0u);
}

TEST(BenchMeasures, EffectsGovernor) {
    struct Case {
        const char* what;
        std::vector<double> frames;  // frame times in ms
        double slow_ms;
        bool suspended_after;
        double rate_after;
    };
    const std::vector<Case> cases = {
        {"no frames yet", {}, 0, true, 0},
        // Three intervals are too few to judge.
        {"four fast frames", {20, 20, 20, 20}, 0, true, 0},
        {"fast frames go live", std::vector<double>(8, 20), 0, false, 50},
        // Every frame counts as 200 ms: 5 fps, never enough to resume.
        {"a slower machine", std::vector<double>(30, 5), 200, true, 5},
    };
    for (const Case& c : cases) {
        EffectsGovernor g;
        for (double ms : c.frames) g.step(ms, c.slow_ms);
        EXPECT_EQ(g.suspended, c.suspended_after) << c.what;
        EXPECT_NEAR(g.rate(), c.rate_after, 1e-9) << c.what;
    }

    // Live, then the rate falls below the floor: the switch waits until a
    // second of presented time has passed since going live.
    EffectsGovernor g;
    for (int i = 0; i < 6; ++i) g.step(20, 0);
    ASSERT_FALSE(g.suspended);
    const double live_at = g.switch_s;
    while (!g.suspended) g.step(150, 0);
    EXPECT_GE(g.clock_s - live_at, 1.0);
    EXPECT_LT(g.rate(), EffectsGovernor::floor_fps);

    // A frame slower than a second empties the ring: no decision on it or on
    // the next three.
    EffectsGovernor h;
    for (int i = 0; i < 6; ++i) h.step(20, 0);
    h.step(1500, 0);
    EXPECT_EQ(h.fill, 0u);
    for (int i = 0; i < 3; ++i) {
        h.step(200, 0);
        EXPECT_EQ(h.rate(), 0) << i;
    }
}
