// The tile-map renderer on records made by hand, with pictures from memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "image/codecs/tile_map_render.h"

using namespace tarnwick;

namespace {

constexpr uint32_t H = 0x80000000u, V = 0x40000000u, D = 0x20000000u, T = 0x10000000u;

// A record over vectors this builder owns; never handed to tt_free.
struct MapBuilder {
    TileMapDecode m{};
    std::vector<TileMapTileset> tilesets;
    std::vector<TileMapTileImage> tile_images;
    std::vector<TileMapLayer> layers;
    std::vector<TileMapCell> cells;
    std::vector<TileMapObject> objects;
    std::vector<TileMapPoint> points;
    std::string pool;

    MapBuilder(int32_t w, int32_t h, int32_t tw, int32_t th, int32_t orientation = 0) {
        m.orientation = orientation;
        m.width = w;
        m.height = h;
        m.tile_width = tw;
        m.tile_height = th;
    }
    TileMapString text(const std::string& s) {
        TileMapString out{uint32_t(pool.size()), uint32_t(s.size())};
        pool += s;
        return out;
    }
    // A tileset of one picture; columns 0 lets the renderer count them.
    MapBuilder& tileset(uint32_t first_gid, int32_t tw, int32_t th, const std::string& picture, int32_t columns = 0) {
        TileMapTileset t{};
        t.first_gid = first_gid;
        t.tile_width = tw;
        t.tile_height = th;
        t.columns = columns;
        t.image_path = text(picture);
        tilesets.push_back(t);
        return *this;
    }
    MapBuilder& layer(uint32_t kind = 0, float opacity = 1, float ox = 0, float oy = 0) {
        TileMapLayer l{};
        l.kind = kind;
        l.opacity = opacity;
        l.offset_x = ox;
        l.offset_y = oy;
        l.tint = 0xFFFFFFFFu;
        l.color = 0xFFA0A0A4u;
        layers.push_back(l);
        return *this;
    }
    MapBuilder& cell(uint32_t gid, int32_t x, int32_t y, uint32_t flags = 0) {
        cells.push_back({gid, flags, x, y, uint32_t(layers.size() - 1)});
        return *this;
    }
    MapBuilder& object(uint32_t kind, float x, float y, float w, float h, std::vector<TileMapPoint> pts = {},
                       uint32_t gid = 0, uint32_t flags = 0) {
        TileMapObject o{};
        o.kind = kind;
        o.layer = uint32_t(layers.size() - 1);
        o.x = x;
        o.y = y;
        o.width = w;
        o.height = h;
        o.gid = gid;
        o.flip_flags = flags;
        o.first_point = uint32_t(points.size());
        o.point_count = uint32_t(pts.size());
        points.insert(points.end(), pts.begin(), pts.end());
        objects.push_back(o);
        return *this;
    }
    const TileMapDecode& record() {
        m.tilesets = tilesets.data();
        m.tileset_count = uint32_t(tilesets.size());
        m.tile_images = tile_images.data();
        m.tile_image_count = uint32_t(tile_images.size());
        m.layers = layers.data();
        m.layer_count = uint32_t(layers.size());
        m.cells = cells.data();
        m.cell_count = uint32_t(cells.size());
        m.objects = objects.data();
        m.object_count = uint32_t(objects.size());
        m.points = points.data();
        m.point_count = uint32_t(points.size());
        m.strings = pool.data();
        m.string_bytes = uint32_t(pool.size());
        return m;
    }
};

// Pictures by path, counting how often each is asked for.
struct Pictures {
    std::map<std::string, RgbaRaster> files;
    std::map<std::string, int> asked;
    PictureLoader loader() {
        return [this](const std::string& path) {
            ++asked[path];
            auto it = files.find(path);
            return it == files.end() ? RgbaRaster{} : it->second;
        };
    }
};

uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// A w x h picture whose pixel (x, y) is red x*40+10, green y*40+10.
RgbaRaster gradient(uint32_t w, uint32_t h) {
    RgbaRaster r{w, h, std::vector<uint32_t>(size_t(w) * h)};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) r.pixels[y * w + x] = rgba(uint8_t(x * 40 + 10), uint8_t(y * 40 + 10), 0);
    return r;
}

