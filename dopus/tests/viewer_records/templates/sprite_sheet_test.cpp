#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/base/json.h"
#include "tarnwick/viewer_records/templates/sprite_sheet.h"

namespace tarnwick::dopus {
namespace {

SpriteGrid grid(uint32_t directions, uint32_t frames, uint32_t cell, bool poles = false) {
    SpriteGrid g;
    g.directions = directions;
    g.frames = frames;
    g.cell = cell;
    g.poles = poles ? 1 : 0;
    return g;
}

SpriteSheetInfo info_of(const SpriteGrid& g, std::string clip = "Walk", float fps = 12) {
    SpriteSheetInfo info;
    info.grid = g;
    info.image = "hero.png";
    info.model = "hero.glb";
    info.clip = std::move(clip);
    info.fps = fps;
    for (uint32_t i = 0; i < g.frames; ++i) info.seconds.push_back(float(i) / 12.0f);
    return info;
}

std::vector<std::string> names_of(const SheetRead& read) {
    std::vector<std::string> out;
    for (const auto& a : read.animations) out.push_back(a.name);
    return out;
}

TEST(SpriteSheet, Layouts) {
    const struct {
        uint32_t d, f;
        bool poles;
        uint32_t columns, rows;
    } cases[] = {{8, 1, false, 4, 2}, {16, 1, false, 4, 4}, {6, 1, false, 3, 2}, {7, 1, false, 7, 1},
                 {10, 1, true, 5, 2}, {8, 12, false, 12, 8}, {0, 1, false, 0, 0}};
    for (const auto& c : cases) {
        const SpriteGrid g = grid(c.d, c.f, 64, c.poles);
        EXPECT_EQ(sheet_columns(g), c.columns) << c.d << "x" << c.f;
        EXPECT_EQ(sheet_rows(g), c.rows) << c.d << "x" << c.f;
    }
    const SheetRect r = sheet_cell_rect(grid(8, 12, 64), 2 * 12 + 5);
    EXPECT_EQ(r.x, 5u * 64);
    EXPECT_EQ(r.y, 2u * 64);
    EXPECT_TRUE(sheet_fits(grid(16, 24, 64), 8192));
    EXPECT_FALSE(sheet_fits(grid(16, 24, 2048), 8192));
    EXPECT_FALSE(sheet_fits(grid(8, 8, 2048), 16384));  // 1 GiB: past 256 MiB
    EXPECT_FALSE(sheet_fits(grid(8, 8, 0), 8192));
    EXPECT_FALSE(sheet_fits(grid(65536, 65536, 65536), 8192));  // sides that would wrap

    const SpriteGrid eight = grid(8, 1, 16);
    const char* names[] = {"S", "SW", "W", "NW", "N", "NE", "E", "SE"};
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_STREQ(direction_name(eight, i), names[i]);
        EXPECT_FLOAT_EQ(direction_yaw_degrees(i, 8), 45.0f * float(i));
    }
    const SpriteGrid poles = grid(10, 1, 16, true);
    EXPECT_STREQ(direction_name(poles, 8), "top");
    EXPECT_STREQ(direction_name(poles, 9), "bottom");
    EXPECT_EQ(format_fixed(direction_pitch_degrees(poles, 8, 0.3f), 2), "89.94");
    EXPECT_EQ(format_fixed(direction_pitch_degrees(poles, 9, 0.3f), 2), "-89.94");
    EXPECT_STREQ(direction_name(grid(6, 1, 16), 1), "");
}

TEST(SpriteSheet, CellsAreCopiedIntoTheirRectangles) {
    const SpriteGrid g = grid(2, 3, 2);  // 3 columns, 2 rows of 2-pixel cells
    std::vector<uint8_t> sheet(sheet_bytes(g), 0);
    const std::vector<uint8_t> cell(2 * 2 * 4, 9);
    ASSERT_TRUE(blit_cell(sheet, g, 1, 2, cell));
    const uint32_t stride = sheet_width_px(g) * 4;
    for (uint32_t y = 0; y < sheet_height_px(g); ++y)
        for (uint32_t x = 0; x < sheet_width_px(g); ++x)
            EXPECT_EQ(sheet[y * stride + x * 4], (x >= 4 && y >= 2) ? 9 : 0) << x << "," << y;
    EXPECT_FALSE(blit_cell(sheet, g, 2, 0, cell));
    EXPECT_FALSE(blit_cell(sheet, g, 0, 3, cell));
    EXPECT_FALSE(blit_cell(sheet, g, 0, 0, std::span<const uint8_t>(cell.data(), cell.size() - 1)));
    EXPECT_FALSE(blit_cell(std::span<uint8_t>(sheet.data(), sheet.size() - 1), g, 0, 0, cell));
}

TEST(SpriteSheet, EscapesAndNumbers) {
    EXPECT_EQ(json_escape_sheet("a\tb\x01\"\\"), "a\\tb \\\"\\\\");
    EXPECT_EQ(json_escape_export("a\tb\x01\"\\"), "ab\\\"\\\\");
    EXPECT_EQ(format_fixed(12, 2), "12.00");
    EXPECT_EQ(clip_tag_prefix("lib|Run Fast!"), "Run_Fast_");
    SpriteSheetInfo dots = info_of(grid(1, 1, 8));
    dots.image = "a.b.png";
    EXPECT_EQ(cell_file_name(dots, 3), "a.b_3.png");
    dots.image = "plain";
    EXPECT_EQ(cell_file_name(dots, 0), "plain_0.png");
}

// The own file is read back to the cells and direction animations it
// describes, and is valid JSON whatever the names hold.
TEST(SpriteSheet, OwnFileReadsBack) {
    SpriteSheetInfo info = info_of(grid(8, 4, 32));
    info.clip = "clip\twith\x01odd bytes";
    info.fps = 24;
    info.maps = {{"normal", "hero_normal.png"}, {"depth", "hero_depth.png"}};
    const std::string text = write_sheet_json(info);
    EXPECT_NE(text.find("  \"maps\": { \"normal\": \"hero_normal.png\", \"depth\": \"hero_depth.png\" },\n"),
              std::string::npos);
    EXPECT_NE(text.find("clip\\twith odd bytes"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    ASSERT_TRUE(parse_json(text).has_value());
    const SheetRead read = read_sprite_sheet(text, sheet_width_px(info.grid), sheet_height_px(info.grid));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.kind, SheetKind::own);
    ASSERT_EQ(read.cells.size(), 32u);
    EXPECT_EQ(read.cells[5].x, 32);
    EXPECT_EQ(read.cells[5].y, 32);
    EXPECT_EQ(read.cells[5].duration_ms, 42);
    EXPECT_EQ(names_of(read), (std::vector<std::string>{"S", "SW", "W", "NW", "N", "NE", "E", "SE"}));
    EXPECT_EQ(read.animations[1].cells, (std::vector<uint32_t>{4, 5, 6, 7}));
    // One pixel short of the picture: refused.
    EXPECT_FALSE(read_sprite_sheet(text, sheet_width_px(info.grid) - 1, sheet_height_px(info.grid)).ok);
    EXPECT_TRUE(write_sheet_json(info_of(grid(8, 1, 8))).find("\"maps\": {},") != std::string::npos);
}

TEST(SpriteSheet, OwnFileReadingRules) {
    const struct {
        const char* name;
        const char* text;
        bool ok;
        size_t cells;
        std::vector<std::string> animations;
        int duration;
    } cases[] = {
        {"columns 0", R"({"format":"tarnwick-sprite-sheet","cell_width":8,"cell_height":8,"columns":0,"direction_count":2})",
         false, 0, {}, 0},
        {"any version", R"({"format":"tarnwick-sprite-sheet","version":7,"cell_width":8,"cell_height":8,"columns":2,"direction_count":2})",
         true, 2, {}, 100},
        {"unnamed directions", R"({"format":"tarnwick-sprite-sheet","cell_width":8,"cell_height":8,"columns":4,"frame_count":4,"direction_count":2,"fps":0})",
         true, 8, {"0", "1"}, 100},
        {"not an object", "[1, 2]", false, 0, {}, 0},
        {"broken", "{\"format\":", false, 0, {}, 0},
    };
    for (const auto& c : cases) {
        const SheetRead read = read_sprite_sheet(c.text, 64, 64);
        EXPECT_EQ(read.ok, c.ok) << c.name;
        EXPECT_EQ(read.cells.size(), c.cells) << c.name;
        EXPECT_EQ(names_of(read), c.animations) << c.name;
        if (!read.cells.empty()) {
            EXPECT_EQ(read.cells[0].duration_ms, c.duration) << c.name;
        }
    }
}

// The Aseprite and TexturePacker files are read back to the same cells and
// the per-direction animations; the Aseprite file carries the durations.
TEST(SpriteSheet, ExportFilesReadBack) {
    const SpriteSheetInfo info = info_of(grid(8, 12, 16), "lib|Walk", 12);
    const uint32_t w = sheet_width_px(info.grid), h = sheet_height_px(info.grid);
    const std::string aseprite = write_aseprite_json(info), packer = write_texturepacker_json(info);
    for (const std::string* text : {&aseprite, &packer}) {
        ASSERT_TRUE(parse_json(*text).has_value()) << *text;
        const SheetRead read = read_sprite_sheet(*text, w, h);
        ASSERT_TRUE(read.ok);
        ASSERT_EQ(read.cells.size(), 96u);
        EXPECT_EQ(read.cells[13].x, 16);
        EXPECT_EQ(read.cells[13].y, 16);
        ASSERT_EQ(read.animations.size(), 8u);
        EXPECT_EQ(read.animations[0].name, "Walk_S");
        EXPECT_EQ(read.animations[7].cells.front(), 84u);
        EXPECT_EQ(read.animations[7].cells.back(), 95u);
    }
    // The app address names neither tool, so both read as TexturePacker;
    // the written durations (83 ms at 12 fps) survive only in the Aseprite file.
    EXPECT_EQ(read_sprite_sheet(aseprite, w, h).cells[0].duration_ms, 83);
    EXPECT_EQ(read_sprite_sheet(packer, w, h).cells[0].duration_ms, 100);
    EXPECT_EQ(aseprite.find("\"duration\": 42"), std::string::npos);
    EXPECT_NE(write_aseprite_json(info_of(grid(1, 2, 8), "", 24)).find("\"duration\": 42"), std::string::npos);
    EXPECT_NE(write_aseprite_json(info_of(grid(1, 2, 8), "", 0)).find("\"duration\": 1000"), std::string::npos);
}

TEST(SpriteSheet, ForeignDocuments) {
    const char* frames = R"("frames": [
        {"filename": "a", "frame": {"x": 0, "y": 0, "w": 4, "h": 4}, "spriteSourceSize": {"x": 9, "y": 0}, "sourceSize": {"w": 6, "h": 4}},
        {"filename": "b", "frame": {"x": 4, "y": 0, "w": 4, "h": 4}, "duration": 50},
        {"filename": "c", "frame": {"x": 8, "y": 0, "w": 6, "h": 2}, "rotated": true},
        {"filename": "d", "frame": {"x": 0, "y": 4, "w": 4, "h": 4}}])";
    const std::string with_tags = std::string("{") + frames + R"(, "meta": {"app": "made with aseprite", "frameTags": [
        {"name": "pp", "from": 0, "to": 3, "direction": "pingpong"},
        {"name": "back", "from": 1, "to": 1000, "direction": "reverse"},
        {"name": "none", "from": 3, "to": 1}]},
        "animations": {"listed": ["d", "zz", "a"], "unknown": ["zz"], "odd": 3}})";
    const SheetRead read = read_sprite_sheet(with_tags, 12, 8);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.kind, SheetKind::aseprite);
    ASSERT_EQ(read.cells.size(), 4u);
    EXPECT_EQ(read.cells[0].offset_x, 2);  // clamped to source_w - w
    EXPECT_EQ(read.cells[0].source_w, 6);
    EXPECT_EQ(read.cells[0].duration_ms, 100);
    EXPECT_EQ(read.cells[1].duration_ms, 50);
    EXPECT_TRUE(read.cells[2].rotated);
    EXPECT_EQ(names_of(read), (std::vector<std::string>{"pp", "back", "listed"}));
    EXPECT_EQ(read.animations[0].cells, (std::vector<uint32_t>{0, 1, 2, 3, 2, 1}));
    EXPECT_EQ(read.animations[1].cells, (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(read.animations[2].cells, (std::vector<uint32_t>{3, 0}));

    const struct {
        const char* name;
        std::string text;
        bool ok;
        SheetKind kind;
    } cases[] = {
        {"capital A", std::string("{") + frames + R"(, "meta": {"app": "Aseprite editor"}})", true,
         SheetKind::texturepacker},
        {"no meta", std::string("{") + frames + "}", true, SheetKind::texturepacker},
        {"zero width", R"({"frames": [{"frame": {"x": 0, "y": 0, "w": 4, "h": 4}}, {"frame": {"x": 0, "y": 0, "w": 0, "h": 4}}]})",
         false, SheetKind::none},
        {"rotated past the edge", R"({"frames": {"r": {"frame": {"x": 8, "y": 0, "w": 2, "h": 6}, "rotated": true}}})",
         false, SheetKind::none},
        {"no frame object", R"({"frames": {"r": {"x": 0}}})", false, SheetKind::none},
        {"an untrimmed size past the largest cell",
         R"({"frames": [{"frame": {"x": 0, "y": 0, "w": 4, "h": 4}, "sourceSize": {"w": 100000, "h": 100000}}]})",
         false, SheetKind::none},
        {"an untrimmed size of the largest cell",
         R"({"frames": [{"frame": {"x": 0, "y": 0, "w": 4, "h": 4}, "sourceSize": {"w": 8192, "h": 4}}]})", true,
         SheetKind::texturepacker},
        {"no frames", R"({"meta": {}})", false, SheetKind::none},
        {"empty frames", R"({"frames": {}})", false, SheetKind::none},
    };
    for (const auto& c : cases) {
        const SheetRead r = read_sprite_sheet(c.text, 12, 8);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.kind, c.kind) << c.name;
    }
}

