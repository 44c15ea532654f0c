// The texture streamer: maps decoded again at the planned sides on a
// detached job, stale and cancelled results dropped, changed files skipped;
// and the planner's input rows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "log_capture.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/texture/texture_reread.h"
#include "tarnwick/viewer/texture_streamer.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// Runs the texture streamer on small made-up scenes and checks what comes back for each plan of
// steps. A job is started with a generation number, works while running() is true, and hands its
// copies over through take() with that same number. The scene passed in is not changed by the job.
// The last test starts no job and checks the rows and the byte count worked out from a scene.
std::vector<uint8_t> png(int side) {
    return encode_png(std::vector<uint8_t>(size_t(side) * side * 4, 100), side, side, png_alpha_opaque);
}

// Maps of 512 a side, loaded at 64 (their texels stand for that load).
Scene loaded(size_t count) {
    // Each map keeps its encoded 512 bytes beside its 64 texels, so a copy of side 128 or more can
    // only come from decoding the source again.
    Scene s;
    s.textures.resize(count);
    for (SceneTexture& t : s.textures) {
        t.source = SharedVec<uint8_t>(png(512));
        t.source_width = t.source_height = 512;
        t.decoded_width = t.decoded_height = 64;
        t.texels = SharedVec<uint8_t>(std::vector<uint8_t>(64 * 64 * 4, 1));
    }
    return s;
}

std::vector<StreamedTexture> wait_and_take(TextureStreamer& streamer, uint64_t generation) {
    // EXPECT is used because ASSERT cannot return from a function with a result; after a timeout
    // the take still runs and the caller's checks go on.
    EXPECT_TRUE(tw_test::eventually([&] { return !streamer.running(); }, 60));
    return streamer.take(generation);
}

}  // namespace

TEST(TextureStreamer, DecodesEachStepAtItsSide) {
    Scene scene = loaded(3);
    TextureStreamer streamer;
    // Atomic because the callback may run on the job's thread while the test reads the count.
    std::atomic<int> calls{0};
    // Map 0 is asked for twice and gives two separate copies, in step order. Index 7 lies past the
    // three textures, so four steps give three results.
    const std::vector<StreamStep> steps = {{0, 256}, {0, 128}, {7, 256}, {2, 512}};
    ASSERT_TRUE(streamer.start(scene, steps, 5, [&] { ++calls; }));
    EXPECT_FALSE(streamer.start(scene, steps, 5, [] {})) << "one job at a time";
    const std::vector<StreamedTexture> got = wait_and_take(streamer, 5);
    ASSERT_EQ(got.size(), 3u) << "the step past the texture list is skipped";
    const std::pair<uint64_t, uint32_t> want[] = {{0, 256}, {0, 128}, {2, 512}};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].texture, want[i].first);
        EXPECT_EQ(got[i].copy.decoded_width, want[i].second);
        EXPECT_EQ(got[i].copy.texels.size(), size_t(want[i].second) * want[i].second * 4);
        EXPECT_TRUE(got[i].copy.source.empty()) << "encoded bytes dropped once decoded";
    }
    // The callback may come a little after running() turns false, so the count is polled. It is
    // one for the job, not one for each step, and waiting for it also keeps the captured counter
    // alive until it has been used.
    EXPECT_TRUE(tw_test::eventually([&] { return calls.load() == 1; }));
    EXPECT_EQ(scene.textures[0].decoded_width, 64u) << "the scene keeps its texels until the window installs";
    EXPECT_FALSE(scene.textures[0].source.empty());
}