RgbaRaster solid(uint32_t w, uint32_t h, uint32_t word) { return {w, h, std::vector<uint32_t>(size_t(w) * h, word)}; }

MapCanvas render(MapBuilder& b, Pictures& p, uint32_t tw = 0, uint32_t th = 0) {
    Result<MapCanvas> c = render_tile_map(b.record(), tw, th, 1.0, p.loader());
    EXPECT_TRUE(c.ok()) << c.error();
    return c.ok() ? c.value() : MapCanvas{};
}

uint32_t at(const MapCanvas& c, uint32_t x, uint32_t y) { return c.pixels[size_t(y) * c.width + x]; }

// The canvas as (red, green) pairs mapped back to the gradient's (x, y).
std::vector<std::pair<int, int>> sources(const MapCanvas& c) {
    std::vector<std::pair<int, int>> out;
    for (uint32_t p : c.pixels) out.push_back({int((p & 255) - 10) / 40, int(((p >> 8) & 255) - 10) / 40});
    return out;
}

}  // namespace

TEST(TileMapRender, SizesScalesAndTheEmptyMap) {
    Pictures p;
    p.files["t.png"] = solid(32, 32, rgba(1, 2, 3));
    MapBuilder b(10, 10, 32, 32);
    b.tileset(1, 32, 32, "t.png").layer().cell(1, 0, 0);
    struct Case {
        uint32_t w, h, out_w, out_h;
    } cases[] = {{0, 0, 320, 320}, {100, 0, 100, 100}, {1000, 1000, 320, 320}, {0, 64, 64, 64}, {50, 200, 50, 50}};
    for (const Case& c : cases) {
        const MapCanvas canvas = render(b, p, c.w, c.h);
        EXPECT_EQ(canvas.width, c.out_w) << c.w << "x" << c.h;
        EXPECT_EQ(canvas.height, c.out_h) << c.w << "x" << c.h;
    }
    MapBuilder empty(0, 0, 32, 32);
    empty.layer(2).object(0, 5, 5, 10, 10);
    EXPECT_EQ(render_tile_map(empty.record(), 0, 0, 1, p.loader()).error(), "tiled: the map draws nothing");
}

TEST(TileMapRender, CanvasCappedAtTwoToTheTwentySix) {
    // 3,000 x 3,000 tiles of 32 pixels: 96,000 pixels a side, drawn at
    // 8192 / 96000 of its size. No picture loads, so no cell draws.
    Pictures p;
    MapBuilder b(3000, 3000, 32, 32);
    b.layer();
    const MapCanvas c = render(b, p);
    EXPECT_EQ(c.width, 8192u);
    EXPECT_EQ(c.height, 8192u);
    EXPECT_NEAR(c.scale, 8192.0 / 96000.0, 1e-12);
}

TEST(TileMapRender, BoundsGrowWithLayerOffsetsAndImagesNotObjects) {
    Pictures p;
    p.files["wide.png"] = solid(8, 4, rgba(9, 9, 9));
    struct Case {
        const char* what;
        uint32_t kind;
        float ox, oy;
        uint32_t width, height;
    } cases[] = {
        {"tile layer moved right", 0, 16, 0, 336, 320},
        {"tile layer moved up", 0, 0, -8, 320, 328},
        {"image beyond the map", 1, 330, 318, 338, 322},
        {"objects", 2, 500, 500, 320, 320},
    };
    for (const Case& c : cases) {
        MapBuilder b(10, 10, 32, 32);
        b.layer(c.kind, 1, c.ox, c.oy);
        if (c.kind == 1) b.layers.back().image_path = b.text("wide.png");
        if (c.kind == 2) b.object(0, 600, 600, 50, 50);
        const MapCanvas canvas = render(b, p);
        EXPECT_EQ(canvas.width, c.width) << c.what;
        EXPECT_EQ(canvas.height, c.height) << c.what;
    }
}

