// JPEG encoding of a 4096 x 4096 B,G,R,A picture at quality 90, 4:4:4 and
// 4:2:0, against libjpeg-turbo (the library cjpeg is built on) with the
// same quality, sampling, Annex K Huffman tables and B,G,R,A input.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "bench_support.h"
#include "tarnwick/image/codecs/jpeg_writer.h"

using namespace tarnwick;

namespace {

constexpr unsigned kSide = 4096;

// Built on the first call and kept, so both encoders read the same pixels; the callers fetch it
// before their loops, which keeps its making out of the time.
const std::vector<uint8_t>& picture() {
    static const std::vector<uint8_t> px = bench_support::photo_like_picture(kSide, true);
    return px;
}

void BM_EncodeJpeg4096(benchmark::State& state) {
    // Argument 0 is 4:4:4 and 1 is 4:2:0.
    const bool subsample = state.range(0) != 0;
    const auto& px = picture();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> f = encode_jpeg(px, kSide, kSide, 90, subsample);
        if (f.empty()) state.SkipWithError("encode failed");
        bytes = f.size();
        benchmark::DoNotOptimize(f);
    }
    state.counters["file_MB"] = double(bytes) / 1048576.0;
}
BENCHMARK(BM_EncodeJpeg4096)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LibjpegEncode4096(benchmark::State& state) {
    const bool subsample = state.range(0) != 0;
    const auto& px = picture();
    size_t bytes = 0;
    for (auto _ : state) {
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        // A null buffer with size 0 makes jpeg_mem_dest allocate and grow the memory itself; it
        // belongs to the caller, hence the free at the end of each pass.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = kSide;
        c.image_height = kSide;
        c.input_components = 4;
        c.in_color_space = JCS_EXT_BGRA;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        // Must follow jpeg_set_defaults, which sets the factors itself. Chroma stays at 1 x 1, so
        // luma at 2 x 2 gives 4:2:0 and luma at 1 x 1 gives 4:4:4.
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = subsample ? 2 : 1;
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            // libjpeg takes non-const rows but only reads them when compressing. One row is 4096 *
            // 4 = 16384 bytes.
            JSAMPROW row = const_cast<uint8_t*>(px.data()) + size_t(c.next_scanline) * kSide * 4;
            jpeg_write_scanlines(&c, &row, 1);
        }
        // Writes out what is still buffered and sets the final pointer and size, so both are read
        // only after this.
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        bytes = size;
        std::free(out);
    }
    state.counters["file_MB"] = double(bytes) / 1048576.0;
}
BENCHMARK(BM_LibjpegEncode4096)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
