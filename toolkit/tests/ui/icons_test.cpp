// The icon store and the swatch pictures: files read within their limits,
// pictures refused from their header before decoding, the reserved icon
// number never looked up, the path cache shared between galleries.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/ui/icons.h"
#include "tarnwick/ui/swatch_pictures.h"
#include "test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::ui;

// A w x h PNG whose alpha is (x + y) % 256 and colour (r, g, b).
std::vector<uint8_t> png(int32_t w, int32_t h, uint8_t r = 200, uint8_t g = 100, uint8_t b = 50) {
    std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &bgra[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = uint8_t((x + y) % 256);
        }
    return encode_png(bgra, w, h, png_alpha_straight);
}

// A PNG grown to exactly `total` bytes by an ancillary chunk after IHDR.
std::vector<uint8_t> padded(std::vector<uint8_t> file, size_t total) {
    const size_t after_ihdr = 8 + 25;
    std::vector<uint8_t> chunk;
    append_png_chunk(chunk, "prVt", std::vector<uint8_t>(total - file.size() - 12, 0));
    file.insert(file.begin() + std::ptrdiff_t(after_ihdr), chunk.begin(), chunk.end());
    return file;
}

// Signature, a header declaring w x h, and the end: no image data at all.
std::vector<uint8_t> header_only(uint32_t w, uint32_t h) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    append_png_chunk(file, "IHDR", png_ihdr(w, h));
    append_png_chunk(file, "IEND", {});
    return file;
}

TEST(IconStore, NamesAndMasks) {
    EXPECT_EQ(icon_name(86), "eye");
    EXPECT_EQ(icon_name(87), "eye_off");
    EXPECT_EQ(icon_name(210), "commands");
    EXPECT_EQ(icon_name(kReservedIcon), "");
    EXPECT_EQ(icon_name(211), "");
    EXPECT_EQ(icon_name(-1), "");
    EXPECT_EQ(icon_pixel_size(0), 24);
    EXPECT_EQ(icon_pixel_size(1), 24);
    EXPECT_EQ(icon_pixel_size(2), 48);

    // Every icon but the reserved one is asked for, in both sizes, and a
    // complete set is what the store expects.
    std::set<std::pair<std::string, int32_t>> asked;
    IconStore store;
    const int32_t n = store.load_with([&](std::string_view name, int32_t size) {
        asked.insert({std::string(name), size});
        return png(size, size);
    });
    EXPECT_EQ(n, kLoadableIconPictures);
    EXPECT_EQ(store.loaded, 420);
    EXPECT_EQ(asked.size(), 420u);
    EXPECT_FALSE(asked.count({"", 24}));
    EXPECT_FALSE(store.mask(kReservedIcon, 1).valid_mask());

    const PixelView eye = store.mask(86, 0);
    ASSERT_TRUE(eye.valid_mask());
    EXPECT_EQ(eye.width, 24);
    EXPECT_EQ(eye.pixels[size_t(3) * 24 + 5], 8) << "alpha of (5, 3)";
    EXPECT_EQ(store.mask(86, 2).width, 48);
    EXPECT_FALSE(store.mask(211, 1).valid_mask());
    EXPECT_FALSE(store.mask(-1, 2).valid_mask());

    // A reload empties first: a reader that has nothing leaves nothing.
    EXPECT_EQ(store.load_with([](std::string_view, int32_t) { return std::vector<uint8_t>(); }), 0);
    EXPECT_FALSE(store.mask(86, 1).valid_mask());
}

TEST(IconStore, RefusedPicturesLeaveOnlyTheirEntryEmpty) {
    tw_test::TempDir dir;
    const std::vector<uint8_t> eye24 = png(24, 24);
    struct File {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t icon, size_class;
        bool loads;
    };
    const std::vector<File> files = {
        {"eye_24.png", eye24, 86, 1, true},
        {"eye_48.png", png(48, 48), 86, 2, true},
        {"eye_off_24.png", png(48, 48), 87, 1, false},             // not its size class, by the header
        {"light_24.png", header_only(30000, 30000), 1, 1, false},  // refused before any decode
        {"grid_24.png", padded(eye24, 262144), 4, 1, true},        // the largest file read
        {"grid_48.png", padded(png(48, 48), 262145), 4, 2, false},  // one byte too many
        {"fit_24.png", {}, 8, 1, false},                           // empty
        {"tone_24.png", std::vector<uint8_t>(eye24.begin(), eye24.end() - 30), 2, 1, false},  // cut short
    };
    for (const File& f : files) tw_test::write_all(dir / f.name, f.bytes);
    IconStore store;
    int32_t expected = 0;
    for (const File& f : files) expected += f.loads;
    EXPECT_EQ(store.load(dir.path()), expected);
    for (const File& f : files)
        EXPECT_EQ(store.mask(f.icon, f.size_class).valid_mask(), f.loads) << f.name;

    // Running out of memory for one picture is that picture's failure.
    const int32_t n = store.load_with([](std::string_view name, int32_t size) -> std::vector<uint8_t> {
        if (name == "eye" && size == 24) throw std::bad_alloc();
        return png(size, size);
    });
    EXPECT_EQ(n, kLoadableIconPictures - 1);
    EXPECT_FALSE(store.mask(86, 1).valid_mask());
    EXPECT_TRUE(store.mask(86, 2).valid_mask());
}