TEST(TileMapRender, FlipBitsMirrorAndTranspose) {
    // A 2 x 3 tile of distinct pixels on a one-cell map sized to fit it
    // either way round; the drawn pixel at (x, y) names the tile's source.
    using S = std::vector<std::pair<int, int>>;
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t map_w, map_h;
        S expect;
    } cases[] = {
        {"none", 0, 2, 3, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}},
        {"horizontal", H, 2, 3, {{1, 0}, {0, 0}, {1, 1}, {0, 1}, {1, 2}, {0, 2}}},
        {"vertical", V, 2, 3, {{0, 2}, {1, 2}, {0, 1}, {1, 1}, {0, 0}, {1, 0}}},
        {"diagonal", D, 3, 2, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}},
        // Transposed, then mirrored horizontally: a quarter turn clockwise.
        {"horizontal and diagonal", H | D, 3, 2, {{0, 2}, {0, 1}, {0, 0}, {1, 2}, {1, 1}, {1, 0}}},
        {"all three", H | V | D, 3, 2, {{1, 2}, {1, 1}, {1, 0}, {0, 2}, {0, 1}, {0, 0}}},
    };
    for (const Case& c : cases) {
        Pictures p;
        p.files["g.png"] = gradient(2, 3);
        MapBuilder b(1, 1, c.map_w, c.map_h);
        b.tileset(1, 2, 3, "g.png").layer().cell(1, 0, 0, c.flags);
        EXPECT_EQ(sources(render(b, p)), c.expect) << c.what;
    }
}

TEST(TileMapRender, HexagonalTurnsInsteadOfTransposing) {
    // On a hexagonal map bits 29 and 28 together turn a square tile by 180
    // degrees (the same as mirroring both ways); bit 29 alone by 60.
    auto draw = [](int32_t orientation, uint32_t flags) {
        Pictures p;
        p.files["g.png"] = gradient(4, 4);
        MapBuilder b(1, 1, 4, 4, orientation);
        b.tileset(1, 4, 4, "g.png").layer().cell(1, 0, 0, flags);
        return sources(render(b, p));
    };
    EXPECT_EQ(draw(3, D | T), draw(0, H | V));
    EXPECT_NE(draw(3, D), draw(0, D));
    EXPECT_EQ(draw(3, 0), draw(0, 0));
}

TEST(TileMapRender, ColourKeyTintAndOpacity) {
    Pictures p;
    RgbaRaster key = solid(2, 1, rgba(255, 0, 255, 7));
    key.pixels[1] = rgba(200, 100, 50);
    p.files["k.png"] = key;
    MapBuilder b(2, 1, 1, 1);
    b.tileset(1, 1, 1, "k.png", 2).layer();
    b.tilesets[0].transparent = 0xFF00FF;
    b.tilesets[0].has_transparent = 1;
    b.cell(1, 0, 0).cell(2, 1, 0);
    MapCanvas c = render(b, p);
    EXPECT_EQ(at(c, 0, 0), 0u);  // the key's colour vanishes whatever its alpha
    EXPECT_EQ(at(c, 1, 0), rgba(200, 100, 50));

    // A half tint on green (0xAARRGGBB) and half opacity over nothing.
    b.layers[0].tint = 0xFFFF80FFu;
    EXPECT_EQ(at(render(b, p), 1, 0), rgba(200, 50, 50));
    b.layers[0].tint = 0xFFFFFFFFu;
    b.layers[0].opacity = 0.5f;
    EXPECT_EQ(at(render(b, p), 1, 0), rgba(200, 100, 50, 128));

    // Half opacity over an opaque background: the colours mix.
    b.m.background = 0xFF000000u;
    EXPECT_EQ(at(render(b, p), 1, 0), rgba(100, 50, 25, 255));
}

