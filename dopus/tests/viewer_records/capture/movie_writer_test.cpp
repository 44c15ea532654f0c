#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "recording_test_support.h"
#include "tarnwick/image/codecs/apng_frames.h"
#include "tarnwick/image/codecs/gif_frames.h"
#include "tarnwick/viewer_records/capture/frame_scratch.h"
#include "tarnwick/viewer_records/capture/movie_writer.h"
#include "test_support.h"

namespace tarnwick::dopus {
namespace {

using namespace recording_test;

std::wstring text(const wchar_t* t) { return t ? std::wstring(t) : std::wstring(); }

const std::atomic<bool> go{false};

TEST(FrameScratch, StoresFramesByIndexAndLeavesNothing) {
    tw_test::TempDir dir;
    write_text(dir / "walk.tarnwick_frames.tmp", "someone else's");
    FrameScratch scratch;
    ASSERT_TRUE(scratch.open(dir / "walk", 3, 2));
    EXPECT_EQ(scratch.path(), dir / "walk_1.tarnwick_frames.tmp");
    const auto a = frame_of(3, 2, 1), b = frame_of(3, 2, 2);
    EXPECT_FALSE(scratch.append(std::span<const uint8_t>(a.data(), a.size() - 1)));
    EXPECT_EQ(scratch.count(), 0u);
    auto longer = b;
    longer.resize(b.size() + 5, 0xAA);
    ASSERT_TRUE(scratch.append(a));
    ASSERT_TRUE(scratch.append(longer));
    std::vector<uint8_t> back;
    ASSERT_TRUE(scratch.read(1, back));
    EXPECT_EQ(back, b);
    ASSERT_TRUE(scratch.read(0, back));
    EXPECT_EQ(back, a);
    EXPECT_FALSE(scratch.read(2, back));
    scratch.close();
    scratch.close();
    EXPECT_EQ(read_text(dir / "walk.tarnwick_frames.tmp"), "someone else's");
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"walk.tarnwick_frames.tmp"});
    EXPECT_FALSE(scratch.append(a));

    tw_test::LogCapture log;
    EXPECT_FALSE(scratch.open(dir / "no such folder" / "walk", 3, 2));
    EXPECT_TRUE(log.has("record: no scratch file could be created beside the output"));
    EXPECT_FALSE(scratch.open(dir / "walk", 0, 2));
    EXPECT_FALSE(scratch.open({}, 3, 2));
}

TEST(MovieWriter, RatesAndRefusedStarts) {
    EXPECT_EQ(MovieWriter(RecordFormat::apng, 4, 4, 0, 0).fps(), 1u);
    EXPECT_EQ(MovieWriter(RecordFormat::apng, 4, 4, 500, 0).fps(), 120u);
    tw_test::TempDir dir;
    auto log = std::make_shared<SinkLog>();
    for (RecordFormat kind : {RecordFormat::apng, RecordFormat::gif, RecordFormat::mp4}) {
        MovieWriter zero(kind, 0, 4, 10, 0, fake_sinks(log));
        EXPECT_FALSE(zero.start(dir / "m.x", dir / "m"));
        EXPECT_EQ(zero.error(), nullptr);
        MovieWriter unnamed(kind, 4, 4, 10, 0, fake_sinks(log));
        EXPECT_FALSE(unnamed.start({}, dir / "m"));
        EXPECT_EQ(unnamed.error(), nullptr);
        MovieWriter empty(kind, 4, 4, 10, 0, fake_sinks(log));
        ASSERT_TRUE(empty.start(dir / "m.x", dir / "m"));
        EXPECT_FALSE(empty.finish(go));
        EXPECT_EQ(empty.error(), nullptr);
    }
    MovieWriter odd(RecordFormat::mp4, 1281, 720, 30, 0, fake_sinks(log));
    EXPECT_FALSE(odd.start(dir / "odd.mp4", dir / "odd"));
    EXPECT_EQ(text(odd.error()), L"MP4 needs an even frame size");
    MovieWriter none(RecordFormat::png_sequence, 4, 4, 10, 0);
    EXPECT_FALSE(none.start(dir / "m.x", dir / "m"));
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{});
}

