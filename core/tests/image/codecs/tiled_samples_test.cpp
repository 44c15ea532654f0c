// tiled's example maps drawn by our decoder against tmxrasterizer's drawings
// of them (tools/make-tiled-samples.sh), at the same size. The agreement of
// each map was measured once and is held here: tile layers should agree to
// the level; object outlines and turned hexagonal tiles are drawn in our own
// style, which the PSNR of those maps reflects.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "run_program.h"
#include "samples.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/tile_map_source.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/unorm8.h"
#include "test_support.h"

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

struct Agreement {
    double psnr = 0;            // over R, G, B (times alpha) and A, in dB
    double close = 0;           // share of pixels whose channels all lie within 4 levels
};

// 8-bit straight RGBA of a picture, theirs laid over `under` (0xRRGGBB,
// or nothing when negative): tmxrasterizer leaves the map's background
// colour out.
std::vector<std::array<int, 4>> bytes_of(const Image& image, int64_t under) {
    std::vector<std::array<int, 4>> out(size_t(image.width) * image.height);
    const uint32_t transfer = image.transfer == 0 ? 1 : image.transfer;
    for (size_t i = 0; i < out.size(); ++i) {
        for (int c = 0; c < 4; ++c) out[i][c] = float_to_unorm8(image.pixels[i * 4 + c], false, c < 3 ? transfer : 0);
        if (under < 0) continue;
        const int a = out[i][3];
        for (int c = 0; c < 3; ++c) {
            const int u = int((under >> (16 - 8 * c)) & 255);
            out[i][c] = (out[i][c] * a + u * (255 - a) + 127) / 255;
        }
        out[i][3] = 255;
    }
    return out;
}

// The first and last rows and the first column holding a pixel that is not
// transparent.
struct Drawn {
    int64_t top = 0, bottom = 0, left = 0;
};
Drawn drawn_extent(const std::vector<std::array<int, 4>>& px, uint32_t width) {
    Drawn d{-1, 0, int64_t(width)};
    for (size_t i = 0; i < px.size(); ++i) {
        if (px[i][3] == 0) continue;
        if (d.top < 0) d.top = int64_t(i / width);
        d.bottom = int64_t(i / width);
        d.left = std::min(d.left, int64_t(i % width));
    }
    if (d.top < 0) d = Drawn{};
    return d;
}

Agreement compare_at(const std::vector<std::array<int, 4>>& a, uint32_t aw, uint32_t ah,
                     const std::vector<std::array<int, 4>>& b, uint32_t bw, uint32_t bh, int64_t dx, int64_t dy) {
    // Pixel (x, y) of ours against (x - dx, y - dy) of theirs.
    const int64_t x0 = std::max<int64_t>(0, dx), y0 = std::max<int64_t>(0, dy);
    const int64_t x1 = std::min<int64_t>(aw, int64_t(bw) + dx), y1 = std::min<int64_t>(ah, int64_t(bh) + dy);
    double squares = 0;
    size_t close = 0;
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x) {
            const auto& p = a[size_t(y) * aw + size_t(x)];
            const auto& q = b[size_t(y - dy) * bw + size_t(x - dx)];
            int worst = std::abs(p[3] - q[3]);
            squares += double(p[3] - q[3]) * (p[3] - q[3]);
            for (int c = 0; c < 3; ++c) {
                const int d = (p[c] * p[3] - q[c] * q[3]) / 255;
                worst = std::max(worst, std::abs(d));
                squares += double(d) * d;
            }
            if (worst <= 4) ++close;
        }
    Agreement out;
    const double n = double(std::max<int64_t>(1, (x1 - x0) * (y1 - y0)));
    const double mse = squares / (n * 4);
    out.psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    out.close = double(close) / n;
    return out;
}

// Over the part both pictures cover, aligned at their first drawn column
// and at either their first or their last drawn row, whichever agrees
// better (an infinite map's margins differ, and tmxrasterizer cuts what
// lies above the map's top); colour weighted by alpha so that the colour
// under a transparent pixel does not count.
Agreement compare(const Image& ours, const Image& theirs, int64_t under) {
    const auto a = bytes_of(ours, -1), b = bytes_of(theirs, under);
    const Drawn da = drawn_extent(a, ours.width), db = drawn_extent(b, theirs.width);
    const int64_t dx = da.left - db.left;
    const Agreement top = compare_at(a, ours.width, ours.height, b, theirs.width, theirs.height, dx, da.top - db.top);
    const Agreement bottom =
        compare_at(a, ours.width, ours.height, b, theirs.width, theirs.height, dx, da.bottom - db.bottom);
    return top.psnr >= bottom.psnr ? top : bottom;
}

}  // namespace