TEST(TileMapRender, IsometricCellsDrawBackToFront) {
    // Two overlapping tiles; file order must not matter.
    auto draw = [](bool reversed) {
        Pictures p;
        p.files["a.png"] = solid(4, 4, rgba(255, 0, 0));
        p.files["b.png"] = solid(4, 4, rgba(0, 0, 255));
        MapBuilder b(2, 2, 4, 2, 1);
        b.tileset(1, 4, 4, "a.png").tileset(2, 4, 4, "b.png").layer();
        if (reversed)
            b.cell(2, 1, 1).cell(1, 0, 0);
        else
            b.cell(1, 0, 0).cell(2, 1, 1);
        return render(b, p).pixels;
    };
    const std::vector<uint32_t> front = draw(false);
    EXPECT_EQ(front, draw(true));
    // The nearer (1, 1) tile covers the shared pixels.
    EXPECT_NE(std::find(front.begin(), front.end(), rgba(0, 0, 255)), front.end());
}

TEST(TileMapRender, StaggeredAndHexagonalSizes) {
    Pictures p;
    struct Case {
        int32_t orientation, w, h, tw, th, side;
        bool axis_x;
        uint32_t width, height;
    } cases[] = {
        {2, 4, 4, 64, 32, 0, false, 4 * 64 + 32, 4 * 16 + 16},
        {2, 4, 4, 64, 32, 0, true, 4 * 32 + 32, 4 * 32 + 16},
        {3, 4, 4, 28, 32, 14, false, 4 * 28 + 14, 4 * 23 + 9},
        {3, 4, 4, 32, 28, 14, true, 4 * 23 + 9, 4 * 28 + 14},
    };
    for (const Case& c : cases) {
        MapBuilder b(c.w, c.h, c.tw, c.th, c.orientation);
        b.m.hex_side_length = c.side;
        b.m.stagger_axis_x = c.axis_x;
        b.layer();
        const MapCanvas canvas = render(b, p);
        EXPECT_EQ(canvas.width, c.width) << c.orientation << c.axis_x;
        EXPECT_EQ(canvas.height, c.height) << c.orientation << c.axis_x;
    }
}

TEST(TileMapRender, EachPictureAskedForOnceAndMissingOnesSkipped) {
    Pictures p;
    p.files["there.png"] = solid(2, 2, rgba(0, 255, 0));
    MapBuilder b(4, 1, 2, 2);
    b.tileset(1, 2, 2, "gone.png").tileset(2, 2, 2, "there.png").layer();
    b.cell(1, 0, 0).cell(1, 1, 0).cell(2, 2, 0).cell(1, 3, 0).cell(99999, 3, 0);
    const MapCanvas c = render(b, p);
    EXPECT_EQ(p.asked["gone.png"], 1);
    EXPECT_EQ(p.asked["there.png"], 1);
    EXPECT_EQ(at(c, 0, 0), 0u);
    EXPECT_EQ(at(c, 4, 0), rgba(0, 255, 0));
}

TEST(TileMapRender, ObjectsAsOutlinesAndFills) {
    Pictures p;
    MapBuilder b(20, 20, 1, 1);
    b.layer(2);
    b.layers[0].color = 0xFF102030u;
    b.object(0, 2, 2, 6, 6);                                   // rectangle
    b.object(3, 12, 2, 0, 0, {{0, 0}, {6, 0}, {6, 6}});        // polyline: open, not filled
    b.object(4, 15, 15, 0, 0);                                 // point: a cross
    const MapCanvas c = render(b, p);
    const uint32_t line = rgba(0x10, 0x20, 0x30), fill = rgba(0x10, 0x20, 0x30, 50);
    EXPECT_EQ(at(c, 2, 2), line);
    EXPECT_EQ(at(c, 5, 2), line);
    EXPECT_EQ(at(c, 5, 5), fill);
    EXPECT_EQ(at(c, 14, 2), line);
    EXPECT_EQ(at(c, 18, 5), line);
    EXPECT_EQ(at(c, 16, 4), 0u);  // inside the polyline's corner: never filled
    EXPECT_EQ(at(c, 14, 4), 0u);  // and no closing line back to the start
    EXPECT_EQ(at(c, 17, 15), line);
    EXPECT_EQ(at(c, 15, 13), line);
    EXPECT_EQ(at(c, 17, 17), 0u);
}

