#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "recording_test_support.h"
#include "tarnwick/viewer_records/capture/movie_files.h"
#include "tarnwick/viewer_records/capture/mp4_writer.h"
#include "test_support.h"

namespace tarnwick::dopus {
namespace {

using namespace recording_test;

std::wstring text(const wchar_t* t) { return t ? std::wstring(t) : std::wstring(); }

TEST(Mp4Writer, StartRefusals) {
    tw_test::TempDir dir;
    const struct {
        uint32_t w, h, fps;
    } cases[] = {{1281, 720, 30}, {1280, 0, 30}, {0, 720, 30}, {1280, 721, 30}, {64, 64, 0}};
    for (const auto& c : cases) {
        auto log = std::make_shared<SinkLog>();
        Mp4Writer writer(fake_sinks(log));
        EXPECT_FALSE(writer.start(dir / "clip.mp4", c.w, c.h, c.fps));
        EXPECT_EQ(text(writer.error()), L"MP4 needs an even frame size") << c.w << "x" << c.h;
    }
    auto log = std::make_shared<SinkLog>();
    Mp4Writer writer(fake_sinks(log));
    ASSERT_TRUE(writer.start(dir / "clip.mp4", 64, 64, 30));
    EXPECT_EQ(writer.error(), nullptr);
    EXPECT_FALSE(writer.start(dir / "other.mp4", 64, 64, 30));
    EXPECT_EQ(text(writer.error()), L"a recording is already running");
    writer.abort();
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{});
}

// There is no H.264 encoder here (wine has none, and the native build no
// Media Foundation): the probe says so and MP4 is refused with its reason,
// leaving nothing on disc.
TEST(Mp4Writer, WithoutAnEncoderMp4IsRefused) {
    // The background probe answers, and waiting for it ends once it has.
    Mp4Writer::probe_async();
    EXPECT_TRUE(Mp4Writer::wait_for_probe(60000));
    EXPECT_NE(mp4_probe_state(), 0);
    EXPECT_TRUE(Mp4Writer::wait_for_probe(0));
    EXPECT_FALSE(mp4_encoder_available());
    EXPECT_EQ(mp4_probe_state(), 2);
    EXPECT_FALSE(mp4_available_now());
    EXPECT_EQ(text(mp4_unavailable_reason()), L"MP4 needs the Media Feature Pack.");
    tw_test::TempDir dir;
    Mp4Writer writer;
    EXPECT_FALSE(writer.start(dir / "clip.mp4", 64, 64, 30));
    EXPECT_EQ(text(writer.error()), L"MP4 needs the Media Feature Pack.");
    EXPECT_FALSE(writer.push(frame_of(64, 64, 1)));
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{});
}

TEST(Mp4Writer, PartNamesRatesAndSampleTimes) {
    const std::filesystem::path folder = std::filesystem::path("out");
    const struct {
        const char* output;
        uint32_t index;
        const char* part;
    } names[] = {{"clip.mp4", 0, "clip.tarnwick-part.mp4"},
                 {"clip", 0, "clip.tarnwick-part.mp4"},
                 {".mp4", 0, ".mp4.tarnwick-part.mp4"},
                 {"walk.take.mp4", 0, "walk.take.tarnwick-part.mp4"},
                 {"clip.mp4", 2, "clip_2.tarnwick-part.mp4"}};
    for (const auto& n : names)
        EXPECT_EQ(beside_name(folder / n.output, ".tarnwick-part.mp4", n.index), folder / n.part) << n.output;
    EXPECT_EQ(numbered_name(folder / "clip.mp4", 3), folder / "clip_3.mp4");
    EXPECT_TRUE(numbered_name(folder / "clip.mp4", 1000).empty());

    EXPECT_EQ(mp4_bitrate(64, 64, 1), 1000000u);
    EXPECT_EQ(mp4_bitrate(3840, 2160, 120), 40000000u);
    EXPECT_EQ(mp4_bitrate(1920, 1080, 30), 7464959u);
    EXPECT_EQ(mp4_sample_time(0, 30), 0);
    EXPECT_EQ(mp4_sample_time(1, 30), 333333);
    EXPECT_EQ(mp4_sample_duration(0, 30), 333333);
    EXPECT_EQ(mp4_sample_duration(1, 30), 333333);
    EXPECT_EQ(mp4_sample_time(2, 30), 666666);
    EXPECT_EQ(mp4_sample_duration(2, 30), 333334);
}

