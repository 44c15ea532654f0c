// The streamed capture's threads without a GPU: the stream worker opens a
// capture written here, the decode workers read and decode its files into
// staging slots held in memory, and the test plays the frame (views, slots,
// the ready ring). A table of broken files gives each failure its text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gpu_test_support.h"
#include "passes/splat/stream_state.h"
#include "splats_sog_writer.h"
#include "test_support.h"

namespace {

using namespace tarnwick::render;
using splat_writer::Bytes;
using Files = std::vector<std::pair<std::string, std::string>>;

// Runs the stream worker and decode workers against a small archive built in memory. capture()
// turns a Folder into the archive's files, with a setting changed when a test wants a fault;
// Stream_Run writes them to disk, opens the result and starts the threads. Its until() then does
// the render thread's share: it hands over staging slots once the capture is open, publishes one
// view, and polls the ready ring. The tests judge the outcome by the words staged in the slots or
// by the line left in the log.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// 16 splats of one level in folder "0_0": 4 x 4 images whose texels count
// up, so that the staged words can be checked.
struct Folder {
    // Pasted into meta.json as it stands, so a test can give a float or a quoted string as well as
    // another number.
    std::string count = "16";
    std::string means = "[\"means_l.webp\", \"means_u.webp\"]";
    int width = 4, height = 4;
    bool lossy_sh0 = false;
    bool meta_json = true;
};

Files capture(const Folder& f) {
    const std::string book = splat_writer::book(0.01f);
    Files files;
    if (f.meta_json)
        files.push_back({"0_0/meta.json", "{\"version\": 2, \"count\": " + f.count +
                                              ", \"means\": {\"mins\": [-1, -1, -1], \"maxs\": [1, 1, 1], \"files\": " +
                                              f.means + "}, \"scales\": {\"codebook\": " + book +
                                              ", \"files\": [\"scales.webp\"]}, \"quats\": {\"files\": "
                                              "[\"quats.webp\"]}, \"sh0\": {\"codebook\": " + book +
                                              ", \"files\": [\"sh0.webp\"]}}"});
    else
        files.push_back({"0_0/meta.json", "{\"count\": "});
    const char* images[5] = {"means_l", "means_u", "scales", "quats", "sh0"};
    for (uint32_t i = 0; i < 5; ++i) {
        std::vector<uint32_t> texels(size_t(f.width * f.height));
        // The low half is the texel's index and the byte above it the image's: image 2, texel 5
        // holds 0xFC020005. A swapped image or a shifted row therefore shows in the staged words.
        for (size_t t = 0; t < texels.size(); ++t) texels[t] = 0xFC000000u | (i << 16) | uint32_t(t);
        std::string bytes = text(splat_writer::webp(f.width, f.height, texels));
        // A WebP file starts with a 12-byte RIFF header, then the first chunk's four-letter tag.
        // Writing the lossy tag there keeps the length and the pixel data, so only the tag can
        // cause the refusal.
        if (i == 4 && f.lossy_sh0) bytes.replace(12, 4, "VP8 ");
        files.push_back({std::string("0_0/") + images[i] + ".webp", bytes});
    }
    files.push_back({"lod-meta.json", "{\"lodLevels\": 1, \"filenames\": [\"0_0/meta.json\"], \"tree\": {\"bound\": "
                                      "{\"min\": [-1, -1, -1], \"max\": [1, 1, 1]}, \"lods\": {\"0\": {\"file\": 0, "
                                      "\"offset\": 0, \"count\": 16}}}}"});
    return files;
}

// Runs the threads on the capture until a file is ready or `until` says so.
struct Stream_Run {
    tw_test::TempDir dir;
    Stream_State s;
    std::vector<std::vector<uint32_t>> slots;
    Decoded_File* ready = nullptr;

