// The chunked pool loops: the partition rule, every element done exactly
// once, results equal to the serial loops (exactly, for integer work), and the
// motion-path fan-out.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "tarnwick/scene/pose.h"
#include "viewer_window/anim/motion_path.h"
#include "viewer_window/tasks/parallel_loops.h"

namespace tarnwick::dopus {
namespace {

// Sets the pool's thread count for the life of one named local. The destructor puts back 0 rather
// than the count that was set before, so an inner scope would end an outer one's setting too. It
// also runs when an ASSERT leaves the test early.
class ThreadsScope {
public:
    explicit ThreadsScope(int64_t t) { set_loop_threads(t); }
    ~ThreadsScope() { set_loop_threads(0); }
};

TEST(ParallelLoops, ChunkCounts) {
    struct Case {
        int64_t n, threads, for_each, reduce;
    };
    // With more than one thread, for_each is n capped at 512, while reduce is n / 2 with the same
    // cap and at least 1 for a non-empty range: 1000 gives 512 and 500, 5 gives 5 and 2.
    const Case cases[] = {
        {0, 16, 0, 0},     {1, 16, 1, 1},      {2, 16, 2, 1},    {3, 16, 3, 1},  // 3 keys: one serial chunk
        {1000, 16, 512, 500}, {100000, 16, 512, 512}, {1000, 1, 1, 1}, {5, 2, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << ", threads " << c.threads);
        EXPECT_EQ(for_each_chunks(c.n, c.threads), c.for_each);
        EXPECT_EQ(reduce_chunks(c.n, c.threads), c.reduce);
    }
}

TEST(ParallelLoops, EveryChunkRunsOnceAndCoversItsElements) {
    ThreadsScope threads(8);
    for (int64_t n : {1, 7, 256, 1001, 100003}) {
        for (int64_t chunks : {int64_t(1), int64_t(3), for_each_chunks(n, 8)}) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", chunks " << chunks);
            // More chunks than elements are cut to n: for n = 1 and 3 chunks only chunk 0 may run,
            // so chunk_runs has one slot.
            const int64_t c = std::min(chunks, n);
            // Atomic counters, because chunks may run on several threads at once; they start at
            // zero.
            std::vector<std::atomic<int>> touched(static_cast<size_t>(n));
            std::vector<std::atomic<int>> chunk_runs(static_cast<size_t>(c));
            run_chunks(n, chunks, [&](int64_t k, int64_t first, int64_t last) {
                chunk_runs[size_t(k)].fetch_add(1);
                // The first n % c chunks hold one element more.
                EXPECT_EQ(last - first, n / c + (k < n % c ? 1 : 0));
                // For n = 7 and 3 chunks the ranges are [0, 3), [3, 5) and [5, 7); last is
                // exclusive.
                for (int64_t i = first; i < last; ++i) touched[size_t(i)].fetch_add(1);
            });
            // The counts are final here only because run_chunks returns after its last chunk has
            // finished.
            for (auto& t : touched) ASSERT_EQ(t.load(), 1);
            for (auto& r : chunk_runs) ASSERT_EQ(r.load(), 1);
        }
    }
}

TEST(ParallelLoops, ResultsEqualTheSerialLoops) {
    std::mt19937_64 random(7);
    std::vector<uint64_t> data(50000);
    // Values below 1000 keep every sum under 50 million, far from overflow, and guarantee
    // duplicates for the sort.
    for (auto& v : data) v = random() % 1000;
    for (int64_t t : {1, 2, 16}) {
        SCOPED_TRACE(testing::Message() << "threads " << t);
        ThreadsScope threads(t);

        std::vector<uint64_t> doubled(data.size());
        parallel_transform(std::span(doubled), [&](size_t i) { return data[i] * 2; });
        for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(doubled[i], data[i] * 2);

        std::vector<uint64_t> copy = data;
        parallel_for_each(std::span(copy), [](uint64_t& v) { v += 1; });
        EXPECT_EQ(std::accumulate(copy.begin(), copy.end(), uint64_t(0)),
                  std::accumulate(data.begin(), data.end(), uint64_t(0)) + data.size());

        // The start value 5 has to enter the sum once, not once a chunk, or the total would change
        // with the thread count.
        const uint64_t sum = parallel_transform_reduce(
            data.size(), uint64_t(5), [](uint64_t a, uint64_t b) { return a + b; }, [&](size_t i) { return data[i]; });
        EXPECT_EQ(sum, std::accumulate(data.begin(), data.end(), uint64_t(5)));
        const uint64_t most = parallel_transform_reduce(
            data.size(), uint64_t(0), [](uint64_t a, uint64_t b) { return std::max(a, b); },
            [&](size_t i) { return data[i]; });
        EXPECT_EQ(most, *std::max_element(data.begin(), data.end()));

        std::vector<uint64_t> scanned = data, serial = data;
        parallel_inclusive_scan(std::span(scanned));
        std::partial_sum(serial.begin(), serial.end(), serial.begin());
        EXPECT_EQ(scanned, serial);

        // Each size sorts a fresh prefix of the unsorted data, and size 0 must come back empty.
        for (size_t n : {size_t(0), size_t(32), size_t(33), size_t(1000), data.size()}) {
            std::vector<uint64_t> sorted(data.begin(), data.begin() + ptrdiff_t(n)), expect = sorted;
            parallel_sort(std::span(sorted));
            std::sort(expect.begin(), expect.end());
            ASSERT_EQ(sorted, expect) << n;
        }
    }
}

