// The tile-map picture decoder on maps written into a temporary folder: side
// files through the model-reference rules, pictures sized from their headers,
// probes and the LDtk size memo, and every cut of a map.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "log_capture.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/tile_map_source.h"
#include "tarnwick/image/image_registry.h"
#include "test_support.h"

using namespace tarnwick;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using tw_test::TempDir;
using tw_test::write_all;

namespace {

// The decoder is built on the first call and then shared by the tests in this file, so state it
// keeps between calls carries over from one test to the next.
const ImageDecoder& tiled() {
    static const auto d = make_tiled_decoder();
    return *d;
}

// Bytes are copied one for one without any text conversion, so damaged bytes such as 0xFF in a
// test map reach the decoder unchanged.
Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

void write_file(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    write_all(p, b);
}
void write_text(const fs::path& p, const std::string& s) { write_file(p, as_bytes(s)); }

// A w x h PNG of one colour (R, G, B, A).
Bytes png(uint32_t w, uint32_t h, std::array<uint8_t, 4> c) {
    Bytes px;
    // One pass appends the four channel bytes of one pixel, so 8 x 4 gives 32 pixels and 128
    // bytes. The product is 32-bit, which suits only small pictures like the ones here.
    for (uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), c.begin(), c.end());
    return encode_png_channels(px, w, h, 4);
}

// A PNG whose header declares w x h and which holds no pixels.
Bytes png_header_only(uint32_t w, uint32_t h) {
    // The eight signature bytes must come first, then IHDR, then IEND. With no IDAT between them,
    // a refusal that quotes the size can only have come from the header.
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    append_png_chunk(out, "IHDR", png_ihdr(w, h));
    append_png_chunk(out, "IEND", {});
    return out;
}

// A 2 x 1 orthogonal map of 4-pixel tiles: gid 1 from `tileset` at (0, 0),
// gid 2 at (1, 0).
std::string map_text(const std::string& tileset) {
    // The picture is 8 x 4 pixels. Beside the two tiles there is an object rectangle from (1, 1)
    // to (3, 3), whose outline still draws when the tiles cannot. Tests that expect a success
    // without tile pictures rely on it. An empty `tileset` gives a map with no set at all.
    return "<?xml version=\"1.0\"?>\n<map orientation=\"orthogonal\" width=\"2\" height=\"1\" tilewidth=\"4\" "
           "tileheight=\"4\">\n" +
           tileset +
           "<layer name=\"g\" width=\"2\" height=\"1\"><data encoding=\"csv\">1,2</data></layer>\n"
           "<objectgroup><object x=\"1\" y=\"1\" width=\"2\" height=\"2\"/></objectgroup>\n</map>\n";
}

// The name goes into the attribute as it stands, with no XML escaping, so a caller must not pass a
// quote, an ampersand or an angle bracket.
std::string external(const std::string& source) { return "<tileset firstgid=\"1\" source=\"" + source + "\"/>\n"; }

// An 8 x 4 sheet holds two 4-pixel tiles side by side, which become gids 1 and 2 when the map
// gives firstgid 1. The image name is resolved from the folder of the tileset file, not from the
// folder of the map.
std::string tsx(const std::string& image) {
    return "<?xml version=\"1.0\"?>\n<tileset name=\"t\" tilewidth=\"4\" tileheight=\"4\" tilecount=\"2\" "
           "columns=\"2\"><image source=\"" + image + "\" width=\"8\" height=\"4\"/></tileset>\n";
}

// The scope tells the decoder which folder the map's side files start from, since the bytes alone
// carry no path. It has to live across the decode call, and it ends on return, so the next call
// can use another folder. An empty folder stands for a map whose place is unknown.
Result<Image> decode_in(const fs::path& folder, const Bytes& bytes) {
    const TileMapSourceScope scope(folder.string());
    return tiled().decode(bytes);
}

