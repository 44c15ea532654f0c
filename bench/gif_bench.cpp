// The frame list of a 100-frame animated GIF (480 x 270): a full first
// frame, then frames that redraw a moving 160 x 90 patch with transparency
// and a mix of disposals, as screen recordings and stickers do. The still
// (first frame) decode is timed beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "image/codecs/gif_test_writer.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/gif_frames.h"

using namespace tarnwick;

namespace {

// Writes an animated GIF in memory, then times decoding its whole frame list and its first frame
// alone. animation() keeps the file in a static, so both benchmarks read the same bytes and the
// writing stays outside the timed loops.
constexpr uint16_t kW = 480, kH = 270;
constexpr int kFrames = 100;

const std::vector<uint8_t>& animation() {
    static const std::vector<uint8_t> file = [] {
        std::vector<uint32_t> palette;
        // From i = 85 on the product exceeds 24 bits, hence the mask. The odd multiplier keeps the
        // 256 colours distinct.
        for (uint32_t i = 0; i < 256; ++i) palette.push_back((i * 0x030507u) & 0xFFFFFFu);
        std::vector<gif_test::Image> images;
        uint32_t noise = 1;
        for (int f = 0; f < kFrames; ++f) {
            gif_test::Image im;
            if (f == 0) {
                im.width = kW, im.height = kH;
            } else {
                im.width = 160, im.height = 90;
                // The remainder keeps the patch on the canvas: left is at most 319, and 319 + 160
                // = 479. Frame 50 gives 350 % 320 = 30.
                im.left = uint16_t((f * 7) % (kW - 160));
                im.top = uint16_t((f * 3) % (kH - 90));
                // Disposal 2 clears the patch to the background after display; 1 leaves it in
                // place for the next frame to draw over.
                im.gce = true, im.delay = 4, im.disposal = uint8_t(f % 3 == 0 ? 2 : 1);
                im.transparent = true, im.transparent_index = 0;
            }
            im.interlaced = f % 10 == 5;
            for (uint32_t y = 0; y < im.height; ++y)
                for (uint32_t x = 0; x < im.width; ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    const bool hole = f > 0 && ((x / 8 + y / 8 + uint32_t(f)) % 5 == 0);
                    // Opaque pixels use indices 1 to 255, so the transparent index 0 occurs only
                    // in holes. The top two bits of the noise add 0 to 3.
                    im.indices.push_back(hole ? 0 : uint8_t(1 + ((x + y + uint32_t(f)) / 6 + (noise >> 30)) % 255));
                }
            images.push_back(std::move(im));
        }
        return gif_test::write_gif(kW, kH, palette, images);
    }();
    return file;
}

void BM_GifFrameList100(benchmark::State& state) {
    const auto& file = animation();
    for (auto _ : state) {
        uint32_t w = 0, h = 0;
        std::vector<ImageFrame> frames = decode_gif_frames(file, w, h);
        if (frames.size() != kFrames) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(frames);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_GifFrameList100)->Unit(benchmark::kMillisecond);

void BM_GifStill(benchmark::State& state) {
    const auto& file = animation();
    const auto decoder = make_gif_decoder();
    for (auto _ : state) {
        Result<Image> image = decoder->decode(file);
        if (!image.ok()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_GifStill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
