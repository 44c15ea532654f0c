// JPEG decoding of a 4096 x 4096 photograph-like picture through the stb
// decoder (libjpeg-turbo inside): the full decode and a 256-pixel thumbnail
// (libjpeg's 1/8 scaled IDCT, then the box filter). stb_image's own JPEG
// decode of the same file, and libjpeg's, are timed beside it for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <stb_image.h>

#include "bench_support.h"
#include "tarnwick/image/codecs/codec_stb.h"

using namespace tarnwick;

namespace {

constexpr unsigned kSide = 4096;

// Smooth gradients with some noise, quality 90, 4:2:0: what a camera gives.
const std::vector<uint8_t>& picture_jpeg() {
    static const std::vector<uint8_t> jpeg = [] {
        std::vector<uint8_t> rgb = bench_support::photo_like_picture(kSide, false);
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = kSide;
        c.image_height = kSide;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = rgb.data() + size_t(c.next_scanline) * kSide * 3;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        std::vector<uint8_t> file(out, out + size);
        jpeg_destroy_compress(&c);
        std::free(out);
        return file;
    }();
    return jpeg;
}

void BM_JpegDecode4096(benchmark::State& state) {
    const auto& jpeg = picture_jpeg();
    auto decoder = make_stb_decoder();
    for (auto _ : state) {
        Result<Image> image = decoder->decode(jpeg);
        if (!image.ok()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 3);
}
BENCHMARK(BM_JpegDecode4096)->Unit(benchmark::kMillisecond);

void BM_JpegThumbnail4096(benchmark::State& state) {
    const auto& jpeg = picture_jpeg();
    auto decoder = make_stb_decoder();
    for (auto _ : state) {
        Result<Image> image = decoder->decode_scaled(jpeg, 256, 256, nullptr, nullptr);
        if (!image.ok() || image->width != 256) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_JpegThumbnail4096)->Unit(benchmark::kMillisecond);

// stb_image's 8-bit RGBA decode alone (no float conversion), as the
// decoder used it before.
void BM_JpegStbImage4096(benchmark::State& state) {
    const auto& jpeg = picture_jpeg();
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        stbi_uc* p = stbi_load_from_memory(jpeg.data(), int(jpeg.size()), &w, &h, &n, 4);
        if (!p) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
}
BENCHMARK(BM_JpegStbImage4096)->Unit(benchmark::kMillisecond);

// libjpeg-turbo's 8-bit RGBA decode alone, the same step as the one above.
void BM_JpegLibjpeg4096(benchmark::State& state) {
    const auto& jpeg = picture_jpeg();
    std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
    for (auto _ : state) {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = rgba.data() + size_t(d.output_scanline) * kSide * 4;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_JpegLibjpeg4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