// Red, green and blue of a pixel back in 8 bits.
std::array<int, 4> pixel(const Image& image, uint32_t x, uint32_t y) {
    // Pixels are rows of four floats. The row offset is widened to size_t before the
    // multiplication, so it cannot wrap in 32 bits.
    const float* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    // Undoes a 2.2 power curve: 200 is stored as about 0.586, and 0.586 to the power 1/2.2 times
    // 255 rounds back to 200. Negative values are clamped first because a fractional power of a
    // negative number is NaN.
    auto back = [](float v) { return int(std::lround(std::pow(std::max(0.0f, v), 1 / 2.2f) * 255)); };
    // Alpha has no curve, so it is only scaled: 1.0 gives 255.
    return {back(p[0]), back(p[1]), back(p[2]), int(std::lround(p[3] * 255))};
}

}  // namespace

TEST(TiledDecoder, ExternalTilesetOneFolderUpIsDrawn) {
    TempDir dir;
    write_text(dir / "sets/t.tsx", tsx("pics/tiles.png"));
    Bytes px;  // the left tile red, the right one green
    for (uint32_t i = 0; i < 32; ++i) {
        // i % 8 is the column in an 8-pixel row, so columns 4 to 7 belong to the right tile; i =
        // 12 is column 4 of row 1 and turns green.
        const bool right = i % 8 >= 4;
        px.insert(px.end(), {uint8_t(right ? 10 : 200), uint8_t(right ? 220 : 10), 10, 255});
    }
    write_file(dir / "sets/pics/tiles.png", encode_png_channels(px, 8, 4, 4));
    // The map itself is passed as bytes and never written. This folder is only the point from
    // which ../sets/t.tsx is resolved.
    fs::create_directories(dir / "maps");
    const Bytes map = as_bytes(map_text(external("../sets/t.tsx")));
    const Result<Image> image = decode_in(dir / "maps", map);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->width, 8u);
    EXPECT_EQ(image->height, 4u);
    EXPECT_EQ(image->transfer, 1u);
    // Opposite corners show that each gid took its own tile: (0, 0) lies in the left cell and (7,
    // 3) in the right one. Both are clear of the object's outline, which would otherwise hide the
    // tile colour.
    EXPECT_EQ(pixel(*image, 0, 0), (std::array<int, 4>{200, 10, 10, 255}));
    EXPECT_EQ(pixel(*image, 7, 3), (std::array<int, 4>{10, 220, 10, 255}));
}

TEST(TiledDecoder, HostileSideFileNamesAreRefused) {
    TempDir dir;
    write_text(dir / "x.tsx", tsx("tiles.png"));
    write_all(dir / "tiles.png", png(8, 4, {1, 2, 3, 255}));
    fs::create_directories(dir / "a/b/c");
    // Forward slashes keep the path in the same form on every platform when it is put into the map
    // text.
    const std::string absolute = (dir / "x.tsx").generic_string();
    // The first and last names lead to the x.tsx that was written above, so they are not refused
    // for want of a file. The last one enters a/ and climbs four times, a net climb of three from
    // a/b/c. The others are drive, server, device, stream and reserved-name forms.
    const char* refused[] = {"../../../x.tsx", "C:/x.tsx", "c:x.tsx", "//server/share/x.tsx",
                             "\\\\server\\share\\x.tsx", "\\\\?\\C:\\x.tsx", "x.tsx:stream", "nul",
                             "a/../../../../x.tsx"};
    for (const char* name : refused) {
        const Result<Image> image = decode_in(dir / "a/b/c", as_bytes(map_text(external(name))));
        EXPECT_FALSE(image.ok()) << name;
        // Nineteen characters cover "tiled: the tileset " up to the name. The reason after the
        // name differs between the cases, so it is checked separately.
        EXPECT_EQ(image.error().substr(0, 19), "tiled: the tileset ") << name;
        // With the reason, not only that it was not read.
        EXPECT_NE(image.error().find("could not be read (refused: "), std::string_view::npos) << image.error();
    }
    // The loop accepts any refusal reason; this pins the whole text for a climb that is too high.
    EXPECT_EQ(decode_in(dir / "a/b/c", as_bytes(map_text(external("../../../x.tsx")))).error(),
              "tiled: the tileset ../../../x.tsx could not be read (refused: the path escapes the map's folder)");
    // An absolute path is refused even when it names the very file.
    EXPECT_FALSE(decode_in(dir / "a/b", as_bytes(map_text(external(absolute)))).ok());
    // No folder known: nothing beside the map is read.
    EXPECT_FALSE(decode_in("", as_bytes(map_text(external("x.tsx")))).ok());
    // Two levels up is the limit, and it is reached, however the name gets there.
    for (const char* name : {"../x.tsx", "../../x.tsx", "sets/../../../x.tsx"}) {
        // Only "../x.tsx" starts with "../x", so it is decoded from a, one level below x.tsx, and
        // the other two from a/b, two levels below. "sets/../../../x.tsx" passes although no sets
        // folder was written: the climbs count net, one down and three up making two.
        const fs::path folder = std::string_view(name).starts_with("../x") ? dir / "a" : dir / "a/b";
        const Result<Image> image = decode_in(folder, as_bytes(map_text(external(name))));
        EXPECT_TRUE(image.ok()) << name << ": " << image.error();
    }
}