// Each kind makes its movie under the output's first free name, leaving
// every file it found alone and nothing of its own but the movie.
TEST(MovieWriter, MoviesTakeTheFirstFreeNameAndLeaveOnlyTheMovie) {
    const struct {
        RecordFormat kind;
        const char* name;
        const char* part;
    } cases[] = {{RecordFormat::apng, "spin.png", "spin.tarnwick-part.png"},
                 {RecordFormat::gif, "spin.gif", "spin.tarnwick-part.gif"},
                 {RecordFormat::mp4, "spin.mp4", "spin.tarnwick-part.mp4"}};
    for (const auto& c : cases) {
        tw_test::TempDir dir;
        write_text(dir / c.name, "mine");
        write_text(dir / c.part, "mine too");
        write_text(dir / "spin.tarnwick_frames.tmp", "and this");
        auto log = std::make_shared<SinkLog>();
        MovieWriter writer(c.kind, 16, 8, 12, 0, fake_sinks(log));
        ASSERT_TRUE(writer.start(dir / c.name, dir / "spin")) << c.name;
        for (uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(writer.add_frame(frame_of(16, 8, i))) << c.name;
        EXPECT_EQ(writer.frames_to_encode(), c.kind == RecordFormat::gif ? 5u : 0u);
        if (c.kind == RecordFormat::gif) {
            EXPECT_FALSE(writer.scratch().path().empty());
        }
        std::atomic<int32_t> progress{0};
        ASSERT_TRUE(writer.finish(go, &progress)) << c.name << " " << text(writer.error());
        EXPECT_EQ(progress.load(), c.kind == RecordFormat::gif ? 5 : 0);
        const std::string stem = std::string(c.name).substr(0, 4), ext = std::string(c.name).substr(4);
        EXPECT_EQ(writer.written_path(), dir / (stem + "_1" + ext)) << c.name;
        EXPECT_EQ(read_text(dir / c.name), "mine");
        EXPECT_EQ(read_text(dir / c.part), "mine too");
        EXPECT_EQ(read_text(dir / "spin.tarnwick_frames.tmp"), "and this");
        EXPECT_EQ(listing(dir.path()).size(), 4u) << c.name;
        const std::vector<uint8_t> bytes = tw_test::read_all(writer.written_path());
        uint32_t w = 0, h = 0;
        if (c.kind == RecordFormat::apng) {
            EXPECT_EQ(decode_apng_frames(bytes, w, h).size(), 5u);
        }
        if (c.kind == RecordFormat::gif) {
            EXPECT_EQ(decode_gif_frames(bytes, w, h).size(), 5u);
        }
        if (c.kind == RecordFormat::mp4) {
            EXPECT_EQ(read_text(writer.written_path()), "frames 5");
        }
    }
}

// A recording stopped at any point, or failing, leaves no movie, no part
// file and no scratch file; only the first error survives.
TEST(MovieWriter, StopsAndFailuresLeaveNothing) {
    enum class Stop { dropped, abandoned, cancelled, too_big, unwritable };
    const struct {
        const char* name;
        RecordFormat kind;
        Stop stop;
        const wchar_t* error;
    } cases[] = {
        {"apng dropped", RecordFormat::apng, Stop::dropped, nullptr},
        {"gif dropped", RecordFormat::gif, Stop::dropped, nullptr},
        {"mp4 dropped", RecordFormat::mp4, Stop::dropped, nullptr},
        {"gif abandoned", RecordFormat::gif, Stop::abandoned, nullptr},
        {"mp4 abandoned", RecordFormat::mp4, Stop::abandoned, nullptr},
        {"gif cancelled while finishing", RecordFormat::gif, Stop::cancelled, nullptr},
        {"mp4 cancelled while finishing", RecordFormat::mp4, Stop::cancelled, nullptr},
        {"apng past its memory", RecordFormat::apng, Stop::too_big, L"the movie could not be encoded"},
        {"apng into a missing folder", RecordFormat::apng, Stop::unwritable, L"the movie could not be written"},
        {"gif into a missing folder", RecordFormat::gif, Stop::unwritable, L"no room for the frames"},
    };
    for (const auto& c : cases) {
        tw_test::TempDir dir;
        const std::filesystem::path folder = c.stop == Stop::unwritable ? dir / "gone" : dir.path();
        auto log = std::make_shared<SinkLog>();
        {
            MovieWriter writer(c.kind, 64, 64, 24, 0, fake_sinks(log), c.stop == Stop::too_big ? 20000 : 0);
            const bool started = writer.start(folder / "take.mov", folder / "take");
            for (uint8_t i = 0; i < 8 && started; ++i) {
                std::vector<uint8_t> f = frame_of(64, 64, i);
                // Noise compresses badly: eight frames pass 20,000 bytes.
                for (size_t k = 0; k < f.size(); ++k)
                    f[k] = uint8_t(((uint32_t(k) + 1) * 2654435761u ^ (uint32_t(i) + 1) * 40503u) * 2246822519u >> 24);
                writer.add_frame(f);
            }
            if (c.stop == Stop::abandoned) writer.abandoned = true;
            if (c.stop == Stop::cancelled) {
                const std::atomic<bool> cancel{true};
                EXPECT_FALSE(writer.finish(cancel)) << c.name;
            }
            if (c.stop == Stop::too_big || c.stop == Stop::unwritable) {
                EXPECT_FALSE(writer.finish(go)) << c.name;
            }
            EXPECT_EQ(text(writer.error()), text(c.error)) << c.name;
        }
        EXPECT_EQ(listing(dir.path()), std::set<std::string>{}) << c.name;
    }
}

// A frame the scratch file refuses is not counted, and its error stays
// though later frames are stored.
TEST(MovieWriter, TheFirstErrorStays) {
    tw_test::TempDir dir;
    MovieWriter writer(RecordFormat::gif, 8, 8, 10, 0);
    ASSERT_TRUE(writer.start(dir / "g.gif", dir / "g"));
    ASSERT_TRUE(writer.add_frame(frame_of(8, 8, 1)));
    const auto f = frame_of(8, 8, 2);
    EXPECT_FALSE(writer.add_frame(std::span<const uint8_t>(f.data(), f.size() - 1)));
    EXPECT_EQ(text(writer.error()), L"a frame could not be stored");
    ASSERT_TRUE(writer.add_frame(f));
    EXPECT_EQ(writer.frames_to_encode(), 2u);
    ASSERT_TRUE(writer.finish(go));
    EXPECT_EQ(text(writer.error()), L"a frame could not be stored");
    uint32_t w = 0, h = 0;
    EXPECT_EQ(decode_gif_frames(tw_test::read_all(dir / "g.gif"), w, h).size(), 2u);

    MovieWriter apng(RecordFormat::apng, 8, 8, 10, 0);
    ASSERT_TRUE(apng.start(dir / "a.png", dir / "a"));
    EXPECT_FALSE(apng.add_frame(std::span<const uint8_t>(f.data(), 10)));
    EXPECT_FALSE(apng.add_frame(f));  // the encoder refuses every later frame
    EXPECT_EQ(text(apng.error()), L"the movie could not be encoded");
}

}  // namespace
}  // namespace tarnwick::dopus
