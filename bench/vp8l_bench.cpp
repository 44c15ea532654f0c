// The codec library's lossless WebP decoder against libwebp on the same
// files, made by libwebp's lossless encoder from a 1024 × 1024 picture of
// smooth colour with noise and alpha, and from a 16-colour one.
#include <benchmark/benchmark.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <random>
#include <vector>

#include "bench_support.h"
#include "tarnwick/codecs/vp8l/vp8l.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Encodes two generated pictures with libwebp and times two decoders on the resulting bytes. The
// benchmark argument, 0 or 1, picks the picture in file and its name in label, so both decoders
// get identical input. A picture is encoded on first request, before the timing loop, and kept for
// later calls.
constexpr int side = 1024;

// An empty slot means that the picture has not been encoded yet. The generator is seeded anew for
// each picture, so the content does not depend on which is asked for first.
const Bytes& file(int kind) {
    static Bytes files[2];
    Bytes& f = files[kind];
    if (f.empty()) {
        std::mt19937 rng(9);
        Bytes rgba(size_t(side) * side * 4);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
                if (kind == 0) {
                    p[0] = uint8_t(x / 4 + rng() % 4);
                    p[1] = uint8_t(y / 4 + rng() % 3);
                    p[2] = uint8_t((x + y) / 8);
                    p[3] = uint8_t(255 - (x * y) % 7);
                } else {
                    // The mask keeps c between 0 and 15, and all channels follow from c alone,
                    // hence 16 colours; c = 15 gives 240, 15, 75.
                    const uint8_t c = uint8_t(((x / 13) ^ (y / 9)) & 15);
                    p[0] = uint8_t(c * 16), p[1] = uint8_t(255 - c * 16), p[2] = uint8_t(c * 5), p[3] = 255;
                }
            }
        uint8_t* out = nullptr;
        size_t n = WebPEncodeLosslessRGBA(rgba.data(), side, side, side * 4, &out);
        // libwebp allocates the output, so it is copied and then returned through WebPFree.
        f.assign(out, out + n);
        WebPFree(out);
    }
    return f;
}

void label(benchmark::State& state) {
    // The rate counts decoded RGBA bytes, 4,194,304 a pass, and not the size of the file.
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
    state.SetLabel(state.range(0) == 0 ? "smooth with noise" : "16 colours");
}

void BM_Lossless_Own(benchmark::State& state) {
    using namespace tarnwick::codecs;
    const Bytes& f = file(int(state.range(0)));
    std::span<const uint8_t> chunk;
    // These functions report success with an empty string. The chunk is looked up once before the
    // loop, so the search is not timed.
    if (!find_lossless_chunk(f, chunk).empty()) state.SkipWithError("no lossless chunk");
    for (auto _ : state) {
        ScratchArena scratch;
        LosslessImage image;
        if (!decode_lossless(chunk, heap_allocator(), scratch, lossless_max_pixels, image).empty())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.pixels);
        // The caller gives the pixels back to the allocator passed to the decoder, with their size
        // in bytes at four a pixel.
        heap_allocator().release(image.pixels, size_t(image.width * image.height) * 4);
    }
    label(state);
}

void BM_Lossless_Libwebp(benchmark::State& state) {
    bench_support::time_libwebp_decode(state, file(int(state.range(0))));
    label(state);
}

BENCHMARK(BM_Lossless_Own)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lossless_Libwebp)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
