/*
 * Exercises the small pictures made for library entries: environment, backdrop and floor swatches,
 * and gobo masks with their previews. Source files are built in memory as Radiance or TGA bytes
 * and passed through the default image decoders, so decoding, resizing and error texts are tested
 * together. The cropping, mask and seam functions are also called directly on hand-made pixels,
 * where each expected value can be worked out. The decoder registry is the one object the tests
 * share, and it is not changed once built.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarnwick/export/library_pictures.h"
#include "tarnwick/image/codecs/radiance_writer.h"

using namespace tarnwick;

namespace {

// Filled on first use and then kept for the whole run, so the decoders are registered once.
const ImageDecoderRegistry& registry() {
    static const ImageDecoderRegistry r = [] {
        ImageDecoderRegistry out;
        register_default_image_decoders(out);
        return out;
    }();
    return r;
}

// Calls colour(x, y) for each pixel, left to right and top to bottom, and encodes the result as a
// Radiance file. The image takes four floats per pixel, so an alpha of 1 is added.
template <class F>
std::vector<uint8_t> hdr_file(uint32_t w, uint32_t h, F colour) {
    Image image;
    image.width = w, image.height = h;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const std::array<float, 3> c = colour(x, y);
            image.pixels.insert(image.pixels.end(), {c[0], c[1], c[2], 1});
        }
    return encode_radiance_hdr(image);
}

// An uncompressed 32-bit TGA, rows from the top (B, G, R, A).
std::vector<uint8_t> tga_file(uint32_t w, uint32_t h, uint8_t grey, uint8_t alpha) {
    // The TGA header is 18 bytes: type 2 is uncompressed true colour, and width and height are
    // little-endian 16-bit values. The descriptor 0x28 combines 0x20 for rows from the top with 8
    // bits of alpha.
    std::vector<uint8_t> b(18, 0);
    b[2] = 2;
    b[12] = uint8_t(w), b[13] = uint8_t(w >> 8), b[14] = uint8_t(h), b[15] = uint8_t(h >> 8);
    b[16] = 32, b[17] = 0x28;
    for (uint32_t i = 0; i < w * h; ++i) b.insert(b.end(), {grey, grey, grey, alpha});
    return b;
}

// Borrows the bytes without copying them, so the vector has to live as long as the view is in use.
ByteView view(const std::vector<uint8_t>& b) { return ByteView(b.data(), b.size()); }

}  // namespace

TEST(Swatches, SizesAndRefusals) {
    const std::vector<uint8_t> env = hdr_file(1024, 512, [](uint32_t x, uint32_t) {
        return std::array<float, 3>{float(x) / 256, 0.5f, 0.25f};
    });
    Result<SwatchPixels> s = make_env_swatch(registry(), view(env), 256, 128);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->width, 256u);
    EXPECT_EQ(s->height, 128u);
    EXPECT_EQ(s->pixels.size(), 256u * 128 * 4);
    EXPECT_EQ(default_exposure_state().tonemap_op, 2);
    EXPECT_EQ(default_exposure_state().gamma, 2.2f);
    // A smaller picture stays smaller.
    const std::vector<uint8_t> small = hdr_file(100, 50, [](uint32_t, uint32_t) { return std::array<float, 3>{1, 1, 1}; });
    // 100 x 50 already fits inside 256 x 128 and is not enlarged.
    EXPECT_EQ(make_env_swatch(registry(), view(small), 256, 128)->width, 100u);
    EXPECT_EQ(std::string(make_env_swatch(registry(), view(env), 0, 128).error()),
              "make_env_swatch: target size must be non-zero");
    const std::vector<uint8_t> noise = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(std::string(make_env_swatch(registry(), view(noise), 16, 16).error()), "unrecognised image format");
    EXPECT_EQ(std::string(make_backdrop_swatch(registry(), view(noise)).error()), "unrecognised image format");

    Result<SwatchPixels> backdrop = make_backdrop_swatch(registry(), view(small));
    ASSERT_TRUE(backdrop.ok());
    // Unlike the environment swatch, a backdrop has one size, so the same 100 x 50 picture is
    // scaled up to 160 x 90.
    EXPECT_EQ(backdrop->width, 160u);
    EXPECT_EQ(backdrop->height, 90u);

    // A transparent picture gives opaque backdrops and floors; the
    // environment swatch keeps its alpha.
    const std::vector<uint8_t> clear = tga_file(64, 64, 200, 0);
    Result<SwatchPixels> e = make_env_swatch(registry(), view(clear), 256, 128);
    Result<SwatchPixels> b = make_backdrop_swatch(registry(), view(clear));
    Result<SwatchPixels> f = make_floor_swatch(registry(), view(clear));
    ASSERT_TRUE(e.ok() && b.ok() && f.ok());
    EXPECT_EQ(e->pixels[3], 0);
    // 64 x 64 comes through the floor swatch without a change of width.
    EXPECT_EQ(f->width, 64u);
    for (const SwatchPixels* p : {&*b, &*f})
        for (size_t i = 3; i < p->pixels.size(); i += 4) ASSERT_EQ(p->pixels[i], 255);
}

TEST(Swatches, CropToFrame) {
    // Every source pixel distinct: the bytes name their column and row.
    auto source = [](uint32_t w, uint32_t h) {
        std::vector<uint8_t> s;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) s.insert(s.end(), {uint8_t(x), uint8_t(y), 7, 255});
        return s;
    };
    // 100 x 50 to 160 x 90: the 88 x 50 region from column 6, row 0, each
    // output pixel from one source pixel.
    const std::vector<uint8_t> wide = crop_to_frame(source(100, 50), 100, 50, 160, 90);
    for (uint32_t i = 0; i < 90; ++i)
        for (uint32_t j = 0; j < 160; ++j) {
            const uint8_t* p = &wide[(size_t(i) * 160 + j) * 4];
            // The widest 16:9 region of a 50-row picture is 50 x 160 / 90 = 88 columns, truncated,
            // and (100 - 88) / 2 = 6 centres it. Output column 159 reads 6 + 88 x 159 / 160 = 93.
            ASSERT_EQ(p[0], 6 + 88 * j / 160) << i << " " << j;
            ASSERT_EQ(p[1], 50 * i / 90) << i << " " << j;
        }
    // A square loses equal bands at top and bottom: 90 x 90 keeps rows 20..69.
    const std::vector<uint8_t> square = crop_to_frame(source(90, 90), 90, 90, 160, 90);
    // Here the width is the limit: 90 x 90 / 160 = 50 rows, starting at (90 - 50) / 2 = 20. The
    // second byte of a pixel names its source row.
    EXPECT_EQ(square[1], 20);
    EXPECT_EQ(square[(size_t(89) * 160) * 4 + 1], 69);
    // A 2 x 2 box averages, truncating.
    const std::vector<uint8_t> half = crop_to_frame({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}, 2, 2, 1, 1);
    EXPECT_EQ(half[0], 0);
}

TEST(Gobos, MaskPreviewAndSeam) {
    // Sizes: accepted and refused pictures, preview sides.
    struct Size {
        uint32_t w, h;
        const char* error;  // empty when accepted
        uint32_t pw, ph;
    };
    // The longer preview side is held to 256 and the other follows in proportion, without
    // enlarging small pictures. 4096 x 8 would come to half a row, but a preview has at least one.
    // A width of 4096 is accepted and 4097 refused.
    const Size sizes[] = {{100, 50, "", 100, 50}, {1024, 512, "", 256, 128}, {4096, 8, "", 256, 1},
                          {4096, 1024, "", 256, 64}, {4097, 10, "too large to read as a gobo", 0, 0}};
    for (const Size& s : sizes) {
        const std::vector<uint8_t> file = hdr_file(s.w, s.h, [](uint32_t, uint32_t) { return std::array<float, 3>{0.5f, 0.5f, 0.5f}; });
        Result<GoboPicture> g = read_gobo_picture(registry(), view(file));
        // An empty error text marks a size that has to be accepted. A refused picture has no value
        // to inspect, so the loop moves on.
        if (*s.error) {
            ASSERT_FALSE(g.ok()) << s.w;
            EXPECT_EQ(std::string(g.error()), s.error);
            continue;
        }
        ASSERT_TRUE(g.ok()) << g.error();
        EXPECT_EQ(g->width, s.w);
        EXPECT_EQ(g->preview_width, s.pw) << s.w << "x" << s.h;
        EXPECT_EQ(g->preview_height, s.ph) << s.w << "x" << s.h;
        // 0.5 x 255 = 127.5, rounded up to 128.
        EXPECT_EQ(g->preview[0], 128);  // 0.5 linear, no transfer
        EXPECT_EQ(g->preview[3], 255);
        EXPECT_FLOAT_EQ(g->seam_ratio, 1) << "uniform";
    }
    // More than 64 MiB is refused before anything is read.
    static const uint8_t one = 0;
    // The view claims 64 MiB plus one byte over a single real byte, so the refusal has to come
    // from the size alone; reading the data would run past the object.
    EXPECT_EQ(std::string(read_gobo_picture(registry(), ByteView(&one, 67'108'865)).error()),
              "too large to read as a gobo");

    // Seam ratios.
    std::vector<float> ramp(100 * 10), halves(100 * 10);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 100; ++x) {
            ramp[y * 100 + x] = float(x) / 99;
            halves[y * 100 + x] = x < 50 ? 0.f : 1.f;
        }
    // Going from the last column back to the first is a step of 1, against 1/99 between neighbours
    // inside the ramp, hence 99.
    EXPECT_NEAR(seam_ratio(ramp, 100, 10), 99, 0.01);
    // The wrap step and the mean inner step are the same as the ramp's, yet 0 is expected because
    // nearly all inner steps are 0. A plain mean would give 99 here and fail.
    EXPECT_FLOAT_EQ(seam_ratio(halves, 100, 10), 0);
    EXPECT_FLOAT_EQ(seam_ratio(ramp, 2, 10), 0) << "too narrow to tell";

    // The mask re-encodes with the picture's transfer; negatives are 0.
    Image image;
    image.width = 3, image.height = 1;
    image.pixels = {0.25f, 0.25f, 0.25f, 1, -1, -1, -1, 1, 4, 4, 4, 1};
    for (const auto& [transfer, first] : {std::pair{0u, 0.25f}, std::pair{1u, 0.5325205f}, std::pair{2u, 0.5370987f}}) {
        // Transfer 0 leaves 0.25 as it is, 1 gives 0.25^(1/2.2) = 0.5325 and 2 applies the sRGB
        // curve, 1.055 x 0.25^(1/2.4) - 0.055 = 0.5371.
        image.transfer = transfer;
        const std::vector<float> m = gobo_mask(image);
        EXPECT_NEAR(m[0], first, 1e-4) << transfer;
        EXPECT_EQ(m[1], 0);
        // The mask has one value per pixel, held to the range 0 to 1, so 4 becomes 1 under each
        // transfer.
        EXPECT_FLOAT_EQ(m[2], 1);
    }
}