TEST(ParallelLoops, SequenceValuesRescaleOnlyWithBothValuesPositive) {
    struct Case {
        float reference, grid;
        std::vector<float> expect;
    };
    const std::vector<float> values = {0.0f, 0.25f, 0.5f, 0.9f};
    // A value becomes v * grid / reference, at most 1: 0.25 * 1 / 2 = 0.125, and 0.9 * 2 / 1 = 1.8
    // is cut to 1. A zero or NaN on either side of the ratio is not positive, so the values stay
    // as they are.
    const Case cases[] = {
        {2.0f, 1.0f, {0.0f, 0.125f, 0.25f, 0.45f}},
        {1.0f, 2.0f, {0.0f, 0.5f, 1.0f, 1.0f}},  // clamped to 1
        {0.0f, 2.0f, values},
        {1.0f, 0.0f, values},
        {std::nanf(""), 1.0f, values},
    };
    for (const Case& c : cases) {
        std::vector<float> v = values;
        rescale_sequence_values(std::span(v), c.reference, c.grid);
        // Exact float comparison holds because the factors are 0.5 and 2, which change only the
        // exponent.
        EXPECT_EQ(v, c.expect) << c.reference << " " << c.grid;
    }
}

TEST(MotionPath, ThreadPlan) {
    struct Case {
        size_t n;
        int64_t hardware, threads, chunk;
    };
    // 63 samples stay on one thread and 64 are split; the chunk is the samples per thread, 100 / 4
    // = 25. A hardware count of 0 still plans one thread.
    const Case cases[] = {
        {0, 8, 1, 0}, {63, 8, 1, 63}, {64, 8, 8, 8}, {64, 16, 8, 8}, {100, 4, 4, 25}, {650, 0, 1, 650},
    };
    for (const Case& c : cases) {
        const PathPlan plan = plan_motion_path(c.n, c.hardware);
        EXPECT_EQ(plan.threads, c.threads) << c.n;
        EXPECT_EQ(plan.chunk, c.chunk) << c.n;
    }
}

// Two bones; the child's rest offset is (0, 1, 0); the root moves along x by
// one unit per frame.
Scene walking_model(uint32_t frames) {
    Scene s;
    s.bones.resize(2);
    s.bones[0].parent = -1;
    s.bones[1].parent = 0;
    s.bones[1].rest.translation = Vec3{0, 1, 0};
    AnimClip clip;
    clip.frame_count = frames;
    clip.bone_count = 2;
    std::vector<BonePose> poses;
    // Poses are laid out frame by frame, root before child, so bone b of frame f is at f * 2 + b:
    // the child in frame 3 is entry 7.
    for (uint32_t f = 0; f < frames; ++f) {
        BonePose root;
        root.translation = Vec3{float(f), 0, 0};
        BonePose child;
        // Relative to the root, and used in place of the rest offset: the tests expect a height of
        // 1, where adding both would give 2.
        child.translation = Vec3{0, 1, 0};
        poses.push_back(root);
        poses.push_back(child);
    }
    clip.poses = SharedVec<BonePose>(std::move(poses));
    s.clips.push_back(clip);
    return s;
}

TEST(MotionPath, SamplesTheBoneAtClampedFramesOnAnyThreadCount) {
    const Scene model = walking_model(10);
    std::vector<float> times;
    // 405 times from about -0.17 s to 13.3 s, enough samples to be split among threads.
    for (int i = -5; i < 400; ++i) times.push_back(float(i) / 30.0f);  // before the first, past the last frame
    std::vector<Vec3> reference;
    for (int64_t t : {1, 3, 8}) {
        ThreadsScope threads(t);
        const std::vector<Vec3> path = sample_motion_path(model, model.clips[0], times, 1);
        ASSERT_EQ(path.size(), times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            // The root's x equals its frame number, so the path's x reads back which frame was
            // sampled.
            const float frame = float(motion_path_frame(times[i], model.clips[0]));
            ASSERT_FLOAT_EQ(path[i].x, frame) << i;
            ASSERT_FLOAT_EQ(path[i].y, 1.0f) << i;
        }
        // The one-thread pass comes first and becomes the reference that the other thread counts
        // must match exactly.
        if (reference.empty()) reference = path;
        for (size_t i = 0; i < path.size(); ++i) ASSERT_EQ(path[i].x, reference[i].x);
    }
    EXPECT_EQ(motion_path_frame(-1.0f, model.clips[0]), 0u);
    EXPECT_EQ(motion_path_frame(100.0f, model.clips[0]), 9u);
    EXPECT_EQ(motion_path_frame(std::nanf(""), model.clips[0]), 0u);
    // A time between two frames lands where the pane's clock puts it:
    // halves away from zero (22.5 is frame 23, not the even 22).
    const Scene longer = walking_model(30);
    // At 30 frames a second 0.75 s is 22.5; the ten-frame clip would clamp it to 9.
    EXPECT_EQ(motion_path_frame(0.75f, longer.clips[0]), 23u);
    EXPECT_EQ(motion_path_frame(0.25f, longer.clips[0]), 8u);

    // A one-frame clip samples frame 0 for every time.
    const Scene still = walking_model(1);
    for (const Vec3& p : sample_motion_path(still, still.clips[0], times, 1)) ASSERT_FLOAT_EQ(p.x, 0.0f);

    // A bone outside the skeleton leaves every slot zero.
    for (const Vec3& p : sample_motion_path(model, model.clips[0], times, 5)) {
        // The model has bones 0 and 1 only. Height tells the cases apart, as the child would give
        // y = 1.
        ASSERT_EQ(p.x, 0.0f);
        ASSERT_EQ(p.y, 0.0f);
    }
}

}  // namespace
}  // namespace tarnwick::dopus