    explicit Stream_Run(const Files& files) {
        const std::filesystem::path path = dir / "capture.zip";
        const std::vector<uint8_t> zip = tw_test::stored_zip(files);
        // The unnamed stream is closed at the end of this statement, so the whole archive is on
        // disk before it is opened.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
        s.path = path.string();
        uint32_t code = 0;
        EXPECT_TRUE(stream_file_open(s.path, s.file, code));
        s.pages = 8;
        stream_threads_start(s, 2);
    }
    ~Stream_Run() {
        // Stopped first, because the threads still use the file and the slots; only then can the
        // popped file be freed and the archive closed.
        stream_threads_stop(s);
        stream_decoded_free(ready);
        stream_file_close(s.file);
    }
    // Plays the frame until a file is ready or the log has `line`.
    void until(const std::function<bool()>& done) {
        // A stalled thread ends the wait after 20 seconds, so a test fails at its checks instead
        // of hanging.
        const auto start = std::chrono::steady_clock::now();
        bool slots_given = false, viewed = false;
        while (!done() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            if (!slots_given && s.status.load() == stream_open_ok) {
                slots.assign(4, std::vector<uint32_t>(size_t(s.slot_bytes / 4)));
                // The decode workers write through these pointers, so slots is sized once and must
                // not be resized while they run.
                for (auto& slot : slots) s.slot_memory.push_back(slot.data());
                for (int64_t i = 0; i < 4; ++i) s.free_slots.push(i);
                slots_given = true;
                stream_raise(s.worker_wake, 1, false);
            }
            if (!viewed && slots_given) {
                Stream_View v;
                v.view_projection[15] = 1.0f;
                v.eye[2] = 5.0f;
                v.min_distance = 0.05f;
                v.pixel_scale = 500.0f;
                s.views.publish(v);
                viewed = true;
                stream_raise(s.worker_wake, 1, false);
            }
            // ready owns what was popped and is freed once, in the destructor, so nothing more is
            // popped while it is set.
            if (!ready && s.ready.pop(ready)) break;
            if (s.status.load() == stream_failed) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

TEST(StreamDecode, StagesAFileAndItsBlockCopies) {
    Folder f;
    f.count = "16.0";  // a float count is the same count
    Stream_Run run(capture(f));
    run.until([&] { return run.ready != nullptr; });
    ASSERT_NE(run.ready, nullptr) << run.s.error;
    const Decoded_File& d = *run.ready;
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.texels, 16);
    EXPECT_EQ(d.words, 80);
    // Image i's texel t is (i << 16) | t, image after image.
    const uint32_t* words = run.slots[size_t(d.slot)].data();
    // Five images of 16 texels, hence 80 words; image 2, texel 5 is expected at word 2 x 16 + 5 =
    // 37.
    for (uint32_t i = 0; i < 5; ++i)
        for (uint32_t t = 0; t < 16; ++t) ASSERT_EQ(words[i * 16 + t], 0xFC000000u | (i << 16) | t) << i << " " << t;
    ASSERT_EQ(d.copies.size(), 1u);
    EXPECT_EQ(d.copies[0].first, 0u);
    EXPECT_EQ(d.copies[0].end, 16u);
    EXPECT_EQ(d.means_max[2], 1.0f);
    EXPECT_EQ(run.s.files_ready.load(), 1);
}

TEST(StreamDecode, BrokenFilesFailWithTheirTexts) {
    struct Case {
        const char* name;
        std::function<void(Folder&)> change;
        const char* text;
    };
    const Case cases[] = {
        {"a meta.json that does not parse", [](Folder& f) { f.meta_json = false; }, "a file's meta.json does not parse"},
        {"another count", [](Folder& f) { f.count = "15"; },
         "a file's meta.json disagrees with lod-meta.json on its count"},
        {"a count that is no number", [](Folder& f) { f.count = "\"16\""; },
         "a file's meta.json disagrees with lod-meta.json on its count"},
        {"one means file", [](Folder& f) { f.means = "[\"means_l.webp\"]"; },
         "a file's meta.json does not name all its images"},
        {"a named image not in the archive", [](Folder& f) { f.means = "[\"means_l.webp\", \"gone.webp\"]"; },
         "a file's part is missing from the archive"},
        {"images of another size", [](Folder& f) { f.width = 4, f.height = 2; },
         "an image of the capture is not the size its meta.json gives"},
        {"a lossy image", [](Folder& f) { f.lossy_sh0 = true; }, "webp: lossy images do not hold exact values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        c.change(f);
        // Two cases expect the same text about the count, so a line left by the first could
        // satisfy the second before its own file was read.
        tw_render_test::clear_log();
        const std::string line = std::string(": file 0: ") + c.text;
        Stream_Run run(capture(f));
        // Three failed reads, then the file is given up.
        run.until([&] { return run.s.archive.pool.files.size() == 1 && run.s.status.load() == stream_open_ok &&
                               tw_render_test::log_contains(line) && run.s.files_decoding.load() == 0 &&
                               run.s.loading.load() == 0; });
        // A broken file must not reach the ready ring. The wait also asks for files_decoding and
        // loading at zero, so that no retry is under way when this is read, and for
        // stream_open_ok, since one bad file does not fail the stream.
        EXPECT_EQ(run.ready, nullptr);
        EXPECT_TRUE(tw_render_test::log_contains(line)) << tw_render_test::log_text();
    }
}

}  // namespace
