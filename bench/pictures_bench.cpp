// Picture decoding and view rendering at sizes the viewer meets: full decode
// and 256-pixel thumbnails of a 4096 x 4096 half RGB EXR (ZIP, inflated by
// libdeflate or by the library's zlib step, and PIZ) and a 4096 x 4096
// Radiance file, and render_view of a 4096 x 4096 image into a 1920 x 1080
// view. The inputs are generated on first use.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "image/codecs/exr_test_util.h"
#include "tarnwick/base/log.h"
#include "tarnwick/image/codecs/exr.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/image_view.h"

using namespace tarnwick;

namespace {

// Times full decodes, 256-pixel thumbnails and render_view on synthetic square pictures. All of
// them take their values from wave: exr_file passes it to the EXR writer, radiance_file turns it
// into bytes and packs them by hand, and BM_RenderView scales it into a float image. Each input is
// built once, before a timed loop, and kept in a static, so the decode and thumbnail benchmarks of
// a format work on the same bytes. The EXR benchmarks also choose the inflate step before they
// decode.
constexpr int kSide = 4096;

// Stays within 0 to 1, and the channel shifts the phase so that the planes differ. The two unnamed
// parameters only complete the signature that the EXR writer calls; the other callers pass 0.
float wave(int c, int x, int y, int, int) {
    return 0.5f + 0.5f * std::sin(float(x) * 0.01f + float(c)) * std::cos(float(y) * 0.013f);
}

const std::vector<uint8_t>& exr_file(Imf::Compression compression) {
    // One slot for each compression, with an empty slot meaning not yet written. The array never
    // resizes, so the returned references stay valid.
    static std::vector<uint8_t> files[Imf::NUM_COMPRESSION_METHODS];
    std::vector<uint8_t>& f = files[compression];
    if (f.empty()) {
        tw_exr::Spec s;
        s.width = kSide;
        s.height = kSide;
        s.compression = compression;
        f = tw_exr::write(s, {{"B"}, {"G"}, {"R"}}, wave);
    }
    return f;
}

const std::vector<uint8_t>& radiance_file() {
    static std::vector<uint8_t> file = [] {
        // The blank line ends the header; the size line after it says rows run from top to bottom
        // and pixels from left to right.
        std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(kSide) +
                           " +X " + std::to_string(kSide) + "\n";
        std::vector<uint8_t> out(head.begin(), head.end());
        std::vector<uint8_t> plane(kSide);
        for (int y = 0; y < kSide; ++y) {
            // Marks a run-length coded scanline: two bytes of 2, then the width with its high byte
            // first, here 16 and 0 for 4096.
            out.insert(out.end(), {2, 2, uint8_t(kSide >> 8), uint8_t(kSide & 0xff)});
            // A coded scanline stores its red, green, blue and exponent bytes as four separate
            // planes, not pixel by pixel.
            for (int p = 0; p < 4; ++p) {
                // An exponent of 128 means a scale of 1, so a colour is about its byte / 256. The
                // colour bytes lie between 78 and 178: a wave of 0.5 gives 128 + 50 - 50 = 128.
                for (int x = 0; x < kSide; ++x)
                    plane[x] = p == 3 ? 128 : uint8_t(128 + 100 * wave(p, x, y, 0, 0) - 50);
                // Runs where bytes repeat, literals elsewhere.
                for (int x = 0; x < kSide;) {
                    // A run stops at 127 because its count is stored as 128 + run, which must fit
                    // a byte. The constant exponent plane becomes 32 runs of 127 and one of 32, 66
                    // bytes in all.
                    int run = 1;
                    while (x + run < kSide && run < 127 && plane[x + run] == plane[x]) ++run;
                    if (run > 2) {
                        out.push_back(uint8_t(128 + run));
                        out.push_back(plane[x]);
                        x += run;
                        continue;
                    }
                    // Takes up to 128 bytes without looking for runs among them; a repeat inside
                    // the block is stored as plain bytes and decodes the same. Count bytes up to
                    // 128 mean literals, higher ones runs.
                    int lit = std::min(128, kSide - x);
                    out.push_back(uint8_t(lit));
                    out.insert(out.end(), plane.begin() + x, plane.begin() + x + lit);
                    x += lit;
                }
            }
        }
        return out;
    }();
    return file;
}

// Called before the loops so that messages below a warning don't add to the timings.
void quiet() { set_log_threshold(log_warn); }

// Second argument: ZIP chunks inflated by libdeflate (1) or by the
// library's own zlib step (0); other compressions ignore it.
void BM_ExrDecode(benchmark::State& state) {
    quiet();
    exr::set_exr_zip_libdeflate(state.range(1) != 0);
    const auto& file = exr_file(Imf::Compression(state.range(0)));
    for (auto _ : state) {
        Result<Image> r = image_decoders().decode(ByteView(file.data(), file.size()));
        if (!r.ok()) state.SkipWithError(std::string(r.error()).c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ExrDecode)
    ->Args({Imf::ZIP_COMPRESSION, 1})
    ->Args({Imf::ZIP_COMPRESSION, 0})
    ->Args({Imf::PIZ_COMPRESSION, 1})
    ->Unit(benchmark::kMillisecond);

// Uses the same cached files as BM_ExrDecode, so the two timings compare directly; 4096 to 256 is
// a reduction by 16 on each side.
void BM_ExrThumbnail256(benchmark::State& state) {
    quiet();
    exr::set_exr_zip_libdeflate(state.range(1) != 0);
    const auto& file = exr_file(Imf::Compression(state.range(0)));
    for (auto _ : state) {
        Result<Image> r =
            image_decoders().decode_scaled(ByteView(file.data(), file.size()), 256, 256, nullptr, nullptr, DecodePurpose::background);
        if (!r.ok()) state.SkipWithError(std::string(r.error()).c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ExrThumbnail256)
    ->Args({Imf::ZIP_COMPRESSION, 1})
    ->Args({Imf::ZIP_COMPRESSION, 0})
    ->Args({Imf::PIZ_COMPRESSION, 1})
    ->Unit(benchmark::kMillisecond);

void BM_RadianceDecode(benchmark::State& state) {
    quiet();
    const auto& file = radiance_file();
    for (auto _ : state) {
        Result<Image> r = image_decoders().decode(ByteView(file.data(), file.size()));
        if (!r.ok()) state.SkipWithError(std::string(r.error()).c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RadianceDecode)->Unit(benchmark::kMillisecond);

void BM_RadianceThumbnail256(benchmark::State& state) {
    quiet();
    const auto& file = radiance_file();
    for (auto _ : state) {
        Result<Image> r =
            image_decoders().decode_scaled(ByteView(file.data(), file.size()), 256, 256, nullptr, nullptr, DecodePurpose::background);
        if (!r.ok()) state.SkipWithError(std::string(r.error()).c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RadianceThumbnail256)->Unit(benchmark::kMillisecond);

void BM_RenderView(benchmark::State& state) {
    // Static, because the function is entered again for each argument and the image takes 256 MiB.
    static Image image = [] {
        Image img;
        img.width = img.height = kSide;
        img.pixels.resize(size_t(kSide) * kSide * 4);
        // Colours reach 4, well above display white at 1, while alpha stays 1.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                for (int c = 0; c < 4; ++c)
                    img.pixels[(size_t(y) * kSide + x) * 4 + c] = c == 3 ? 1.0f : 4.0f * wave(c, x, y, 0, 0);
        return img;
    }();
    // The benchmark's argument goes into the second field, so the four registered runs differ in
    // that alone.
    ExposureState st{0.5f, int32_t(state.range(0)), 2.2f, 0};
    const View2D fitted = fit_view(image, 1920, 1080);
    for (auto _ : state) {
        // The view is fitted once, but each pass gets a new output buffer, so its allocation is
        // part of the time.
        std::vector<uint8_t> out = render_view(image, st, fitted, 1920, 1080, 0xff202020u);
        benchmark::DoNotOptimize(out);
    }
}
// Both ends are included: 0, 1, 2 and 3.
BENCHMARK(BM_RenderView)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