// Frames reach the sink in order; the finished part file is moved onto the
// output's first free name, and no file that was there is touched.
TEST(Mp4Writer, FinishedMoviesTakeAFreeNameAndTouchNothing) {
    tw_test::TempDir dir;
    write_text(dir / "clip.mp4", "mine");
    write_text(dir / "clip.tarnwick-part.mp4", "also mine");
    auto log = std::make_shared<SinkLog>();
    Mp4Writer writer(fake_sinks(log));
    ASSERT_TRUE(writer.start(dir / "clip.mp4", 8, 8, 30));
    EXPECT_EQ(writer.part_path(), dir / "clip_1.tarnwick-part.mp4");
    for (uint8_t i = 0; i < 7; ++i) ASSERT_TRUE(writer.push(frame_of(8, 8, i)));
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(writer.written_path(), dir / "clip_1.mp4");
    EXPECT_EQ(log->frames, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(log->finalized);
    EXPECT_TRUE(log->destroyed);
    EXPECT_EQ(read_text(dir / "clip_1.mp4"), "frames 7");
    EXPECT_EQ(read_text(dir / "clip.mp4"), "mine");
    EXPECT_EQ(read_text(dir / "clip.tarnwick-part.mp4"), "also mine");
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"clip.mp4", "clip.tarnwick-part.mp4", "clip_1.mp4"}));
}

// Every way a recording fails or is stopped leaves neither a movie nor a
// part file, and pushes after a failure are refused.
TEST(Mp4Writer, FailuresAndStopsLeaveNothing) {
    enum class End { finish, abort, destroy };
    const struct {
        const char* name;
        bool refuse_open, cannot_create, refuse_finalize;
        int refuse_frame;
        bool short_frame;
        End end;
        const wchar_t* error;
    } cases[] = {
        {"part file refused", true, true, false, -1, false, End::finish, L"that folder cannot be written"},
        {"stream refused", true, false, false, -1, false, End::finish, L"Media Foundation refused the stream"},
        {"frame refused", false, false, false, 2, false, End::finish, nullptr},
        {"short frame", false, false, false, -1, true, End::finish, nullptr},
        {"finalize refused", false, false, true, -1, false, End::finish, nullptr},
        {"aborted while recording", false, false, false, -1, false, End::abort, nullptr},
        {"dropped while recording", false, false, false, -1, false, End::destroy, nullptr},
    };
    for (const auto& c : cases) {
        tw_test::TempDir dir;
        auto log = std::make_shared<SinkLog>();
        log->refuse_open = c.refuse_open;
        log->cannot_create = c.cannot_create;
        log->refuse_finalize = c.refuse_finalize;
        log->refuse_frame = c.refuse_frame;
        {
            Mp4Writer writer(fake_sinks(log));
            ASSERT_TRUE(writer.start(dir / "walk.mp4", 8, 8, 24)) << c.name;
            const bool fails = c.refuse_open || c.refuse_frame >= 0 || c.short_frame;
            bool refused = false;
            // A failing worker refuses the pushes that follow (soon, not at
            // once: frames queued before the failure are taken).
            for (int i = 0; i < (fails ? 2000 : 6) && !refused; ++i) {
                std::vector<uint8_t> f = frame_of(8, 8, uint8_t(i));
                if (c.short_frame && i == 1) f.resize(f.size() - 1);
                refused = !writer.push(f);
                if (fails && i > 6) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(refused, fails) << c.name;
            if (c.end == End::finish) {
                EXPECT_FALSE(writer.finish()) << c.name;
                EXPECT_EQ(text(writer.error()), text(c.error)) << c.name;
                // The part file stays until the writer is aborted or dropped.
            } else if (c.end == End::abort) {
                writer.abort();
                EXPECT_EQ(listing(dir.path()), std::set<std::string>{}) << c.name;
            }
        }
        EXPECT_EQ(listing(dir.path()), std::set<std::string>{}) << c.name;
        EXPECT_FALSE(log->finalized && c.end != End::finish) << c.name;
    }
}

// At most three frames wait: a fourth push beyond the one being written
// blocks until the sink moves on, and an abort frees a blocked producer.
TEST(Mp4Writer, TheQueueHoldsThreeFrames) {
    tw_test::TempDir dir;
    auto log = std::make_shared<SinkLog>();
    log->hold_writes = true;
    Mp4Writer writer(fake_sinks(log));
    ASSERT_TRUE(writer.start(dir / "q.mp4", 4, 4, 10));
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        for (uint8_t i = 0; i < 6; ++i)
            if (writer.push(frame_of(4, 4, i))) pushed.fetch_add(1);
    });
    // One frame in the sink's hands, three queued: the producer stops at 4.
    for (int wait = 0; wait < 2000 && pushed.load() < 4; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pushed.load(), 4);
    log->release();
    producer.join();
    EXPECT_EQ(pushed.load(), 6);
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(log->frames.size(), 6u);

    auto held = std::make_shared<SinkLog>();
    held->hold_writes = true;
    Mp4Writer blocked(fake_sinks(held));
    ASSERT_TRUE(blocked.start(dir / "b.mp4", 4, 4, 10));
    std::thread stuck([&] {
        for (uint8_t i = 0; i < 8; ++i) blocked.push(frame_of(4, 4, i));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread aborter([&] { blocked.abort(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held->release();
    stuck.join();
    aborter.join();
    EXPECT_FALSE(std::filesystem::exists(dir / "b.tarnwick-part.mp4"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.mp4"));
}

}  // namespace
}  // namespace tarnwick::dopus
