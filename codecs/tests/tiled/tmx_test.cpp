// The TMX reader on small maps that show its decisive cases: recognition and
// header refusals, the value conventions, tilesets inline and external
// (through the side-file reader), every layer encoding with its refusals and
// the inflate bound, the cell budget, and the layer tree with its objects.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#if TW_HAVE_LIBZSTD
#include <zstd.h>
#endif

#include "tiled/tmx.h"
#include "zlib_oracle.h"

using namespace tarnwick::codecs::tiled;
using Bytes = std::vector<uint8_t>;

namespace {

// High enough that only the tests passing their own limit meet the cell budget.
constexpr uint64_t any_cells = uint64_t(1) << 40;

// Side files by name, as the caller's resolver would hand them over.
struct Files {
    std::map<std::string, std::string> files;
    // The names in the order the reader asked for them, which lets a test check the exact spelling
    // it was handed.
    std::vector<std::string> asked;
    static bool read(void* user, std::string_view name, Bytes& bytes) {
        Files& self = *static_cast<Files*>(user);
        // Recorded before the lookup, so names that turn out to be missing are listed as well.
        self.asked.emplace_back(name);
        auto it = self.files.find(std::string(name));
        if (it == self.files.end()) return false;
        bytes.assign(it->second.begin(), it->second.end());
        return true;
    }
    // The result points at this object, which must outlive the decode call that uses it.
    SideFiles reader() { return SideFiles{&Files::read, this}; }
};

// Returns the error text, empty on success. Without files the reader gets no way to fetch an
// external tileset.
std::string decode(const std::string& text, TileMap& map, Files* files = nullptr, uint64_t max_cells = any_cells) {
    return decode_tmx(text, files ? files->reader() : SideFiles{}, max_cells, map);
}

// The attributes argument replaces the default width and height, so a caller who passes its own
// must give both if it needs them. The default of 4 x 2 is what makes eight ids a full layer in
// the tests below.
std::string map_text(const std::string& body, const std::string& attributes = "width=\"4\" height=\"2\"") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" " +
           attributes + " tilewidth=\"16\" tileheight=\"16\">" + body + "</map>";
}

// Packs three bytes into 24 bits and writes them as four 6-bit characters. The bytes 7, 0, 0 give
// the indices 1, 48, 0, 0 and so "BwAA".
std::string base64(const Bytes& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        // Needs no mask, as v has at most 24 bits and the shift leaves 6.
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        // A group short of its second or third byte is filled up with "=", so the length stays a
        // multiple of four.
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

// Four bytes for each id, lowest first, as TMX stores them: 0x80000003 becomes 03 00 00 80.
Bytes ids_bytes(const std::vector<uint32_t>& ids) {
    Bytes b;
    for (uint32_t id : ids)
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(id >> (8 * k)));
    return b;
}

// zlib (windowBits 15) or gzip (31) streams made by zlib.
Bytes deflate_with(const Bytes& data, int window_bits) { return tw_test::zlib_wrapped_deflate(data, window_bits); }

// Gids alone, in cell order; the flip flags are kept in a separate field and do not show here.
std::vector<uint32_t> gids_of(const TileMap& map) {
    std::vector<uint32_t> g;
    for (const MapCell& c : map.cells) g.push_back(c.gid);
    return g;
}

}  // namespace

