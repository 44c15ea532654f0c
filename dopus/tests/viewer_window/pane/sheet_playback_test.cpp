// A picture with a sprite-sheet description beside it plays in a real
// picture pane: opened through the window's own open, the pane shows the
// current cell cut out of the sheet, the frame timer moves it on, the frames
// card's presses step, pause, loop, pick an animation and lay the previous
// cell under the current one; what a picture loads as (a description of
// each kind, the user's grid, descriptions that must not be used) as a table.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "test_support.h"
#include "viewer_window/image_actions/image_actions.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/pane/picture_panel.h"
#include "viewer_window/pane/sheet_playback.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::open_when_ready;
using tarnwick::dopus::testing::pump_until;
namespace fs = std::filesystem;
namespace ids = image::image_ids;

constexpr uint32_t kCellW = 16, kCellH = 12;

// A 2 x 2 sheet of 16 x 12 cells, each its own colour; the left half of
// cell 1 is transparent.
std::vector<uint8_t> sheet_png() {
    const uint32_t w = kCellW * 2, h = kCellH * 2;
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    const uint8_t colours[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {200, 200, 30}};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t cell = (y / kCellH) * 2 + x / kCellW;
            uint8_t* p = &bgra[(size_t(y) * w + x) * 4];
            p[0] = colours[cell][2];
            p[1] = colours[cell][1];
            p[2] = colours[cell][0];
            p[3] = cell == 1 && x % kCellW < kCellW / 2 ? 0 : 255;
        }
    return encode_png(bgra, int32_t(w), int32_t(h), png_alpha_straight);
}

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string frame(int x, int y, int w = kCellW, int h = kCellH, const char* extra = "") {
    return "{\"frame\": {\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) + ", \"w\": " +
           std::to_string(w) + ", \"h\": " + std::to_string(h) + "}, \"duration\": 100" + extra + "}";
}

// Four cells in order, as an editor's export with one tagged animation.
std::string four_cells_with_a_tag() {
    return "{\"frames\": [" + frame(0, 0) + ", " + frame(16, 0) + ", " + frame(0, 12) + ", " + frame(16, 12) +
           "], \"meta\": {\"app\": \"made with aseprite\", \"frameTags\": [{\"name\": \"run\", \"from\": 2, "
           "\"to\": 3, \"direction\": \"forward\"}]}}";
}

// Cell k of the decoded sheet, cut by hand.
std::vector<float> cell_pixels(const Image& sheet, uint32_t k) {
    const uint32_t x0 = (k % 2) * kCellW, y0 = (k / 2) * kCellH;
    std::vector<float> out;
    for (uint32_t y = 0; y < kCellH; ++y)
        for (uint32_t x = 0; x < kCellW; ++x) {
            const float* p = &sheet.pixels[(size_t(y0 + y) * sheet.width + x0 + x) * 4];
            out.insert(out.end(), p, p + 4);
        }
    return out;
}

struct PictureWindow {
    HWND w = nullptr;
    ViewerState* s = nullptr;
    PictureWindow() {
        w = make_viewer_window(0, 320, 240);
        s = w ? viewer_state_of(w) : nullptr;
        if (s && !pump_until([&] { return s->opening.ready; }, 20000)) s = nullptr;
    }
    ~PictureWindow() {
        if (w) DestroyWindow(w);
    }
    bool open(const fs::path& file) {
        return open_when_ready(w, file, 20000).shown && s->content_kind == ContentKind::picture;
    }
    bool press(int32_t id) { return apply_image_action(*s, w, unsigned(id)); }
    uint32_t cell() const { return s->sheet_playback.shown_cell; }
    const float* pixel(uint32_t x, uint32_t y) const {
        return &s->shown_image.samples[(size_t(y) * s->shown_image.width + x) * 4];
    }
};