TEST(TiledDecoder, PicturesThatMayNotBeDrawnAreWarnedOnceAndLeftOut) {
    TempDir dir;
    // 20000 x 8 is only 160,000 pixels, so the limit on a side is what refuses it.
    write_all(dir / "big.png", png_header_only(20000, 8));
    // Both sides are well under 16384, but the picture is one row larger than 8192 x 8192, so the
    // limit on the pixel count is what refuses it.
    write_all(dir / "many.png", png_header_only(8192, 8193));
    // This is a complete map in its own right, so it is refused for being a map and not for being
    // damaged.
    write_text(dir / "other.tmx", map_text(""));
    // `warning` is looked for in the captured log, while `note` must match the start of the note
    // on the decoded image. That is why some texts in the table stop early.
    struct Case {
        const char* image;
        const char* warning;
        const char* note;
    } cases[] = {
        {"big.png", "big.png was not decoded: the picture is 20000x8, more than 16384 a side or 64 megapixels",
         "the tileset picture big.png could not be decoded (the picture is 20000x8, more than 16384 a side or 64 "
         "megapixels): its tiles are left out"},
        {"many.png", "many.png was not decoded: the picture is 8192x8193",
         "the tileset picture many.png could not be decoded (the picture is 8192x8193"},
        {"other.tmx", "other.tmx was not decoded: a map's picture is itself a map",
         "the tileset picture other.tmx could not be decoded (a map's picture is itself a map): its tiles are left "
         "out"},
        {"gone.png", "gone.png could not be opened", "the tileset picture gone.png is missing: its tiles are left out"},
        // Two levels up is within reach, and the picture is not there.
        {"../../p27b-outside.png", "p27b-outside.png could not be opened (refused: not found beside the map)",
         "the tileset picture ../../p27b-outside.png is missing: its tiles are left out"},
        {"../../../p27b-outside.png",
         "p27b-outside.png could not be opened (refused: the path escapes the map's folder)",
         "the tileset picture ../../../p27b-outside.png could not be read (refused: the path escapes the map's "
         "folder): its tiles are left out"},
        {"../../../../etc/p27b.png", "p27b.png could not be opened (refused: the path escapes the map's folder)",
         "the tileset picture ../../../../etc/p27b.png could not be read (refused: the path escapes the map's "
         "folder): its tiles are left out"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps a warning from an earlier picture from satisfying a
        // later check.
        tw_test::LogCapture log;
        // The tileset claims an 8 x 4 picture whatever the file holds. The expected texts quote
        // 20000x8, so the limits go by the picture's own header and not by what the map says.
        const std::string inline_set = "<tileset firstgid=\"1\" tilewidth=\"4\" tileheight=\"4\"><image source=\"" +
                                       std::string(c.image) + "\" width=\"8\" height=\"4\"/></tileset>\n";
        const Result<Image> image = decode_in(dir.path(), as_bytes(map_text(inline_set)));
        // A picture that cannot be used does not fail the decode here, because the object in the
        // map still draws.
        ASSERT_TRUE(image.ok()) << c.image << ": " << image.error();
        EXPECT_TRUE(log.has(c.warning)) << c.image;
        EXPECT_EQ(image->note.substr(0, std::string_view(c.note).size()), c.note) << c.image;
        // The tiles are left out; the object's outline still draws.
        EXPECT_EQ(pixel(*image, 0, 0)[3], 0) << c.image;
        EXPECT_EQ(pixel(*image, 1, 1)[3], 255) << c.image;
    }
}

// A map whose pictures are partly gone draws what it can and says which
// picture is missing and what it leaves out; one that draws nothing at all
// without them is refused with the same words.
TEST(TiledDecoder, AMissingPictureIsNamedAndWhatRemainsIsDrawn) {
    TempDir dir;
    write_all(dir / "red.png", png(8, 4, {200, 10, 10, 255}));
    // A sheet of two tiles takes two gids, so a second set has to start at 3: gids 1 and 2 belong
    // to the first set, and 3 is the first tile of the second.
    auto inline_set = [](uint32_t first, const char* image) {
        return "<tileset firstgid=\"" + std::to_string(first) + "\" tilewidth=\"4\" tileheight=\"4\"><image source=\"" +
               image + "\" width=\"8\" height=\"4\"/></tileset>\n";
    };
    // Unlike map_text, these maps have no object, so tiles and image layers are all that can draw.
    // That is what lets a missing picture leave nothing and turn into a refusal.
    const std::string head =
        "<?xml version=\"1.0\"?>\n<map orientation=\"orthogonal\" width=\"2\" height=\"1\" tilewidth=\"4\" "
        "tileheight=\"4\">\n";
    auto layer = [](const char* cells) {
        return std::string("<layer name=\"g\" width=\"2\" height=\"1\"><data encoding=\"csv\">") + cells +
               "</data></layer>\n";
    };
    // sky.png is never written, so a case with this layer always has a missing picture.
    const std::string image_layer = "<imagelayer><image source=\"sky.png\"/></imagelayer>\n";
    struct Case {
        const char* what;
        std::string map;
        const char* text;   // the note, or the refusal after "tiled: "
        bool drawn;         // else refused
        // Alpha expected in the left and right cells, read only when the map is drawn. A cell
        // holding gid 0 is empty, so "1,0" gives 255 and 0 with nothing reported for that cell.
        int left_alpha, right_alpha;
    } cases[] = {
        {"one set of two gone", head + inline_set(1, "red.png") + inline_set(3, "sets/desert.png") + layer("1,3") +
                                    "</map>\n",
         "the tileset picture sets/desert.png is missing: its tiles are left out", true, 255, 0},
        {"the only set gone", head + inline_set(1, "sets/desert.png") + layer("1,2") + "</map>\n",
         "the tileset picture sets/desert.png is missing: its tiles are left out", false, 0, 0},
        {"an image layer gone", head + inline_set(1, "red.png") + layer("1,0") + image_layer + "</map>\n",
         "the image layer's picture sky.png is missing: the layer is left out", true, 255, 0},
        {"a set and a layer gone", head + inline_set(1, "a.png") + layer("1,1") + image_layer + "</map>\n",
         "the image layer's picture sky.png is missing: the layer is left out; the tileset picture a.png is "
         "missing: its tiles are left out",
         false, 0, 0},
        {"a name beyond ASCII", head + inline_set(1, "red.png") + inline_set(3, "d\u00E9s.png") + layer("1,3") +
                                    "</map>\n",
         "the tileset picture d\u00E9s.png is missing: its tiles are left out", true, 255, 0},
        // Damaged bytes are not quoted, escaped or not.
        {"a damaged name", head + inline_set(1, "red.png") + inline_set(3, "d\xFFs.png") + layer("1,3") + "</map>\n",
         "a tileset picture whose name is not readable text could not be read (refused: the reference is not valid "
         "UTF-8, so it names no file): its tiles are left out",
         true, 255, 0},
        {"nothing gone", head + inline_set(1, "red.png") + layer("1,2") + "</map>\n", "", true, 255, 255},
    };
    for (const Case& c : cases) {
        const Result<Image> image = decode_in(dir.path(), as_bytes(c.map));
        // A refusal carries the same words that a drawn map would have in its note, after the
        // "tiled: " prefix. There are no pixels to look at, so the loop moves on.
        if (!c.drawn) {
            ASSERT_FALSE(image.ok()) << c.what;
            EXPECT_EQ(image.error(), std::string("tiled: ") + c.text) << c.what;
            continue;
        }
        ASSERT_TRUE(image.ok()) << c.what << ": " << image.error();
        // The whole note is compared, so a map with nothing missing must have an empty one. With
        // two losses they are joined by "; ", the image layer first even though the tileset stands
        // earlier in the map.
        EXPECT_EQ(image->note, c.text) << c.what;
        // Cells are 4 pixels wide, so x = 1 falls in the left one and x = 5 in the right one.
        EXPECT_EQ(pixel(*image, 1, 1)[3], c.left_alpha) << c.what;
        EXPECT_EQ(pixel(*image, 5, 1)[3], c.right_alpha) << c.what;
    }
}

TEST(TiledDecoder, ProbesAndTexts) {
    struct Case {
        const char* what;
        std::string head;
        // An orthogonal map is cells times tile size: 3 x 16 = 48 by 2 x 8 = 16. An isometric one
        // is a diamond: (4 + 2) x 64 / 2 = 192 by (4 + 2) x 32 / 2 = 96.
        uint32_t width, height;
        // An empty text means the probe must succeed. Among the failures, "tilewidth" must not be
        // taken for "width", attributes pushed past the first 1024 bytes are not found, and
        // (99999999994 + 2) x 199999999 is about 2.0e19, beyond the 1.8e19 that 64 bits hold, so
        // it must fail and not wrap to a plausible size.
        std::string error;
    } cases[] = {
        {"orthogonal", "<map width=\"3\" height=\"2\" tilewidth=\"16\" tileheight=\"8\">", 48, 16, ""},
        {"isometric", "<map orientation=\"isometric\" width=\"4\" height=\"2\" tilewidth=\"64\" tileheight=\"32\">",
         192, 96, ""},
        {"width 0", "<map width=\"0\" height=\"2\" tilewidth=\"16\" tileheight=\"8\">", 0, 0, "tiled: no map size"},
        {"width only inside tilewidth", "<map height=\"2\" tilewidth=\"16\" tileheight=\"8\">", 0, 0,
         "tiled: no map size"},
        {"past 1024 bytes", "<map " + std::string(1100, ' ') + "width=\"3\" height=\"2\" tilewidth=\"16\" tileheight=\"8\">",
         0, 0, "tiled: no map size"},
        {"sides whose product overflows",
         "<map orientation=\"isometric\" width=\"99999999994\" height=\"2\" tilewidth=\"199999999\" tileheight=\"8\">",
         0, 0, "tiled: no map size"},
        {"neither", "<png>", 0, 0, "tiled: not a Tiled or LDtk map"},
    };
    for (const Case& c : cases) {
        const Result<ImageInfo> info = tiled().probe(as_bytes(c.head));
        // A successful result has an empty error, so this one comparison serves both kinds of
        // case.
        EXPECT_EQ(info.error(), c.error) << c.what;
        if (!info.ok()) continue;
        EXPECT_EQ(info->width, c.width) << c.what;
        EXPECT_EQ(info->height, c.height) << c.what;
        EXPECT_EQ(info->channels, 4u) << c.what;
    }
    const Bytes map = as_bytes(map_text(""));
    // The registry has to recognise the map from its first 64 bytes. first(64) needs at least that
    // many, which map_text always gives.
    EXPECT_EQ(image_decoders().find(std::span(map).first(64))->name(), "tiled");
    auto cancel = [](void*) { return true; };
    // The callback asks to stop the first time it is called, and the decode must report that as an
    // error instead of returning a partial picture. The unary plus turns the lambda into a plain
    // function pointer.
    EXPECT_EQ(tiled().decode_scaled(map, 10, 10, +cancel, nullptr).error(), "tiled: cancelled");
    EXPECT_EQ(tiled().decode(as_bytes("<map width=\"2\">")).error().substr(0, 7), "tiled: ");
}

TEST(TiledDecoder, MapsOpeningWithADocumentTypeLineAreFound) {
    // The document type line and a comment push <map past the registry's
    // 64-byte head; the line's root name says what the file is.
    const Bytes map = tw_test::read_all(tw_test::testdata("images/tiled/doctype_line.tmx"));
    const ImageDecoder* found = image_decoders().find(std::span(map).first(64));
    // A fatal check, because the next line dereferences the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), "tiled");
    TempDir dir;
    write_file(dir / "tiles.png", png(8, 4, {255, 0, 0, 255}));
    // This decode goes through the registry and not through decode_in, so the test sets the folder
    // itself and keeps it until the decode is done.
    const TileMapSourceScope scope(dir.path().string());
    const DecodeOutcome drawn = image_decoders().decode(map);
    ASSERT_TRUE(drawn.ok()) << drawn.error();
    EXPECT_EQ(drawn->width, 8u);
    EXPECT_EQ(drawn->height, 4u);
    EXPECT_EQ(pixel(*drawn, 1, 1), (std::array<int, 4>{255, 0, 0, 255}));
    // Another document type is no map.
    const Bytes page = as_bytes("<!DOCTYPE html>\n<html><body><map name=\"m\"></map></body></html>");
    // Fifteen bytes are exactly "<!DOCTYPE html>", so the <map> element further on is out of sight
    // and the root name alone must rule the page out.
    EXPECT_FALSE(tiled().sniff(std::span(page).first(15)));
}

TEST(TiledDecoder, LdtkSizesAreRememberedPerThread) {
    TempDir dir;
    // The 48 x 32 size stands only in this level file. The project entry below has no size of its
    // own, so probing it has to open the side file.
    const std::string level =
        "{\"worldX\": 0, \"worldY\": 0, \"pxWid\": 48, \"pxHei\": 32, \"layerInstances\": []}";
    write_text(dir / "lv/L0.ldtkl", level);
    const Bytes project = as_bytes(
        "{\"__header__\": {\"fileType\": \"LDtk Project JSON\"}, \"defaultGridSize\": 16, \"defs\": {\"tilesets\": "
        "[]}, \"levels\": [{\"layerInstances\": null, \"externalRelPath\": \"lv/L0.ldtkl\"}]}");
    const TileMapSourceScope scope(dir.path().string());
    // The probe gets 64 bytes and the full length but not the whole project. The level list may
    // lie beyond the head, so it must ask for the file and not guess a size.
    ImageProbe window{std::span(project).first(64), {}, project.size(), {}};
    EXPECT_EQ(tiled().probe_window(window).error(), "tiled: an LDtk project's size needs the whole file");
    window.whole = project;
    // This call reads the level and fills the memo, so it has to come before the file is removed.
    Result<ImageInfo> first = tiled().probe_window(window);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->width, 48u);
    EXPECT_EQ(first->height, 32u);
    // The level is gone, but the same bytes from the same folder are not
    // read again.
    fs::remove(dir / "lv/L0.ldtkl");
    // probe and probe_window share the memo: the size was stored through one and is found through
    // the other.
    Result<ImageInfo> second = tiled().probe(project);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(second->width, 48u);
    // Another folder is another key: now the level is missing.
    const TileMapSourceScope elsewhere((dir / "lv").string());
    EXPECT_EQ(tiled().probe(project).error(), "tiled: no world size");
}