TEST(SpriteSheet, GodotResource) {
    SpriteSheetInfo info = info_of(grid(8, 8, 16), "Walk", 0);
    info.image = "he\"ro\x01.png";
    const std::string text = write_godot_sprite_frames(info);
    EXPECT_EQ(text.substr(0, text.find('\n')), "[gd_resource type=\"SpriteFrames\" load_steps=66 format=3]");
    EXPECT_NE(text.find("path=\"he\\\"ro.png\""), std::string::npos);
    EXPECT_NE(text.find("[sub_resource type=\"AtlasTexture\" id=\"cell_63\"]\natlas = ExtResource(\"1\")\n"
                        "region = Rect2(112, 112, 16, 16)\n"),
              std::string::npos);
    EXPECT_NE(text.find("\"loop\": true,\n\"name\": &\"Walk_S\",\n\"speed\": 1.0000\n}"), std::string::npos);
    const std::string still = write_godot_sprite_frames(info_of(grid(4, 1, 16), "", 0));
    EXPECT_NE(still.find("\"loop\": false"), std::string::npos);
    EXPECT_EQ(still.find("\"loop\": true"), std::string::npos);
    const std::string none = write_godot_sprite_frames(info_of(grid(0, 1, 16), "", 0));
    EXPECT_NE(none.find("[resource]\nanimations = []\n"), std::string::npos);
    EXPECT_EQ(none.back(), '\n');
}

TEST(SpriteSheet, SideFiles) {
    EXPECT_EQ(sheet_side_files(L"C:\\sheets\\hero.png"),
              (std::vector<std::wstring>{L"C:\\sheets\\hero.json", L"C:\\sheets\\hero_aseprite.json",
                                         L"C:\\sheets\\hero_texturepacker.json"}));
    EXPECT_EQ(sheet_side_files(L"d/.hidden")[0], L"d/.hidden.json");
    EXPECT_EQ(sheet_side_files(L"a.b.png:stream")[0], L"a.b.json");
}

}  // namespace
}  // namespace tarnwick::dopus