// An animated GIF with no description beside it plays its own frames, each
// for its own time; the still frame of a plain picture installs nothing.
TEST(SheetPlayback, AnAnimatedPicturePlaysItsFrames) {
    tw_test::TempDir dir;
    const fs::path gif = dir / "three.gif";
    fs::copy_file(tw_test::testdata("viewer/three_frames.gif"), gif);
    const std::vector<uint8_t> bytes = tw_test::read_all(gif);
    Image strip;
    const SheetRead read = animated_picture_sheet(gif.wstring(), bytes, strip);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.kind, SheetKind::animated);
    ASSERT_EQ(read.cells.size(), 3u);
    EXPECT_EQ(strip.width, 8u);
    EXPECT_EQ(strip.height, 18u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read.cells[size_t(i)].y, 6 * i);
        EXPECT_EQ(read.cells[size_t(i)].h, 6);
        EXPECT_EQ(read.cells[size_t(i)].duration_ms, 100 * (i + 1));
    }
    Image other, untouched;
    EXPECT_EQ(animated_picture_sheet(L"x.ASE", bytes, other).kind, SheetKind::aseprite);
    EXPECT_FALSE(animated_picture_sheet(L"still.png", sheet_png(), untouched).ok);
    EXPECT_FALSE(untouched.valid());

    PictureWindow pw;
    ASSERT_TRUE(pw.s);
    ASSERT_TRUE(pw.open(gif));
    ViewerState& s = *pw.s;
    ASSERT_TRUE(sheet_loaded(s));
    EXPECT_EQ(s.shown_image.width, 8u);
    EXPECT_EQ(s.shown_image.height, 6u);
    EXPECT_EQ(sheet_kind_info(s).kind, u"Animated");
    EXPECT_EQ(sheet_kind_info(s).frame_count, 3u);
    // Red first, then the green frame after its tenth of a second.
    EXPECT_GT(pw.pixel(0, 0)[0], 0.5f);
    EXPECT_LT(pw.pixel(0, 0)[1], 0.1f);
    ASSERT_TRUE(pump_until([&] { return pw.cell() == 1; }, 5000));
    EXPECT_GT(pw.pixel(0, 0)[1], 0.5f);
    EXPECT_LT(pw.pixel(0, 0)[0], 0.1f);
}