// The first cases turn on how the start is recognised: "<map" followed by a carriage return is
// refused here, while the successful read further down has a line feed in that place. The others
// pass recognition and fail on the XML, the root, the orientation or the tile size.
TEST(TmxReader, RecognitionAndHeaderTexts) {
    struct Case {
        std::string name, text, error;
    } cases[] = {
        {"carriage return after <map", "<?xml version=\"1.0\"?>\r\n<map\r\n tilewidth=\"16\" tileheight=\"16\"></map>",
         "not a Tiled map"},
        {"map start past 512 bytes", "<!--" + std::string(600, ' ') + "--><map tilewidth=\"1\"></map>",
         "not a Tiled map"},
        {"not XML", "<map tilewidth=\"16\" tileheight=\"16\"><layer></map", "the map is not XML"},
        {"another root", "<tileset><map width=\"1\"/></tileset>", "the file's root is not a map"},
        {"orientation in capitals", "<map orientation=\"Isometric\" tilewidth=\"16\" tileheight=\"16\"/>",
         "the map is Isometric"},
        {"orientation in another language", "<map orientation=\"isom\xC3\xA9trique\" tilewidth=\"16\"/>",
         "the map is isom\xC3\xA9trique"},
        // Damaged bytes are never quoted: an invalid byte, a control character.
        {"a damaged orientation", "<map orientation=\"orth\xCFgonal\" tilewidth=\"16\" tileheight=\"16\"/>",
         "the map's orientation is damaged (not readable text)"},
        {"an orientation with a control character", "<map orientation=\"iso\x1B[2J\" tilewidth=\"16\"/>",
         "the map's orientation is damaged (not readable text)"},
        {"a cut character", "<map orientation=\"orthogonal\xE2\x82\" tilewidth=\"16\"/>",
         "the map's orientation is damaged (not readable text)"},
        {"no tile height", "<map tilewidth=\"32\"/>", "the map has no tile size"},
    };
    for (const Case& c : cases) {
        TileMap map;
        // A value no case declares, so the check below can tell a cleared map from an untouched
        // one.
        map.width = 99;
        EXPECT_EQ(decode(c.text, map), c.error) << c.name;
        EXPECT_EQ(map.width, 0) << c.name;  // nothing of a failed read stays
    }
    TileMap map;
    ASSERT_EQ(decode("<map\nwidth=\"0\" height=\"3\" tilewidth=\"8\" tileheight=\"4\" orientation=\"hexagonal\" "
                     "hexsidelength=\"6\" staggeraxis=\"x\" staggerindex=\"even\" infinite=\"1\" "
                     "backgroundcolor=\"#80ff0000\"/>",
                     map),
              "");
    EXPECT_EQ(map.orientation, Orientation::Hexagonal);
    // A width of 0 is accepted; it is the tile size that a map cannot do without.
    EXPECT_EQ(map.width, 0);
    EXPECT_EQ(map.height, 3);
    EXPECT_EQ(map.hex_side_length, 6);
    EXPECT_TRUE(map.stagger_x && map.stagger_even && map.infinite);
    // Eight digits are alpha first, then red, green and blue.
    EXPECT_EQ(map.background, 0x80FF0000u);
}

TEST(TmxReader, AttributeValueConventions) {
    // Integers (the map's width), colours (its background) and booleans
    // (a layer's visibility, which decides whether its cells are read).
    struct IntCase {
        // Fractions are cut toward zero, so -3.5 gives -3. The prefixes choose the base: 0x10 is
        // 16, 0b101 is 5 and 0z10 is 12 in base twelve. Underscores between digits are ignored,
        // and text that is no number gives 0 without failing the read.
        const char* written;
        int32_t value;
    } ints[] = {{"12.9", 12}, {"-3.5", -3}, {"0x10", 16}, {"0b101", 5}, {"0z10", 12}, {"1_000", 1000},
                {"abc", 0},   {"0e2", 0},   {"+7", 7}};
    for (const IntCase& c : ints) {
        TileMap map;
        ASSERT_EQ(decode("<map width=\"" + std::string(c.written) + "\" tilewidth=\"1\" tileheight=\"1\"/>", map), "");
        EXPECT_EQ(map.width, c.value) << c.written;
    }
    struct ColourCase {
        // Six digits get an alpha of FF, with or without the "#". The three-digit short form and
        // digits that are not hexadecimal give 0.
        const char* written;
        uint32_t value;
    } colours[] = {{"#80ff0000", 0x80FF0000u}, {"ff0000", 0xFFFF0000u}, {"#fff", 0}, {"#gg0000", 0}};
    for (const ColourCase& c : colours) {
        TileMap map;
        ASSERT_EQ(decode("<map backgroundcolor=\"" + std::string(c.written) + "\" tilewidth=\"1\" tileheight=\"1\"/>",
                         map),
                  "");
        EXPECT_EQ(map.background, c.value) << c.written;
    }
    struct BoolCase {
        // Only "0" and "false" in lower case hide the layer here; "no", "False" and an empty value
        // leave it visible.
        const char* written;
        bool visible;
    } bools[] = {{"no", true}, {"False", true}, {"", true}, {"0", false}, {"false", false}};
    for (const BoolCase& c : bools) {
        TileMap map;
        ASSERT_EQ(decode(map_text("<layer visible=\"" + std::string(c.written) +
                                  "\"><data encoding=\"csv\">1,2,3,4,5,6,7,8</data></layer>"),
                         map),
                  "");
        // All eight ids are non-zero, so a layer that is read gives exactly 8 cells and a hidden
        // one 0.
        EXPECT_EQ(map.cells.size(), c.visible ? 8u : 0u) << c.written;
        EXPECT_EQ(map.layers.size(), 1u) << c.written;  // a hidden layer stays, empty
    }
}