TEST(TextureStreamer, StaleGenerationsAndCancelsBringNothing) {
    Scene scene = loaded(2);
    TextureStreamer streamer;
    const std::vector<StreamStep> steps = {{0, 256}, {1, 256}};
    ASSERT_TRUE(streamer.start(scene, steps, 1, [] {}));
    // A take with the wrong number throws the finished copies away instead of keeping them for the
    // right one, as the next line shows.
    EXPECT_TRUE(wait_and_take(streamer, 2).empty()) << "another generation";
    EXPECT_TRUE(streamer.take(1).empty()) << "the results went with the job";

    std::atomic<int> calls{0};
    ASSERT_TRUE(streamer.start(scene, steps, 3, [&] { ++calls; }));
    // Cancelling right after the start must make running() false at once, so that a new job can
    // begin without waiting for the old one.
    streamer.cancel();
    EXPECT_FALSE(streamer.running());
    EXPECT_TRUE(streamer.take(3).empty());
    ASSERT_TRUE(streamer.start(scene, steps, 4, [] {})) << "a new job at once";
    EXPECT_EQ(wait_and_take(streamer, 4).size(), 2u);
    // Read only after the following job has finished, which gives a late callback of the cancelled
    // job time to show up.
    EXPECT_EQ(calls.load(), 0) << "no callback for the cancelled job";
    EXPECT_FALSE(streamer.start(scene, {}, 4, [] {})) << "an empty plan";
}

TEST(TextureStreamer, MapsReadAgainFromTheirFiles) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "kept.png", png(512));
    tw_test::write_all(dir / "changed.png", png(512));
    Scene scene = loaded(2);
    for (auto [i, name] : {std::pair{0, "kept.png"}, std::pair{1, "changed.png"}}) {
        SceneTexture& t = scene.textures[size_t(i)];
        // The stamp is taken before changed.png is rewritten below, so that map's recorded size
        // and time describe the old file.
        const FileStamp stamp = file_stamp(dir / name);
        // Without encoded bytes in memory the streamer has to go to the file.
        t.source.reset();
        t.path = stamp.path;
        t.declared_size = stamp.size;
        t.source_time = stamp.write_time;
    }
    tw_test::write_all(dir / "changed.png", png(256));
    // Draws off the warnings of earlier tests, so that the count at the end covers this job alone.
    tw_test::WarnLines::get().take();
    TextureStreamer streamer;
    const std::vector<StreamStep> steps = {{0, 256}, {1, 256}};
    ASSERT_TRUE(streamer.start(scene, steps, 1, [] {}));
    const std::vector<StreamedTexture> got = wait_and_take(streamer, 1);
    ASSERT_EQ(got.size(), 1u) << "the changed file is not read";
    EXPECT_EQ(got[0].texture, 0u);
    EXPECT_EQ(tw_test::WarnLines::get().matching("stream: map 1 could not be read again: '").size(), 1u);
}

TEST(TextureStreamer, CandidateRowsAndBytesInUse) {
    Scene scene = loaded(3);
    scene.textures[1].texels.reset();  // not decoded: not streamable
    scene.textures[1].source_width = 4096;
    scene.textures[1].source_height = 0;
    scene.textures[2].source.reset();  // no bytes and no file: cannot stream
    // Only two entries for three textures, here and in the view, so the third row has to cope with
    // a missing one.
    const uint32_t remembered[] = {300, 400};
    // Each pair is a wanted side and a weight. A side of 0 falls back to the remembered 300 but
    // its weight 9 still counts, while 1024 overrides the remembered 400.
    const std::pair<uint32_t, uint32_t> view[] = {{0, 9}, {1024, 8}};
    const std::vector<StreamCandidate> rows = stream_candidates(scene, remembered, view, 0, 5);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].loaded_side, 64u);
    EXPECT_TRUE(rows[0].streamable);
    EXPECT_EQ(rows[0].wanted_side, 300u) << "the view asks nothing: the remembered side";
    EXPECT_EQ(rows[0].weight, 9u);
    EXPECT_EQ(rows[1].wanted_side, 1024u);
    EXPECT_FALSE(rows[1].streamable);
    EXPECT_EQ(rows[2].weight, 5u) << "no pair from the view: the fill weight";
    EXPECT_FALSE(rows[2].streamable);
    EXPECT_EQ(stream_candidates(scene, remembered, {}, 2048, 5)[0].wanted_side, 2048u) << "forced";

    // Texture 1: an estimate of 2048 x 2048 (a zero side counts as 2048);
    // texture 2: its texels.
    EXPECT_EQ(texture_bytes_in_use(scene, rows), uint64_t(2048) * 2048 * 4 + 64 * 64 * 4);
}