TEST(TileMapRender, TileObjectsScaleTheirTile) {
    Pictures p;
    p.files["g.png"] = gradient(2, 2);
    MapBuilder b(8, 8, 1, 1);
    b.tileset(1, 2, 2, "g.png").layer(2).object(5, 0, 8, 8, 8, {}, 1, H);
    const MapCanvas c = render(b, p);
    const auto s = sources(c);
    EXPECT_EQ(s[0], std::make_pair(1, 0));       // mirrored: the right column at the left
    EXPECT_EQ(s[7 * 8 + 7], std::make_pair(0, 1));
}

// Tile objects dragged by hand stand on fractions of a pixel: a tile
// whose edge falls on a pixel's centre starts at the next pixel, as tiled
// draws it, and is copied whole.
TEST(TileMapRender, TileObjectsOnFractionsOfAPixelStartWhereTiledDrawsThem) {
    const struct {
        float at;
        uint32_t first;
    } cases[] = {{4, 4}, {4.25f, 4}, {4.333f, 4}, {4.5f, 5}, {4.667f, 5}, {-0.5f, 0}};
    for (const auto& c : cases) {
        Pictures p;
        p.files["g.png"] = gradient(3, 3);
        MapBuilder b(12, 12, 1, 1);
        b.tileset(1, 3, 3, "g.png").layer(2).object(5, c.at, c.at + 3, 3, 3, {}, 1);
        const MapCanvas canvas = render(b, p);
        const auto s = sources(canvas);
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 12; ++x) {
                const int32_t dx = int32_t(x) - int32_t(c.first), dy = int32_t(y) - int32_t(c.first);
                if (dx < 0 || dx >= 3 || dy < 0 || dy >= 3) {
                    EXPECT_EQ(at(canvas, x, y), 0u) << c.at << ": " << x << ", " << y;
                    continue;
                }
                EXPECT_EQ(s[y * 12 + x], std::make_pair(dx, dy))
                    << c.at << ": " << x << ", " << y;
            }
    }
}

TEST(TileMapRender, RepeatedImageLayerCoversTheCanvas) {
    Pictures p;
    p.files["r.png"] = solid(3, 3, rgba(7, 7, 7));
    MapBuilder b(10, 10, 1, 1);
    b.layer(1, 1, 2, 0);
    b.layers[0].image_path = b.text("r.png");
    const MapCanvas once = render(b, p);
    EXPECT_EQ(at(once, 0, 0), 0u);
    EXPECT_EQ(at(once, 4, 1), rgba(7, 7, 7));
    EXPECT_EQ(at(once, 4, 5), 0u);
    b.layers[0].repeat_x = b.layers[0].repeat_y = 1;
    const MapCanvas tiled = render(b, p);
    for (uint32_t v : tiled.pixels) ASSERT_EQ(v, rgba(7, 7, 7));
}

TEST(TileMapRender, InfiniteMapsDrawRowByRowWhateverTheChunkOrder) {
    // Tiles two rows tall: the lower row's tile covers the upper row's
    // overhang, even when its chunk came first in the file.
    Pictures p;
    p.files["up.png"] = solid(1, 2, rgba(255, 0, 0));
    p.files["down.png"] = solid(1, 2, rgba(0, 0, 255));
    MapBuilder b(1, 2, 1, 1);
    b.m.infinite = 1;
    b.tileset(1, 1, 2, "up.png").tileset(2, 1, 2, "down.png").layer().cell(2, 0, 1).cell(1, 0, 0);
    const MapCanvas c = render(b, p);
    ASSERT_EQ(c.height, 3u);  // the upper tile reaches one row above the map
    EXPECT_EQ(at(c, 0, 0), rgba(255, 0, 0));
    EXPECT_EQ(at(c, 0, 1), rgba(0, 0, 255));
    EXPECT_EQ(at(c, 0, 2), rgba(0, 0, 255));
}
