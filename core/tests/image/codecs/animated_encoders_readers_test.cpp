// The APNG and GIF encoders' files read by other programs: pngcheck (chunk
// order, sequence numbers, CRCs), ffprobe (codec, size, frame count and
// durations) and ImageMagick (frame count, frames differ). Each check skips
// when its program (or the shell that captures its output) is not there.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "tarnwick/image/codecs/apng_encoder.h"
#include "tarnwick/image/codecs/gif_encoder.h"
#include "test_support.h"

using namespace tarnwick;
using Bytes = std::vector<uint8_t>;

namespace {

// A turning wedge over a gradient, 24 frames of 96 x 64.
std::vector<Bytes> turntable(uint32_t w, uint32_t h, int frames) {
    std::vector<Bytes> out;
    for (int i = 0; i < frames; ++i) {
        Bytes f(size_t(w) * h * 4);
        // A full turn is divided by the frame count, so with 24 frames each step is 15 degrees and
        // the last stands at 345: no frame repeats the first, and neighbours differ, as the hash
        // comparison below needs.
        const double angle = 2 * 3.14159265358979323846 * i / frames;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = &f[(size_t(y) * w + x) * 4];
                const double dx = x - w / 2.0, dy = y - h / 2.0;
                const double a = std::atan2(dy, dx) - angle;
                // cos(a) > 0.8 keeps about 37 degrees either side of the pointing direction, and
                // 900 is a radius of 30 squared, which stays inside the 64-pixel height.
                const bool wedge = std::cos(a) > 0.8 && dx * dx + dy * dy < 900;
                // At 96 x 64 the gradient peaks at 95 x 2 = 190 and 63 x 3 = 189; widths above 128
                // or heights above 86 would wrap in the byte.
                p[0] = wedge ? 30 : uint8_t(x * 2);
                p[1] = wedge ? 200 : uint8_t(y * 3);
                p[2] = wedge ? 240 : 60;
                p[3] = 255;
            }
        out.push_back(std::move(f));
    }
    return out;
}

// The program's standard output and error, or nullopt-like false when the
// shell or the program is missing.
bool output_of(const std::vector<std::string>& command, const std::filesystem::path& out, std::string& text) {
    // With bash -c the first argument after the script becomes $0, here the output path, and the
    // command starts at $1. So "$@" is exactly the command, with its arguments passed on unsplit.
    std::vector<std::string> args = {"bash", "-c", "command -v \"$1\" >/dev/null || exit 127; \"$@\" > \"$0\" 2>&1",
                                     out.string()};
    args.insert(args.end(), command.begin(), command.end());
    const int status = tw_test::run_program(args);
    // Leaves text untouched, while a program that ran and failed still fills it. Callers tell the
    // two apart by whether text is empty.
    if (status == -1 || status == 127) return false;
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
    return status == 0;
}

int count_of(const std::string& text, const std::string& word) {
    int n = 0;
    // Resumes one character past each hit, so overlapping matches count too.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(AnimatedEncoderReaders, OtherProgramsReadTheFiles) {
    const uint32_t w = 96, h = 64;
    const auto frames = turntable(w, h, 24);
    tw_test::TempDir dir;
    ApngEncoder apng(w, h, 0, 24, 0);
    GifEncoder gif(w, h, 24, 0);
    for (const Bytes& f : frames) {
        ASSERT_TRUE(apng.add_frame(f));
        gif.sample(f);
    }
    // The GIF takes the frames twice: every one is sampled before the palette is fitted, and only
    // then are they added.
    gif.fit_palette();
    for (const Bytes& f : frames) ASSERT_TRUE(gif.add_frame(f));
    tw_test::write_all(dir / "turntable.png", apng.finish());
    tw_test::write_all(dir / "turntable.gif", gif.finish());
    int ran = 0;
    std::string text;

    if (output_of({"pngcheck", "-v", (dir / "turntable.png").string()}, dir / "pngcheck.txt", text)) {
        ++ran;
        EXPECT_NE(text.find("No errors detected"), std::string::npos) << text;
        EXPECT_EQ(count_of(text, "chunk acTL"), 1) << text;
        // Each of the 24 frames has its fcTL, but the first keeps its pixels in IDAT, which leaves
        // 23 fdAT.
        EXPECT_EQ(count_of(text, "chunk fcTL"), 24) << text;
        EXPECT_EQ(count_of(text, "chunk fdAT"), 23) << text;
    } else if (!text.empty()) {
        ADD_FAILURE() << "pngcheck: " << text;
    }

    for (const char* name : {"turntable.png", "turntable.gif"}) {
        // Without this, text from the previous round would turn a missing program into a failure.
        text.clear();
        if (!output_of({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height,nb_read_frames:frame=duration_time,pkt_duration_time",
                        "-of", "default=noprint_wrappers=1", (dir / name).string()},
                       dir / "ffprobe.txt", text)) {
            if (!text.empty()) ADD_FAILURE() << name << ": " << text;
            continue;
        }
        ++ran;
        const bool is_gif = std::string(name).ends_with(".gif");
        EXPECT_NE(text.find(is_gif ? "codec_name=gif" : "codec_name=apng"), std::string::npos) << text;
        EXPECT_NE(text.find("width=96"), std::string::npos) << text;
        EXPECT_NE(text.find("height=64"), std::string::npos) << text;
        EXPECT_NE(text.find("nb_read_frames=24"), std::string::npos) << text;
        // 24 fps: 1/24 s an APNG frame, 4 hundredths a GIF frame.
        EXPECT_GE(count_of(text, is_gif ? "=0.040000" : "=0.0416"), 23) << text;
    }

    for (const char* name : {"turntable.png", "turntable.gif"}) {
        text.clear();
        // The prefix selects the animated reader; as a plain PNG only the still image would be
        // read.
        const std::string input = std::string(name).ends_with(".png") ? "apng:" + (dir / name).string()
                                                                       : (dir / name).string();
        // Coalescing turns partial frames into full canvases, so each hash covers the whole
        // picture.
        if (!output_of({"convert-im6.q16", input, "-coalesce", "-format", "%s %#\\n", "info:"},
                       dir / "identify.txt", text)) {
            if (!text.empty()) ADD_FAILURE() << name << ": " << text;
            continue;
        }
        ++ran;
        std::istringstream lines(text);
        std::string line;
        std::vector<std::string> hashes;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            int scene = -1;
            std::string hash;
            // Program messages share the captured file; lines that don't start with a scene number
            // are passed over.
            if (fields >> scene >> hash) hashes.push_back(hash);
        }
        EXPECT_EQ(hashes.size(), 24u) << name << ": " << text;
        for (size_t i = 1; i < hashes.size(); ++i) EXPECT_NE(hashes[i], hashes[i - 1]) << name << " " << i;
    }
    // Only checks whose program exited with 0 are counted, at most five.
    if (ran == 0) GTEST_SKIP() << "none of pngcheck, ffprobe and convert-im6.q16 could be run";
}