TEST(TmxReader, TilesetsInlineAndExternal) {
    Files files;
    // The file carries a first gid of its own, 99, which must lose against the 257 in the map.
    files.files["tiles/set.tsx"] =
        "<?xml version=\"1.0\"?><tileset firstgid=\"99\" tilewidth=\"32\" tileheight=\"32\" tilecount=\"64\" "
        "columns=\"8\"><image source=\"set.png\" width=\"256\" height=\"256\" trans=\"#ff00ff\"/>"
        "<tileoffset x=\"2\" y=\"-3\"/></tileset>";
    // Mixes a backslash and a slash and climbs out of its folder: "../shared" joined with
    // "..\art/up.png" has to come out as "../art/up.png".
    files.files["../shared/up.tsx"] =
        "<tileset tilewidth=\"16\" tileheight=\"16\"><image source=\"..\\art/up.png\"/></tileset>";
    TileMap map;
    ASSERT_EQ(decode(map_text(R"(<tileset firstgid="1" tilewidth="32" tileheight="32" spacing="2" margin="1">
<image source="./atlas.png" width="256" height="64"/></tileset>
<tileset firstgid="257" source="tiles/set.tsx"/>
<tileset source="../shared/up.tsx"/>
<tileset firstgid="10" tilewidth="8" tileheight="8"><tile id="0"><image source="a.png" width="8" height="9"/></tile>
<tile id="3"/><tile id="5"><image source="sub/../b.png"/></tile></tileset>)"),
                     map, &files),
              "");
    ASSERT_EQ(map.tilesets.size(), 4u);
    // This and the reference below point into map.tilesets and hold only until the map is decoded
    // again further down.
    const Tileset& inline_set = map.tilesets[0];
    EXPECT_EQ(inline_set.first_gid, 1u);
    EXPECT_EQ(inline_set.columns, 7);  // (256 - 2 + 2) / 34
    // The leading "./" is dropped when the reference is joined.
    EXPECT_EQ(inline_set.image_path, "atlas.png");
    // The external set keeps the map's first gid and resolves its picture
    // against its own folder.
    const Tileset& external = map.tilesets[1];
    EXPECT_EQ(external.first_gid, 257u);
    EXPECT_EQ(external.columns, 8);
    EXPECT_EQ(external.tile_count, 64u);
    EXPECT_EQ(external.image_path, "tiles/set.png");
    EXPECT_TRUE(external.has_transparent);
    // The colour keeps a zero top byte; has_transparent is what tells a black key from none.
    EXPECT_EQ(external.transparent, 0x00FF00FFu);
    EXPECT_EQ(external.offset_x, 2);
    EXPECT_EQ(external.offset_y, -3);
    // Neither the map nor the file gives this set a first gid, and it falls back to 1.
    EXPECT_EQ(map.tilesets[2].first_gid, 1u);
    EXPECT_EQ(map.tilesets[2].image_path, "../art/up.png");
    // An image collection: one tile image per tile with a picture.
    EXPECT_TRUE(map.tilesets[3].image_path.empty());
    // Three tiles are listed, but the one with id 3 has no picture and adds nothing.
    ASSERT_EQ(map.tile_images.size(), 2u);
    EXPECT_EQ(map.tile_images[0].gid, 10u);
    EXPECT_EQ(map.tile_images[0].image_path, "a.png");
    EXPECT_EQ(map.tile_images[0].height, 9);
    // The gid is the set's first gid plus the tile's id: 10 + 5 = 15. The ids may have gaps, so
    // the position in the list would be wrong.
    EXPECT_EQ(map.tile_images[1].gid, 15u);
    EXPECT_EQ(map.tile_images[1].image_path, "b.png");
    // The inline sets ask for nothing, and the names arrive in document order as the map writes
    // them.
    EXPECT_EQ(files.asked, (std::vector<std::string>{"tiles/set.tsx", "../shared/up.tsx"}));

    struct Case {
        std::string name, source, error;
    } refusals[] = {
        {"a missing file", "gone.tsx", "the tileset gone.tsx could not be read"},
        {"an empty source", "", "the tileset  could not be read"},
        {"not XML", "bad.tsx", "the tileset bad.tsx is not XML"},
        {"a damaged name", "g\xFFne.tsx", "a tileset whose name is not readable text could not be read"},
        {"a damaged name, not XML", "bad\x7F.tsx", "a tileset whose name is not readable text is not XML"},
    };
    // 7F is a control character. The file exists under that name, so the read gets as far as the
    // XML and shows that the second text hides the name too.
    files.files["bad\x7F.tsx"] = "<tileset <";
    files.files["bad.tsx"] = "<tileset <";
    for (const Case& c : refusals) {
        EXPECT_EQ(decode(map_text("<tileset source=\"" + c.source + "\"/>"), map, &files), c.error) << c.name;
        // The map held four tilesets from the read above, so the first refusal also proves that a
        // failure clears them.
        EXPECT_TRUE(map.tilesets.empty()) << c.name;
    }
    // Absolute references reach the reader as written: the caller refuses them.
    files.asked.clear();
    // No such files are stored, so both reads fail; what counts is the names that were asked for,
    // with drive, share and backslashes intact.
    decode(map_text("<tileset source=\"C:\\maps\\set.tsx\"/>"), map, &files);
    decode(map_text("<tileset source=\"\\\\server\\share\\set.tsx\"/>"), map, &files);
    EXPECT_EQ(files.asked, (std::vector<std::string>{"C:\\maps\\set.tsx", "\\\\server\\share\\set.tsx"}));
}