TEST(TiledSamples, DrawnLikeTmxrasterizer) {
    const fs::path dir = tw_test::sample_folder("samples-tiled", "make-tiled-samples.sh");
    if (dir.empty()) GTEST_SKIP() << "tiled's maps and tmxrasterizer not at hand (apt-get install tiled)";
    const auto decoder = make_tiled_decoder();
    struct Case {
        const char* map;
        double min_psnr, min_close;
        bool infinite = false;     // chunk margins: the sizes differ
        int64_t background = -1;   // the map's colour, 0xRRGGBB
    } cases[] = {
        // Tile layers alone: the same to the level, or within rounding.
        {"desert.tmx", 99, 1},
        {"perspective_walls.tmx", 99, 1},
        {"hexagonal-mini.tmx", 99, 1},
        {"sewers.tmx", 75, 0.999},
        {"isometric_grass_and_water.tmx", 60, 0.999},
        {"isometric_staggered_grass_and_water.tmx", 58, 0.999, true},
        // Turned hexagonal tiles, sampled without smoothing by both.
        {"test_hexagonal_tile_60x60x30.tmx", 44, 0.999},
        // Object outlines in each drawer's own style.
        {"rpg/island.tmx", 37, 0.995},
        {"orthogonal-outside.tmx", 31, 0.98},
        {"sticker-knight/map/sandbox.tmx", 42, 0.998, false, 0x27b99a},
    };
    for (const Case& c : cases) {
        const fs::path map = dir / "examples" / c.map;
        const fs::path reference = dir / "reference" / (map.stem().string() + ".png");
        const std::vector<uint8_t> theirs_file = tw_test::read_sample(reference);
        if (theirs_file.empty()) {
            ADD_FAILURE() << c.map << ": tmxrasterizer made no drawing";
            continue;
        }
        const Result<Image> theirs = image_decoders().decode(theirs_file);
        ASSERT_TRUE(theirs.ok()) << theirs.error();
        Result<Image> ours = Result<Image>::failure("not decoded");
        {
            const TileMapSourceScope source(map.parent_path().string());
            ours = decoder->decode(tw_test::read_sample(map));
        }
        ASSERT_TRUE(ours.ok()) << c.map << ": " << ours.error();
        if (const char* dump = std::getenv("TW_TILED_DUMP")) {
            // Our drawing beside theirs, to look at a disagreement.
            std::vector<uint8_t> rgba(size_t(ours->width) * ours->height * 4);
            for (size_t i = 0; i < rgba.size(); ++i)
                rgba[i] = float_to_unorm8(ours->pixels[i], false, i % 4 < 3 ? 1 : 0);
            tw_test::write_all(fs::path(dump) / (map.stem().string() + ".png"),
                               encode_png_channels(rgba, ours->width, ours->height, 4));
        }
        if (!c.infinite) {
            EXPECT_EQ(ours->width, theirs->width) << c.map;
            EXPECT_EQ(ours->height, theirs->height) << c.map;
        }
        const Agreement a = compare(*ours, *theirs, c.background);
        std::printf("%-42s PSNR %6.2f dB, %6.2f%% of pixels within 4 levels\n", c.map, a.psnr, a.close * 100);
        EXPECT_GE(a.psnr, c.min_psnr) << c.map;
        EXPECT_GE(a.close, c.min_close) << c.map;
    }
}

// The tile objects of tiled's orthogonal-outside.tmx, its outlines left out
// (they are drawn in our own style), drawn by tmxrasterizer now and by us:
// the same pixels. The map's objects stand on thirds and halves of pixels
// and overlap out of their listed order.
TEST(TiledSamples, TileObjectsOfTheOutsideMapDrawnLikeTmxrasterizer) {
    const fs::path dir = tw_test::sample_folder("samples-tiled", "make-tiled-samples.sh");
    if (dir.empty()) GTEST_SKIP() << "tiled's maps and tmxrasterizer not at hand (apt-get install tiled)";
    const std::vector<uint8_t> file = tw_test::read_sample(dir / "examples" / "orthogonal-outside.tmx");
    ASSERT_FALSE(file.empty());
    std::string text(file.begin(), file.end()), kept;
    // Every object element without a gid goes, with its children.
    size_t from = 0;
    int tiles = 0;
    for (size_t at; (at = text.find("<object ", from)) != std::string::npos;) {
        const size_t tag_end = text.find('>', at);
        ASSERT_NE(tag_end, std::string::npos);
        const bool closed = text[tag_end - 1] == '/';
        const size_t end = closed ? tag_end + 1 : text.find("</object>", at) + 9;
        ASSERT_GT(end, tag_end);
        const bool tile = text.substr(at, tag_end - at).find(" gid=") != std::string::npos;
        kept += text.substr(from, (tile ? end : at) - from);
        tiles += tile;
        from = end;
    }
    kept += text.substr(from);
    ASSERT_EQ(tiles, 23);
    const tw_test::TempDir temp;
    tw_test::write_all(temp / "tiles.tmx", std::vector<uint8_t>(kept.begin(), kept.end()));
    fs::copy_file(dir / "examples" / "buch-outdoor.png", temp / "buch-outdoor.png");
    const fs::path png = temp / "theirs.png";
    if (tw_test::run_program({"env", "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + temp.path().string(),
                              "tmxrasterizer", "--no-smoothing", (temp / "tiles.tmx").string(), png.string()}) != 0 ||
        !fs::exists(png))
        GTEST_SKIP() << "tmxrasterizer does not run here";
    const Result<Image> theirs = image_decoders().decode(tw_test::read_sample(png));
    ASSERT_TRUE(theirs.ok()) << theirs.error();
    Result<Image> ours = Result<Image>::failure("not decoded");
    {
        const TileMapSourceScope source(temp.path().string());
        ours = make_tiled_decoder()->decode(std::vector<uint8_t>(kept.begin(), kept.end()));
    }
    ASSERT_TRUE(ours.ok()) << ours.error();
    ASSERT_EQ(ours->width, theirs->width);
    ASSERT_EQ(ours->height, theirs->height);
    const auto a = bytes_of(*ours, -1), b = bytes_of(*theirs, -1);
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i] && (a[i][3] != 0 || b[i][3] != 0);
    EXPECT_EQ(differing, 0u) << "of " << a.size() << " pixels";
}
