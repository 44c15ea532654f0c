// The pane's status line and its parts, the transparency kinds' names, and
// the picture laid over its background for display.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tarnwick/viewer_records/lists/pane_status.h"

namespace {

using namespace tarnwick::dopus;

TEST(PaneStatus, FileSizesAndNames) {
    struct Size {
        int64_t bytes;
        const wchar_t* text;
    };
    // A negative size means unknown and gives no text. From KB upwards three digits are shown, so
    // 1536 / 1024 reads 1.50 while 20 and 200 lose decimals. GB is the largest unit, so 5000 GB
    // stays as it is.
    const Size sizes[] = {{-1, L""},          {0, L"0 bytes"},          {1023, L"1023 bytes"},
                          {1536, L"1.50 KB"}, {20 * 1024, L"20.0 KB"},  {200ll << 20, L"200 MB"},
                          {3ll << 30, L"3.00 GB"}, {5000ll << 30, L"5000 GB"}};
    for (const Size& s : sizes) EXPECT_EQ(file_size_text(s.bytes), s.text) << s.bytes;
    EXPECT_EQ(std::wstring(status_mode_name(0)), L"");
    EXPECT_EQ(std::wstring(status_mode_name(3)), L"UV checker");
    // Numbers past the last mode give an empty name and are not used to index beyond the names.
    EXPECT_EQ(std::wstring(status_mode_name(5)), L"");
    EXPECT_EQ(std::wstring(transparency_kind_name(4)), L"Premultiplied twice");
    EXPECT_EQ(std::wstring(transparency_kind_name(6)), L"");
}

TEST(PaneStatus, TheModelLineNamesWhatThePaneShows) {
    ModelStatus m;
    m.title = L"chair.glb";
    m.triangles = 12;
    m.width = 640, m.height = 480;
    m.floor_on = true;
    m.view_preset = 2;
    m.azimuth_deg = 30, m.elevation_deg = -15;
    m.zoom_percent = 125;
    m.file_size = 1536;
    EXPECT_EQ(model_status_text(m), L"chair.glb  |  3D model, 12 tris  |  640 x 480  |  no environment  |  floor  |  "
                                    L"front 30.0\u00b0 / -15.0\u00b0  |  125%  |  1.50 KB");
    // The same status is changed step by step from here on, so fields set earlier still count in
    // the later texts.
    m.shading_mode = 3;
    m.environment_choice = 2;
    m.environment_file = L"studio.hdr";
    m.grid_on = true;
    m.pivot[1] = 0.5f;
    // An unknown file size and a width of 0 each remove their part together with its separator, so
    // no empty column is left.
    m.file_size = -1;
    m.width = 0;
    EXPECT_EQ(model_status_text(m), L"chair.glb  |  3D model, 12 tris  |  env: studio.hdr  |  floor + grid  |  UV "
                                    L"checker  |  front 30.0\u00b0 / -15.0\u00b0  |  pivot 0 0.5 0  |  125%");
    // The turntable takes the place of the view angles and the pivot: the pivot is still 0.5 here,
    // yet the text no longer shows it.
    m.turntable = true;
    m.turntable_rate = 45;
    m.turntable_reversed = true;
    // The grid is still on, but without the floor the line says only "no floor".
    m.floor_on = false;
    m.shading_mode = 0;
    // A custom environment wins over the file name, although the choice of 2 is still set.
    m.custom_environment = L"my sky";
    EXPECT_EQ(model_status_text(m),
              L"chair.glb  |  3D model, 12 tris  |  my sky  |  no floor  |  turntable 45\u00b0/s reversed  |  125%");
    EXPECT_EQ(picture_status_text(L"sky.exr", 2048, 1024, 50, 200ll << 20), L"sky.exr  |  EXR 2048x1024  |  50%  |  200 MB");
}

TEST(PaneStatus, MarkedPicturePixelsAreTintedWhereTheViewShowsThem) {
    // A view 4 pixels wide and 1 high of one colour; the picture's mask marks
    // its second pixel of four.
    const std::vector<uint8_t> plain = {100, 50, 100, 255};
    // The tint keeps 40 percent of the pixel and adds 60 percent of 255, 0, 255: 100 becomes 40 +
    // 153 = 193, and 50 becomes 20.
    const std::vector<uint8_t> tint = {193, 20, 193, 255};
    const std::vector<uint8_t> mask = {0, 1, 0, 0};
    struct Case {
        const char* what;
        float zoom, x, y;
        std::vector<int> tinted;  // the view pixels tinted
        size_t mask_size = 4;
    };
    // A view pixel is looked up from its centre, as (pixel + 0.5) / zoom + pan. At zoom 2, pixels
    // 2 and 3 give 1.25 and 1.75, both picture pixel 1. At 0.05, pixel 0 gives 10 - 8.5 = 1.5
    // across and 10 - 9.5 = 0.5 down, which hits the mark again.
    const Case cases[] = {
        {"one view pixel a picture pixel", 1, 0, 0, {1}},
        {"twice the size", 2, 0, 0, {2, 3}},
        {"panned one pixel", 1, 1, 0, {0}},
        {"panned past the picture", 1, 4, 0, {}},
        {"panned the other way", 1, -2, 0, {3}},
        {"a row outside the picture", 1, 0, 1, {}},
        {"a zoom of 0 counts as 0.05", 0, -8.5f, -9.5f, {0}},
        {"a mask smaller than its sides", 1, 0, 0, {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> view;
        for (int i = 0; i < 4; ++i) view.insert(view.end(), plain.begin(), plain.end());
        // The last case passes three mask bytes for a 4 x 1 picture. A mask that does not cover
        // its stated size tints nothing.
        const std::vector<uint8_t> m(mask.begin(), mask.begin() + ptrdiff_t(c.mask_size));
        tint_masked_pixels(view, 4, 1, m, 4, 1, c.zoom, c.x, c.y);
        for (int i = 0; i < 4; ++i) {
            const bool marked = std::find(c.tinted.begin(), c.tinted.end(), i) != c.tinted.end();
            EXPECT_EQ(std::vector<uint8_t>(view.begin() + 4 * i, view.begin() + 4 * i + 4), marked ? tint : plain)
                << "view pixel " << i;
        }
    }
}

TEST(PaneStatus, PicturesAreLaidOverTheirBackground) {
    // One opaque pixel, one half-covered red, one clear, on a 3 x 1 picture.
    const std::vector<uint8_t> picture = {10, 20, 30, 255, 255, 0, 0, 128, 0, 0, 0, 0};
    struct Case {
        int32_t background;
        bool premultiplied;
        std::vector<uint8_t> want;
    };
    // The half-covered red over background 0 gives 128 + 204 * 127 / 255, cut down to 229. In the
    // premultiplied case the red is not scaled again, so 255 + 127 has to be held at 255 instead
    // of wrapping round in a byte.
    const Case cases[] = {
        {1, false, {10, 20, 30, 255, 128, 0, 0, 255, 0, 0, 0, 255}},
        {2, false, {10, 20, 30, 255, 255, 127, 127, 255, 255, 255, 255, 255}},
        {3, false, {10, 20, 30, 255, 191, 63, 63, 255, 128, 128, 128, 255}},
        {0, false, {10, 20, 30, 255, 229, 101, 101, 255, 204, 204, 204, 255}},
        {2, true, {10, 20, 30, 255, 255, 127, 127, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> p = picture;
        flatten_over_background(p, 3, 1, c.background, c.premultiplied);
        EXPECT_EQ(p, c.want) << c.background << " " << c.premultiplied;
    }
    std::vector<uint8_t> short_buffer = picture;
    // A 4 x 1 picture needs 16 bytes and the buffer has 12, so the call leaves it untouched.
    flatten_over_background(short_buffer, 4, 1, 1, false);
    EXPECT_EQ(short_buffer, picture);
}

}  // namespace

namespace {

using namespace tarnwick::dopus;

TEST(PaneStatus, ContentKeysOfMeshesAndOfFilesWithoutPositions) {
    // The number is padded to sixteen hexadecimal digits, so keys of meshes all have one length.
    EXPECT_EQ(mesh_content_key(0xabcull), L"mesh:0000000000000abc");
    EXPECT_EQ(mesh_content_key(~0ull), L"mesh:ffffffffffffffff");
    const std::vector<uint8_t> abc{'a', 'b', 'c'};
    EXPECT_EQ(file_content_key(3, abc), L"capture:3:e16801510db89efd");
    EXPECT_EQ(file_content_key(0, {}), L"") << "an empty file has no key";
    // Only the first 64 KiB count: a longer read gives the 64 KiB key.
    const std::vector<uint8_t> long_run(70000, 'a');
    // The length is written in hexadecimal, 70000 as 11170. It is the size passed in, not the
    // number of bytes read, so files that differ only in length beyond the first 64 KiB still get
    // different keys.
    EXPECT_EQ(file_content_key(0x11170, long_run), L"capture:11170:19a6c0e421ca0383");
    EXPECT_EQ(file_content_key(0x11170, std::span(long_run).first(kContentKeyBytes)),
              L"capture:11170:19a6c0e421ca0383");
}

}  // namespace
