#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <ImfInputFile.h>

#include "image/codecs/codec_exr_internal.h"
#include "image/codecs/codec_exr_zip.h"
#include "image/codecs/exr_test_util.h"
#include "tarnwick/image/codecs/decoders.h"

using namespace tarnwick;

namespace {

ByteView view(const std::vector<uint8_t>& b) { return ByteView(b.data(), b.size()); }

const ImageDecoder& exr_decoder() {
    static std::unique_ptr<ImageDecoder> d = make_exr_decoder();
    return *d;
}

// Puts the process-wide inflater back to libdeflate whatever a test did.
struct InflaterGuard {
    ~InflaterGuard() { exr::set_exr_zip_libdeflate(true); }
};

// Varied samples: smooth, noisy, negative, tiny, huge and infinite halves.
float sample(int c, int x, int y, int, int) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u;
    h ^= h >> 13;
    switch (h % 6) {
    case 0: return float(x + y) * 0.01f;
    case 1: return -float(h % 1000) / 7.0f;
    case 2: return float(h % 65504);
    case 3: return std::numeric_limits<float>::infinity();
    case 4: return 1e-6f * float(h % 100);
    default: return std::sin(float(x) * 0.1f + float(c));
    }
}

// R, G, B, A of every pixel as the library's own C++ reader decodes them.
std::vector<float> library_decode(const std::vector<uint8_t>& bytes, int w, int h) {
    exr::SpanIStream stream(view(bytes), 0);
    stream.size = bytes.size();
    Imf::InputFile file(stream, 0);
    const Imath::Box2i dw = file.header().dataWindow();
    std::vector<float> rgba(size_t(w) * h * 4, 0.0f);
    Imf::FrameBuffer fb;
    const char* names[] = {"R", "G", "B", "A"};
    char* base = reinterpret_cast<char*>(rgba.data()) - (ptrdiff_t(dw.min.x) + ptrdiff_t(dw.min.y) * w) * 16;
    for (int c = 0; c < 4; ++c) fb.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * 4, 16, size_t(w) * 16));
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    return rgba;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

// ZIP and ZIPS chunks go through the core pipeline with libdeflate; the
// pixels are the library's own, bit for bit, with either inflater, for odd
// sizes (a short last chunk), an offset data window, mixed sample types and
// four halves (stored A, B, G, R: the pipeline's own routine for that
// reversed layout puts each channel in the wrong lane).
TEST(ExrZip, PixelsMatchTheLibrary) {
    InflaterGuard guard;
    const std::vector<tw_exr::Channel> mixed = {{"A", Imf::FLOAT}, {"B"}, {"G"}, {"R", Imf::FLOAT}};
    const std::vector<tw_exr::Channel> halves = {{"A"}, {"B"}, {"G"}, {"R"}};
    for (const auto* channels : {&mixed, &halves})
    for (Imf::Compression compression : {Imf::ZIP_COMPRESSION, Imf::ZIPS_COMPRESSION}) {
        tw_exr::Spec s;
        s.width = 37;
        s.height = 41;
        s.min_x = -3;
        s.min_y = 5;
        s.compression = compression;
        const auto bytes = tw_exr::write(s, *channels, sample);
        const std::vector<float> reference = library_decode(bytes, s.width, s.height);
        for (bool libdeflate : {true, false}) {
            exr::set_exr_zip_libdeflate(libdeflate);
            Result<Image> full = exr_decoder().decode(view(bytes));
            ASSERT_TRUE(full.ok()) << full.error();
            EXPECT_TRUE(same_bits(full->pixels, reference)) << int(compression) << " " << libdeflate;
        }
        // The streamed thumbnail reads the same blocks: identical either way.
        exr::set_exr_zip_libdeflate(true);
        Result<Image> fast = exr_decoder().decode_scaled(view(bytes), 8, 8, nullptr, nullptr);
        exr::set_exr_zip_libdeflate(false);
        Result<Image> slow = exr_decoder().decode_scaled(view(bytes), 8, 8, nullptr, nullptr);
        ASSERT_TRUE(fast.ok()) << fast.error();
        ASSERT_TRUE(slow.ok()) << slow.error();
        EXPECT_EQ(fast->height, 8u);
        EXPECT_TRUE(same_bits(fast->pixels, slow->pixels));
    }
}

// A chunk whose deflate data is damaged is refused with a text, under the
// sanitizers, whichever inflater runs.
TEST(ExrZip, DamagedChunkIsRefused) {
    InflaterGuard guard;
    tw_exr::Spec s;
    s.width = 64;
    s.height = 32;
    auto bytes = tw_exr::write(s, {{"B"}, {"G"}, {"R"}}, sample);
    // The last chunk's data ends the file; its middle bytes are deflate.
    for (size_t i = bytes.size() - 200; i < bytes.size() - 100; ++i) bytes[i] ^= 0x5A;
    for (bool libdeflate : {true, false}) {
        exr::set_exr_zip_libdeflate(libdeflate);
        Result<Image> r = exr_decoder().decode(view(bytes));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(std::string(r.error()).rfind("exr", 0), 0u) << r.error();
        EXPECT_FALSE(exr_decoder().decode_scaled(view(bytes), 4, 4, nullptr, nullptr).ok());
    }
    EXPECT_FALSE(exr::exr_zip_core_applies(int(Imf::PIZ_COMPRESSION), 32, false, false));
    EXPECT_FALSE(exr::exr_zip_core_applies(int(Imf::ZIP_COMPRESSION), 16, true, false));
    EXPECT_FALSE(exr::exr_zip_core_applies(int(Imf::ZIP_COMPRESSION), 8, false, false));
}