TEST(TmxReader, LayerEncodings) {
    // Eight ids for the 4 x 2 layer. The zeros are empty cells and 0x80000003 is gid 3 flipped
    // horizontally, so the gids expected back are 1 to 5.
    const std::vector<uint32_t> ids = {1, 2, 0, 0x80000003u, 4, 0, 0, 5};
    const Bytes raw = ids_bytes(ids);
    // Data may be shorter than the layer: four ids are enough for eight cells. Seven base64 bytes
    // give one id and the three left over are dropped. Among plain XML tiles, a missing or
    // unreadable gid counts as empty and elements with another name are passed over.
    struct Case {
        std::string name, data;
        std::vector<uint32_t> gids;  // empty: the error
        std::string error;
    } cases[] = {
        {"csv over lines", "<data encoding=\"csv\">\n1,2,0,2147483651,\n4,0,0,5\n</data>", {1, 2, 3, 4, 5}, ""},
        {"csv in hexadecimal", "<data encoding=\"csv\">0x10,0,0,0</data>", {16}, ""},
        {"plain XML tiles",
         "<data><tile gid=\"1\"/><tile/><tile gid=\"x\"/><tile gid=\"2\"/><other gid=\"9\"/></data>", {1, 2}, ""},
        {"base64 over indented lines", "<data encoding=\"base64\">\n   " + base64(raw).insert(8, "\n   ") + "\n</data>",
         {1, 2, 3, 4, 5}, ""},
        {"base64 with a trailing remainder", "<data encoding=\"base64\">" + base64({7, 0, 0, 0, 9, 9, 9}) + "</data>",
         {7}, ""},
        {"zlib", "<data encoding=\"base64\" compression=\"zlib\">" + base64(deflate_with(raw, 15)) + "</data>",
         {1, 2, 3, 4, 5}, ""},
        {"gzip", "<data encoding=\"base64\" compression=\"gzip\">" + base64(deflate_with(raw, 31)) + "</data>",
         {1, 2, 3, 4, 5}, ""},
        {"compression is ignored for csv", "<data encoding=\"csv\" compression=\"zlib\">3,0,0,0</data>", {3}, ""},
        {"lzma", "<data encoding=\"base64\" compression=\"lzma\">AAAA</data>", {}, "a layer is compressed with lzma"},
        {"Base64 in capitals", "<data encoding=\"Base64\">AAAA</data>", {}, "a layer is encoded as Base64"},
        {"a damaged encoding", "<data encoding=\"base\xB6\x34\">AAAA</data>", {},
         "a layer's encoding is damaged (not readable text)"},
        {"a damaged compression", "<data encoding=\"base64\" compression=\"z\x01ib\">AAAA</data>", {},
         "a layer's compression is damaged (not readable text)"},
        {"a letter in csv", "<data encoding=\"csv\">1,a,3</data>", {}, "a layer's CSV holds something other than a tile id"},
        {"a negative csv id", "<data encoding=\"csv\">1,-2</data>", {}, "a layer's CSV holds something other than a tile id"},
        {"bad base64", "<data encoding=\"base64\">AA*A</data>", {}, "a layer's base64 does not decode"},
        {"broken zlib", "<data encoding=\"base64\" compression=\"zlib\">" + base64({1, 2, 3, 4}) + "</data>", {},
         "a layer's zlib data does not inflate"},
        {"broken gzip", "<data encoding=\"base64\" compression=\"gzip\">" + base64({0x1f, 0x8b, 8, 0}) + "</data>", {},
         "a layer's gzip data does not inflate"},
        {"broken zstd", "<data encoding=\"base64\" compression=\"zstd\">" + base64({1, 2, 3, 4}) + "</data>", {},
         "a layer's zstd data does not decode"},
        // Inflated data may not pass the 4 x 2 cells' 32 bytes.
        {"zlib past the layer's cells",
         "<data encoding=\"base64\" compression=\"zlib\">" + base64(deflate_with(ids_bytes(std::vector<uint32_t>(9, 1)), 15)) +
             "</data>",
         {}, "a layer's zlib data does not inflate"},
        {"gzip past the layer's cells",
         "<data encoding=\"base64\" compression=\"gzip\">" + base64(deflate_with(ids_bytes(std::vector<uint32_t>(9, 1)), 31)) +
             "</data>",
         {}, "a layer's gzip data does not inflate"},
    };
    for (const Case& c : cases) {
        TileMap map;
        // The layer's own size is what bounds the inflated data: 8 cells of 4 bytes are 32, and
        // the nine ids of the last two cases make 36.
        const std::string error = decode(map_text("<layer name=\"l\" width=\"4\" height=\"2\">" + c.data + "</layer>"), map);
        EXPECT_EQ(error, c.error) << c.name;
        // A refused layer must leave neither cells nor the layer entry itself.
        if (c.error.empty()) EXPECT_EQ(gids_of(map), c.gids) << c.name;
        else EXPECT_TRUE(map.cells.empty() && map.layers.empty()) << c.name;
    }
#if TW_HAVE_LIBZSTD
    // compressBound is the largest size the result can have; the buffer is then cut to the bytes
    // really written, so that no padding gets into the base64.
    Bytes packed(ZSTD_compressBound(raw.size()));
    packed.resize(ZSTD_compress(packed.data(), packed.size(), raw.data(), raw.size(), 3));
    TileMap map;
    ASSERT_EQ(decode(map_text("<layer><data encoding=\"base64\" compression=\"zstd\">" + base64(packed) +
                              "</data></layer>"),
                     map),
              "");
    // The layer gives no size and takes the map's 4 x 2, which the eight ids fill exactly.
    EXPECT_EQ(gids_of(map), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
#endif
}

TEST(TmxReader, CellsArePlacedFromTheirOrigins) {
    TileMap map;
    // Width 3 from (10, 20): gid 5 at (11, 20), gid 6 flipped vertically at
    // (10, 21); ids past the layer's cells run on below.
    ASSERT_EQ(decode(map_text(R"(<layer width="3" height="1" startx="10" starty="20">
<data encoding="csv">0,5,0,1073741830</data></layer>
<layer><data encoding="csv"><chunk x="-16" y="0" width="2" height="1">7,0</chunk>
<chunk x="0" y="16" width="1" height="1">8</chunk></data></layer>)",
                              "width=\"3\" height=\"1\" infinite=\"1\""),
                     map),
              "");
    ASSERT_EQ(map.cells.size(), 4u);
    // In the order gid, flags, x, y, layer. The id 1073741830 is 0x40000000 + 6, the vertical flip
    // and gid 6. Chunk positions are cell coordinates of the map and may be negative.
    const MapCell expected[] = {{5, 0, 11, 20, 0}, {6, 0x40000000u, 10, 21, 0}, {7, 0, -16, 0, 1}, {8, 0, 0, 16, 1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(map.cells[i].gid, expected[i].gid) << i;
        EXPECT_EQ(map.cells[i].flags, expected[i].flags) << i;
        EXPECT_EQ(map.cells[i].x, expected[i].x) << i;
        EXPECT_EQ(map.cells[i].y, expected[i].y) << i;
        EXPECT_EQ(map.cells[i].layer, expected[i].layer) << i;
    }
}

// The budget is held against the declared sizes, not the ids present: each layer lists a single id
// and still counts as 8 cells.
TEST(TmxReader, DeclaredCellsAreBoundedBeforeReading) {
    // Two layers of 4 x 2 declare 16 cells; chunks count their own sizes.
    const std::string two_layers = map_text("<layer><data encoding=\"csv\">1</data></layer>"
                                            "<layer><data encoding=\"csv\">1</data></layer>");
    TileMap map;
    // Exactly the limit is still allowed; one less, in the next check, is refused.
    EXPECT_EQ(decode(two_layers, map, nullptr, 16), "");
    EXPECT_EQ(decode(two_layers, map, nullptr, 15), "the map declares more cells than can be decoded");
    // A layer as wide as 32 bits allows, without a byte of data to match.
    EXPECT_EQ(decode(map_text("<layer width=\"2147483647\" height=\"2147483647\"><data encoding=\"csv\"></data></layer>"),
                     map, nullptr, uint64_t(1) << 32),
              "the map declares more cells than can be decoded");
    // The chunk's 10,000,000,000 cells count here, although the layer around it would take only
    // the 8 of the map.
    EXPECT_EQ(decode(map_text("<layer><data><chunk width=\"100000\" height=\"100000\"/></data></layer>"), map, nullptr,
                     1000000),
              "the map declares more cells than can be decoded");
}

// Groups leave no layer of their own; what they set is folded into the layers inside them, and the
// objects that follow show how a shape is chosen.
TEST(TmxReader, GroupsFoldIntoTheirLayers) {
    TileMap map;
    ASSERT_EQ(decode(map_text(R"(<group opacity="0.5" offsetx="16" tintcolor="#80ffffff">
  <layer opacity="0.5" offsetx="8" tintcolor="#808080"><data encoding="csv">1</data></layer>
  <group visible="0"><layer><data encoding="csv">2</data></layer></group>
</group>
<imagelayer repeatx="1"><properties/></imagelayer>
<imagelayer repeaty="true"><image source="../back.png"/></imagelayer>
<objectgroup color="#ff0000" draworder="index">
  <object x="1" y="2" width="3" height="4" rotation="45"/>
  <object gid="2147483651" x="5" y="6"/>
  <object gid="4"><ellipse/></object>
  <object gid="0"/>
  <object visible="0"/>
  <object><point/></object>
  <object><text>hi</text></object>
  <object><polygon points="0,0  10,0 10"/></object>
  <object><polyline points="1,1 2,x"/></object>
</objectgroup>
<objectgroup/>)"),
                     map),
              "");
    ASSERT_EQ(map.layers.size(), 5u);  // the hidden group leaves nothing
    const MapLayer& inner = map.layers[0];
    // Opacities multiply, 0.5 * 0.5, while offsets add up, 16 + 8 = 24.
    EXPECT_FLOAT_EQ(inner.opacity, 0.25f);
    EXPECT_FLOAT_EQ(inner.offset_x, 24);
    // Tints multiply channel by channel: the group gives the alpha of 80 with white, the layer an
    // opaque grey of 80.
    EXPECT_EQ(inner.tint, 0x80808080u);
    EXPECT_EQ(gids_of(map), (std::vector<uint32_t>{1}));
    EXPECT_EQ(map.layers[1].kind, LayerKind::Image_Layer);
    // An image layer without a picture is kept, with an empty path.
    EXPECT_TRUE(map.layers[1].image_path.empty());
    EXPECT_TRUE(map.layers[1].repeat_x);
    EXPECT_EQ(map.layers[2].image_path, "../back.png");
    EXPECT_TRUE(map.layers[2].repeat_y);
    EXPECT_EQ(map.layers[3].color, 0xFFFF0000u);
    // The colour an object group gets when it names none.
    EXPECT_EQ(map.layers[4].color, 0xFFA0A0A4u);
    // A gid makes an object a tile, but an ellipse with a gid stays an ellipse and keeps it, and
    // gid 0 counts as none and leaves a rectangle. Points of all objects share one list: the
    // polygon takes entries 0 and 1, so the polyline starts at 2.
    struct Expected {
        ObjectShape shape;
        uint32_t gid, flags, first_point, point_count;
    } objects[] = {
        {ObjectShape::Rectangle, 0, 0, 0, 0}, {ObjectShape::Tile, 3, 0x80000000u, 0, 0},
        {ObjectShape::Ellipse, 4, 0, 0, 0},   {ObjectShape::Rectangle, 0, 0, 0, 0},
        {ObjectShape::Point, 0, 0, 0, 0},     {ObjectShape::Text, 0, 0, 0, 0},
        {ObjectShape::Polygon, 0, 0, 0, 2},   {ObjectShape::Polyline, 0, 0, 2, 2},
    };
    // Nine objects are listed and the invisible one is left out.
    ASSERT_EQ(map.objects.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(map.objects[i].shape, objects[i].shape) << i;
        EXPECT_EQ(map.objects[i].gid, objects[i].gid) << i;
        EXPECT_EQ(map.objects[i].flags, objects[i].flags) << i;
        EXPECT_EQ(map.objects[i].first_point, objects[i].first_point) << i;
        EXPECT_EQ(map.objects[i].point_count, objects[i].point_count) << i;
        EXPECT_EQ(map.objects[i].layer, 3u) << i;
    }
    EXPECT_FLOAT_EQ(map.objects[0].rotation, 45);
    EXPECT_FLOAT_EQ(map.objects[0].height, 4);
    // The polygon's last "10" has no second half and is dropped, which leaves two points for each
    // shape.
    ASSERT_EQ(map.points.size(), 4u);
    EXPECT_FLOAT_EQ(map.points[1].x, 10);
    EXPECT_FLOAT_EQ(map.points[3].x, 2);
    EXPECT_FLOAT_EQ(map.points[3].y, 0);  // "x" is no number
}

// tiled draws a group's objects top-down unless the group asks for the
// listed order: the reader hands them over in the order they are drawn.
TEST(TmxReader, ObjectsComeInTheirDrawingOrder) {
    const struct {
        const char* group;
        // The x values only number the objects. By y they are -4 (3), 20 (1 and 4) and 30.5 (2),
        // and the sort must be stable for 1 to stay before 4.
        std::vector<float> xs;
    } cases[] = {
        {"<objectgroup>", {3, 1, 4, 2}},                       // by y, equal ones as listed
        {"<objectgroup draworder=\"topdown\">", {3, 1, 4, 2}},
        {"<objectgroup draworder=\"index\">", {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        TileMap map;
        ASSERT_EQ(decode(map_text(std::string(c.group) + R"(
  <object x="1" y="20"/><object x="2" y="30.5"/><object gid="1" x="3" y="-4"/><object x="4" y="20"/>
</objectgroup>
<objectgroup><object x="5" y="0"/></objectgroup>)"),
                         map),
                  "");
        ASSERT_EQ(map.objects.size(), 5u) << c.group;
        std::vector<float> xs;
        for (size_t i = 0; i < 4; ++i) xs.push_back(map.objects[i].x);
        EXPECT_EQ(xs, c.xs) << c.group;
        // Its y of 0 would put it second in a sort across both groups, so its place at the end
        // shows that the groups are kept apart.
        EXPECT_EQ(map.objects[4].layer, 1u) << "each group sorts only its own";
    }
}

// "." and ".." are folded and backslashes become slashes in relative references. A ".." with
// nothing left to cancel is kept, as in "../../a.png". An empty reference stays empty instead of
// naming the folder, and absolute ones, with a leading slash, a drive or a share, come back
// unchanged.
TEST(TmxReader, ReferencesJoinTheirBase) {
    struct Case {
        const char *base, *reference, *joined;
    } cases[] = {
        {"", "a.png", "a.png"},
        {"tiles", "set.png", "tiles/set.png"},
        {"tiles", "../art/a.png", "art/a.png"},
        {"", "../../a.png", "../../a.png"},
        {"../shared", ".\\img\\a.png", "../shared/img/a.png"},
        {"tiles", "", ""},
        {"tiles", "/abs/a.png", "/abs/a.png"},
        {"tiles", "C:\\maps\\a.png", "C:\\maps\\a.png"},
        {"tiles", "\\\\server\\share\\a.png", "\\\\server\\share\\a.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_reference(c.base, c.reference), c.joined) << c.reference;
}
