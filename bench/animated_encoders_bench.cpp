// The recordings' APNG and GIF encoders against ffmpeg's on the same 300
// frames of 512 x 512: ffmpeg's APNG encoder, and its GIF through
// palettegen and paletteuse (one palette for the movie, as ours). The frames
// are a turntable-like picture (a turning shaded wedge over a still
// gradient), or the raw B,G,R,A frames of TW_CAPTURE_FRAMES when set. The
// ffmpeg rows are skipped when ffmpeg is not installed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "tarnwick/image/codecs/apng_encoder.h"
#include "tarnwick/image/codecs/gif_encoder.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

// run_ffmpeg repeats this size as the text "512x512". The two must change together, or ffmpeg cuts
// the raw stream at the wrong frame boundaries.
constexpr uint32_t kSize = 512;
constexpr int kFrames = 300;
// 512 * 512 * 4 = 1,048,576 bytes, so a full list of 300 frames holds 300 MiB in memory.
constexpr size_t kFrameBytes = size_t(kSize) * kSize * 4;

// Built on the first call and kept until exit, so every encoder reads the same bytes.
const std::vector<std::vector<uint8_t>>& frames() {
    static const std::vector<std::vector<uint8_t>> list = [] {
        std::vector<std::vector<uint8_t>> out;
        if (const char* path = std::getenv("TW_CAPTURE_FRAMES")) {
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> f(kFrameBytes);
            // The count is tested before the read, so nothing is read past frame 300. A last chunk
            // shorter than a frame fails the read and is dropped.
            while (int(out.size()) < kFrames && in.read(reinterpret_cast<char*>(f.data()), std::streamsize(f.size())))
                out.push_back(f);
            // A shorter capture is used as it is, without padding. A file that can't be opened or
            // holds no whole frame falls through to the drawn picture.
            if (!out.empty()) return out;
        }
        for (int i = 0; i < kFrames; ++i) {
            std::vector<uint8_t> f(kFrameBytes);
            // The phase moves 1.2 degrees a frame. Frame 300 would equal frame 0, so the movie
            // loops without a jump.
            const double turn = 2 * 3.14159265358979323846 * i / kFrames;
            for (uint32_t y = 0; y < kSize; ++y)
                for (uint32_t x = 0; x < kSize; ++x) {
                    uint8_t* p = &f[(size_t(y) * kSize + x) * 4];
                    const double dx = x - kSize / 2.0, dy = y - kSize / 2.0;
                    const double r = std::sqrt(dx * dx + dy * dy);
                    const double shade = 0.5 + 0.5 * std::cos(std::atan2(dy, dx) * 3 - turn);
                    const bool body = r < 180;
                    // Outside the disc the colour depends on x and y alone, so those pixels are
                    // identical in all drawn frames.
                    p[0] = body ? uint8_t(40 + 150 * shade) : uint8_t(x / 4);
                    p[1] = body ? uint8_t(60 + 120 * shade) : uint8_t(y / 4);
                    // With r below 180 the last factor stays above 0.1, and the sum is at most 90
                    // + 160 = 250, which fits a byte.
                    p[2] = body ? uint8_t(90 + 160 * shade * (1 - r / 200)) : 70;
                    p[3] = 255;
                }
            out.push_back(std::move(f));
        }
        return out;
    }();
    return list;
}

void BM_ApngEncoder(benchmark::State& state) {
    for (auto _ : state) {
        ApngEncoder encoder(kSize, kSize, 0, 24, 0);
        for (const auto& f : frames()) encoder.add_frame(f);
        benchmark::DoNotOptimize(encoder.finish());
    }
}

void BM_GifEncoder(benchmark::State& state) {
    for (auto _ : state) {
        GifEncoder encoder(kSize, kSize, 24, 0);
        // Two passes: the palette is fitted once all frames have been sampled, and only then are
        // the frames encoded with it.
        for (const auto& f : frames()) encoder.sample(f);
        encoder.fit_palette();
        for (const auto& f : frames()) encoder.add_frame(f);
        benchmark::DoNotOptimize(encoder.finish());
    }
}

// The frames as one raw file for ffmpeg, written once.
const std::filesystem::path& raw_frames() {
    // Must stay above path, whose initializer writes into this directory.
    static tw_test::TempDir dir;
    static const std::filesystem::path path = [] {
        std::filesystem::path p = dir / "frames.bgra";
        std::ofstream out(p, std::ios::binary);
        for (const auto& f : frames()) out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
        return p;
    }();
    return path;
}

void run_ffmpeg(benchmark::State& state, const std::vector<std::string>& encode, const char* name) {
    // Called ahead of the loop so that writing the raw file is not timed.
    const std::filesystem::path input = raw_frames();
    const std::filesystem::path output = input.parent_path() / name;
    // Raw video has no header, so format, size and rate must come before -i. -y lets each
    // iteration overwrite the last output.
    std::vector<std::string> args = {"ffmpeg", "-v",  "error", "-y",  "-f",   "rawvideo",     "-pix_fmt", "bgra",
                                     "-s",     "512x512", "-r", "24", "-i", input.string()};
    args.insert(args.end(), encode.begin(), encode.end());
    args.push_back(output.string());
    if (tw_test::run_program({"ffmpeg", "-version"}) != 0) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    for (auto _ : state)
        if (tw_test::run_program(args) != 0) state.SkipWithError("ffmpeg failed");
}

// The format is forced because ffmpeg would take the .png name for still images.
void BM_FfmpegApng(benchmark::State& state) { run_ffmpeg(state, {"-plays", "0", "-f", "apng"}, "ffmpeg.png"); }

void BM_FfmpegGif(benchmark::State& state) {
    // The stream is split because palettegen consumes one copy to make the palette, while
    // paletteuse needs the frames again.
    run_ffmpeg(state, {"-filter_complex", "[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse"}, "ffmpeg.gif");
}

}  // namespace

BENCHMARK(BM_ApngEncoder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Wall time is what compares here, since ffmpeg's work runs in a child process outside this one's
// CPU time.
BENCHMARK(BM_FfmpegApng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GifEncoder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FfmpegGif)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