TEST(SheetPlayback, APictureWithADescriptionBesideItPlaysCellByCell) {
    tw_test::TempDir dir;
    const fs::path picture = dir / "walk.png";
    tw_test::write_all(picture, sheet_png());
    tw_test::write_all(dir / "walk.json", bytes_of(four_cells_with_a_tag()));
    PictureWindow pw;
    ASSERT_TRUE(pw.s);
    ASSERT_TRUE(pw.open(picture));
    ViewerState& s = *pw.s;
    ASSERT_TRUE(sheet_loaded(s));
    // The whole sheet as the window decoded it; each cell is cut from it by hand.
    const Image& sheet = s.sheet_playback.sheet;
    ASSERT_EQ(sheet.width, kCellW * 2);
    ASSERT_EQ(sheet.height, kCellH * 2);
    EXPECT_EQ(s.shown_image.samples, cell_pixels(sheet, 0));
    ASSERT_EQ(s.shown_image.width, kCellW);
    ASSERT_EQ(s.shown_image.height, kCellH);

    const image::FramesState info = sheet_kind_info(s);
    EXPECT_EQ(info.kind, u"Aseprite");
    EXPECT_EQ(info.frame_count, 4u);
    EXPECT_EQ(info.clips, std::vector<std::u16string>{u"run"});
    EXPECT_FALSE(info.sheet_layout);

    // The frame timer plays it: within a second the pane shows another cell.
    ASSERT_TRUE(pump_until([&] { return pw.cell() != 0 && pw.cell() != SheetPlayback::kNoCell; }, 5000));
    EXPECT_TRUE(sheet_kind_info(s).playing);

    // Paused, the pane holds its cell.
    EXPECT_FALSE(pw.press(ids::kPause));
    EXPECT_FALSE(s.sheet_playback.player.playing);
    const uint32_t held = pw.cell();
    pump_until([] { return false; }, 300);
    EXPECT_EQ(pw.cell(), held);

    // 250 ms of 100 ms cells from the first: two cells on, 50 ms into the third.
    SheetPlayer& player = s.sheet_playback.player;
    player.position = 0;
    player.elapsed = 0;
    player.playing = true;
    EXPECT_TRUE(
        tick_sheet(s, pw.w, 0.25));
    EXPECT_EQ(pw.cell(), 2u);
    EXPECT_DOUBLE_EQ(player.elapsed, 50.0);
    EXPECT_EQ(s.shown_image.samples, cell_pixels(sheet, 2));

    // Stepping pauses and wraps both ways; each step shows its cell.
    const struct {
        int32_t press;
        uint32_t cell;
    } steps[] = {{ids::kNext, 3}, {ids::kNext, 0}, {ids::kBack, 3}, {ids::kBack, 2}, {ids::kNext, 3}};
    for (const auto& step : steps) {
        EXPECT_TRUE(pw.press(step.press));
        EXPECT_FALSE(player.playing);
        EXPECT_EQ(pw.cell(), step.cell);
        EXPECT_EQ(s.shown_image.samples, cell_pixels(sheet, step.cell)) << step.cell;
        EXPECT_EQ(sheet_kind_info(s).frame_index, step.cell);
    }

    // The tagged animation plays cells 2 and 3 only; "All" every cell again.
    EXPECT_TRUE(pw.press(ids::kAllClips + 1));
    EXPECT_EQ(player.sequence(), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(pw.cell(), 2u);
    EXPECT_EQ(sheet_kind_info(s).clip, 0);
    EXPECT_TRUE(pw.press(ids::kAllClips));
    EXPECT_EQ(pw.cell(), 0u);
    EXPECT_EQ(sheet_kind_info(s).clip, -1);

    // Cell 1's transparent half shows cell 0 under it at 35% with the onion
    // skin on; its opaque half is its own.
    EXPECT_TRUE(pw.press(ids::kNext));
    ASSERT_EQ(pw.cell(), 1u);
    const std::vector<float> own = cell_pixels(sheet, 1), before = cell_pixels(sheet, 0);
    EXPECT_EQ(pw.pixel(0, 0)[3], 0.0f);
    EXPECT_TRUE(pw.press(ids::kOnionSkin));
    EXPECT_TRUE(sheet_kind_info(s).onion_skin);
    EXPECT_FLOAT_EQ(pw.pixel(0, 0)[3], 0.35f);
    for (int ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ(pw.pixel(0, 0)[ch], before[ch]);
    const size_t right = (size_t(0) * kCellW + kCellW - 1) * 4;
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(pw.pixel(kCellW - 1, 0)[ch], own[right + ch]);
    EXPECT_TRUE(pw.press(ids::kOnionSkin));
    EXPECT_EQ(pw.pixel(0, 0)[3], 0.0f);

    // Without loop, playing runs off the end and stops on the last cell;
    // Play then starts from the first again.
    EXPECT_FALSE(pw.press(ids::kLoop));
    EXPECT_FALSE(player.loop);
    player.playing = true;
    tick_sheet(s, pw.w, 10.0);
    EXPECT_FALSE(player.playing);
    EXPECT_EQ(pw.cell(), 3u);
    EXPECT_FALSE(sheet_kind_info(s).playing);
    pw.press(ids::kPause);
    EXPECT_TRUE(player.playing);
    EXPECT_EQ(player.position, 0u);
}

TEST(SheetPlayback, WhatAPictureLoadsAs) {
    const std::string huge_source =
        "{\"frames\": [" + frame(0, 0, kCellW, kCellH, ", \"sourceSize\": {\"w\": 100000, \"h\": 100000}") + ", " +
        frame(16, 0) + "]}";
    const std::string outside = "{\"frames\": [" + frame(0, 0) + ", " + frame(20, 0) + "]}";
    const std::string one_cell = "{\"frames\": [" + frame(0, 0) + "]}";
    const std::string two_cells = "{\"frames\": [" + frame(0, 0) + ", " + frame(16, 12) + "]}";
    struct Case {
        const char* what;
        const char* side_name;  // empty: no description
        std::string text;
        uint32_t columns, rows;
        SheetKind kind;
        uint32_t cells, width, height;
    };
    const Case cases[] = {
        {"no description, no grid: the whole picture", "", "", 1, 1, SheetKind::none, 0, 32, 24},
        {"no description, the user's 2 x 2 grid", "", "", 2, 2, SheetKind::grid, 4, 16, 12},
        {"the user's grid of 3 x 1", "", "", 3, 1, SheetKind::grid, 3, 10, 24},
        {"a packer's description under its own name", "walk_texturepacker.json", two_cells, 1, 1,
         SheetKind::texturepacker, 2, 16, 12},
        {"a description beats the user's grid", "walk.json", two_cells, 2, 2, SheetKind::texturepacker, 2, 16, 12},
        {"a cell outside the picture: the grid", "walk.json", outside, 2, 1, SheetKind::grid, 2, 16, 24},
        {"a cell outside the picture, no grid", "walk.json", outside, 1, 1, SheetKind::none, 0, 32, 24},
        {"one cell only", "walk_aseprite.json", one_cell, 1, 1, SheetKind::none, 0, 32, 24},
        {"an untrimmed size of gigabytes", "walk.json", huge_source, 1, 1, SheetKind::none, 0, 32, 24},
        {"not a description at all", "walk.json", "walk", 1, 1, SheetKind::none, 0, 32, 24},
    };
    PictureWindow pw;
    ASSERT_TRUE(pw.s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tw_test::TempDir dir;
        const fs::path picture = dir / "walk.png";
        tw_test::write_all(picture, sheet_png());
        if (*c.side_name) tw_test::write_all(dir / c.side_name, bytes_of(c.text));
        pw.s->sheet_playback.grid_columns = c.columns;
        pw.s->sheet_playback.grid_rows = c.rows;
        ASSERT_TRUE(pw.open(picture));
        EXPECT_EQ(pw.s->sheet_playback.player.kind, c.kind);
        EXPECT_EQ(pw.s->sheet_playback.player.cells.size(), c.cells);
        EXPECT_EQ(sheet_loaded(*pw.s), c.cells >= 2);
        EXPECT_EQ(pw.s->shown_image.width, c.width);
        EXPECT_EQ(pw.s->shown_image.height, c.height);
        EXPECT_TRUE(pw.s->shown_image.complete());
    }
    // A folder where a description would be is passed over.
    tw_test::TempDir dir;
    tw_test::write_all(dir / "walk.png", sheet_png());
    fs::create_directory(dir / "walk.json");
    tw_test::write_all(dir / "walk_aseprite.json", bytes_of(four_cells_with_a_tag()));
    pw.s->sheet_playback.grid_columns = pw.s->sheet_playback.grid_rows = 1;
    ASSERT_TRUE(pw.open(dir / "walk.png"));
    EXPECT_EQ(pw.s->sheet_playback.player.kind, SheetKind::aseprite);
}

// The frames card's sliders: the columns and rows cut a picture without a
// description into the user's grid (1 x 1 shows it whole again), the speed
// is the sheet player's; a sheet read from a description keeps its cells.
TEST(SheetPlayback, TheFramesCardsSlidersSetTheGridAndTheSpeed) {
    tw_test::TempDir dir;
    const fs::path picture = dir / "walk.png";
    tw_test::write_all(picture, sheet_png());
    PictureWindow pw;
    ASSERT_TRUE(pw.s);
    ViewerState& s = *pw.s;
    s.sheet_playback.grid_columns = s.sheet_playback.grid_rows = 1;
    ASSERT_TRUE(pw.open(picture));
    ASSERT_FALSE(sheet_loaded(s));
    image::ImagePanel& panel = s.image_panel;
    ASSERT_TRUE(panel.columns_slider && panel.rows_slider && panel.speed_slider);
    const auto edit = [&] {
        on_image_panel_edit(s, pw.w);
    };
    const struct {
        const char* what;
        float columns, rows;
        uint32_t cells, width, height;
    } steps[] = {
        {"2 x 2 cells of the picture", 2, 2, 4, kCellW, kCellH},
        {"2 x 1: cut again from the whole picture", 2, 1, 2, kCellW, 2 * kCellH},
        {"1 x 1: the whole picture", 1, 1, 0, 2 * kCellW, 2 * kCellH},
        {"no rows are held to one", 2, 0, 2, kCellW, 2 * kCellH},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        panel.columns_slider->value = step.columns;
        panel.rows_slider->value = step.rows;
        edit();
        EXPECT_EQ(sheet_loaded(s), step.cells >= 2);
        EXPECT_EQ(s.sheet_playback.player.cells.size(), step.cells);
        EXPECT_EQ(s.shown_image.width, step.width);
        EXPECT_EQ(s.shown_image.height, step.height);
        // The card shows the grid it cut.
        const image::FramesState info = sheet_kind_info(s);
        EXPECT_EQ(info.columns, uint32_t(step.columns));
        EXPECT_EQ(info.rows, std::max<uint32_t>(uint32_t(step.rows), 1));
    }
    panel.columns_slider->value = 2;
    panel.rows_slider->value = 2;
    edit();
    panel.speed_slider->value = 2.5f;
    edit();
    EXPECT_FLOAT_EQ(s.sheet_playback.player.speed, 2.5f);
    EXPECT_FLOAT_EQ(sheet_kind_info(s).speed, 2.5f);

    // A described sheet: the grid sliders change nothing.
    tw_test::write_all(dir / "walk.json", bytes_of(four_cells_with_a_tag()));
    ASSERT_TRUE(pw.open(picture));
    ASSERT_EQ(s.sheet_playback.player.kind, SheetKind::aseprite);
    panel.columns_slider->value = 1;
    panel.rows_slider->value = 3;
    edit();
    EXPECT_EQ(s.sheet_playback.player.kind, SheetKind::aseprite);
    EXPECT_EQ(s.sheet_playback.player.cells.size(), 4u);
    EXPECT_EQ(s.shown_image.width, kCellW);
}

}  // namespace