TEST(SwatchPictures, FilesWithinTheirLimits) {
    tw_test::TempDir dir;
    struct File {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    const std::vector<File> files = {
        {"small.png", png(3, 2), true},
        {"largest.png", png(1024, 1024), true},
        {"wide.png", png(1025, 10), false},
        {"tall.png", png(10, 1025), false},
        {"header.png", header_only(4096, 4096), false},
        {"full.png", padded(png(3, 2), 1048576), true},
        {"overfull.png", padded(png(3, 2), 1048577), false},
        {"text.png", std::vector<uint8_t>(100, 'a'), false},
    };
    std::vector<std::string> paths;
    for (const File& f : files) {
        tw_test::write_all(dir / f.name, f.bytes);
        paths.push_back((dir / f.name).string());
    }
    paths.push_back("");
    paths.push_back((dir / "missing.png").string());

    SwatchPictures pictures;
    const int32_t loaded = pictures.load_files(paths);
    const std::vector<BgraImage> decoded = decode_swatch_files(paths);
    ASSERT_EQ(decoded.size(), paths.size());
    int32_t expected = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        const bool loads = i < files.size() && files[i].loads;
        expected += loads;
        EXPECT_EQ(pictures.get(i).valid_picture(), loads) << paths[i];
        EXPECT_EQ(decoded[i].width > 0, loads) << paths[i];
    }
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(pictures.filled, expected);
    EXPECT_FALSE(pictures.get(paths.size()).valid_picture());

    // Pixels come back as display BGRA of the file's colours.
    const PixelView small = pictures.get(0);
    ASSERT_EQ(small.width, 3);
    ASSERT_EQ(small.height, 2);
    EXPECT_NEAR(small.pixels[0], 50, 1);
    EXPECT_NEAR(small.pixels[1], 100, 1);
    EXPECT_NEAR(small.pixels[2], 200, 1);
    EXPECT_EQ(decoded[0].bgra.size(), size_t(3 * 2 * 4));
    EXPECT_NEAR(decoded[0].bgra[2], 200, 1);
}

TEST(SwatchPictures, OneFileSharedByItsSpellings) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "Swatch.PNG", png(4, 4));
    const std::string path = (dir / "Swatch.PNG").string();
    std::string other;
    for (char c : path) other.push_back(c == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(c))));

    const int64_t count = swatch_picture_count(), bytes = swatch_picture_bytes();
    {
        SwatchPictures a, b;
        EXPECT_EQ(a.load_files({path}), 1);
        // Only the cache can answer the other spelling (natively it names no file).
        EXPECT_EQ(b.load_files({other, path}), 2);
        EXPECT_EQ(a.slots[0], b.slots[0]);
        EXPECT_EQ(b.slots[0], b.slots[1]);
        EXPECT_EQ(swatch_picture_count(), count + 1);
        EXPECT_EQ(swatch_picture_bytes(), bytes + 64);
    }
    EXPECT_EQ(swatch_picture_count(), count) << "the cache keeps no picture alive";
    // With every holder gone, the next load decodes the file again.
    tw_test::write_all(dir / "Swatch.PNG", png(2, 2));
    SwatchPictures c;
    EXPECT_EQ(c.load_files({path}), 1);
    EXPECT_EQ(c.get(0).width, 2);
    EXPECT_EQ(swatch_picture_count(), count + 1);
}

TEST(SwatchPictures, SetTakesOnlyWholeImages) {
    std::vector<BgraImage> images(4);
    images[0] = BgraImage{2, 2, std::vector<uint8_t>(16, 7)};
    images[1] = BgraImage{2, 2, std::vector<uint8_t>(15, 7)};  // one byte short
    images[2] = BgraImage{0, 0, {}};
    images[3] = BgraImage{1, 3, std::vector<uint8_t>(12, 9)};
    SwatchPictures pictures;
    EXPECT_EQ(pictures.set(images), 2);
    EXPECT_EQ(pictures.filled, 2);
    EXPECT_TRUE(pictures.get(0).valid_picture());
    EXPECT_FALSE(pictures.get(1).valid_picture());
    EXPECT_FALSE(pictures.get(2).valid_picture());
    EXPECT_EQ(pictures.get(3).height, 3);
}

}  // namespace