// A damaged word of the map is never quoted back, escaped or not.
TEST(TiledDecoder, DamagedWordsAreNotQuoted) {
    TempDir dir;
    // 0xCF opens a two-byte UTF-8 sequence and the "g" after it cannot continue one, so the word
    // is not valid text.
    const Bytes map = as_bytes("<?xml version=\"1.0\"?>\n<map orientation=\"orth\xCFgonal\" width=\"2\" "
                               "height=\"1\" tilewidth=\"4\" tileheight=\"4\"></map>\n");
    EXPECT_EQ(decode_in(dir.path(), map).error(), "tiled: the map's orientation is damaged (not readable text)");
    // Byte 0x01 is valid UTF-8 but a control character. The name is therefore looked up and
    // reported as not found, yet still left out of the message.
    const Bytes set = as_bytes(map_text(external("set\x01.tsx")));
    EXPECT_EQ(decode_in(dir.path(), set).error(),
              "tiled: a tileset whose name is not readable text could not be read (refused: not found beside the map)");
}

TEST(TiledDecoder, EveryCutOfAMapFailsCleanly) {
    TempDir dir;
    write_all(dir / "tiles.png", png(8, 4, {1, 2, 3, 255}));
    const std::string tmx =
        map_text("<tileset firstgid=\"1\" tilewidth=\"4\" tileheight=\"4\"><image source=\"tiles.png\" width=\"8\" "
                 "height=\"4\"/></tileset>\n");
    // The same small picture as an LDtk project: one 8 x 4 level whose single tile, number 1 of
    // tiles.png, sits at pixel (4, 0).
    const std::string ldtk =
        "{\"__header__\": {\"fileType\": \"LDtk Project JSON\"}, \"defaultGridSize\": 4, \"defs\": {\"tilesets\": "
        "[{\"uid\": 1, \"tileGridSize\": 4, \"pxWid\": 8, \"pxHei\": 4, \"relPath\": \"tiles.png\"}]}, \"levels\": "
        "[{\"worldX\": 0, \"worldY\": 0, \"pxWid\": 8, \"pxHei\": 4, \"layerInstances\": [{\"__gridSize\": 4, "
        "\"__tilesetDefUid\": 1, \"gridTiles\": [{\"px\": [4, 0], \"t\": 1}]}]}]}";
    for (const std::string& whole : {tmx, ldtk}) {
        // The uncut text must decode first. Otherwise a wrong folder or picture could make the
        // cuts fail for reasons that have nothing to do with the cutting.
        const Result<Image> full = decode_in(dir.path(), as_bytes(whole));
        ASSERT_TRUE(full.ok()) << full.error();
        // Starts at 0, the empty input, and stops one byte short of the whole text.
        for (size_t n = 0; n < whole.size(); ++n) {
            const Result<Image> cut = decode_in(dir.path(), as_bytes(whole.substr(0, n)));
            // A cut may still succeed, for instance when only the newline after </map> is gone, so
            // success is allowed and only failures are checked for the decoder's prefix. The probe
            // after it just has to return.
            if (!cut.ok()) {
                EXPECT_EQ(cut.error().substr(0, 7), "tiled: ") << n;
            }
            (void)tiled().probe(as_bytes(whole.substr(0, n)));
        }
    }
}
