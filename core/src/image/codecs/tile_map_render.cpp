// Drawing a tile map in software. Sections: geometry (map size and cell
// anchors), the picture cache and tile lookup, pixel blending, tiles
// (flipped and turned), image layers, object outlines, and the render.
#include "image/codecs/tile_map_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <unordered_map>
#include <utility>

namespace tarnwick {

namespace {

// The flag bits of a cell. On a hexagonal map flip_d means a turn by 60 degrees and turn_120 one
// by 120; elsewhere flip_d swaps the tile's axes and turn_120 has no effect.
constexpr uint32_t flip_h = 0x80000000u;
constexpr uint32_t flip_v = 0x40000000u;
constexpr uint32_t flip_d = 0x20000000u;
constexpr uint32_t turn_120 = 0x10000000u;
constexpr double max_canvas_pixels = 67108864.0;  // 2^26
// The most copies of a repeated image layer's picture along one axis.
constexpr double max_copies = 4096.0;
// Pixel visits of one render: sixteen times the largest canvas, so that
// heavily overlapping tiles or objects of very many points cannot hang it.
constexpr uint64_t max_work = uint64_t(1) << 30;

// ---- geometry ---------------------------------------------------------

enum Orientation : int32_t { Orthogonal = 0, Isometric = 1, Staggered = 2, Hexagonal = 3 };

// Size and cell positions in map pixels, before any scaling, with y growing downwards. In the
// shifted layouts side_x or side_y is the hexagon's straight side along the stagger axis, offset_x
// and offset_y are what remains on either side of it, and column_w and row_h are the steps from
// one column or row to the next.
struct MapGeometry {
    int32_t orientation = Orthogonal;
    double tile_w = 0, tile_h = 0;
    int64_t map_w = 0, map_h = 0;
    bool stagger_x = false;
    int32_t stagger_index = 0;  // 1 when even rows or columns are shifted
    double side_x = 0, side_y = 0, offset_x = 0, offset_y = 0, column_w = 0, row_h = 0;

    explicit MapGeometry(const TileMapDecode& m) {
        // An orientation outside the known range is drawn as orthogonal.
        orientation = m.orientation >= Orthogonal && m.orientation <= Hexagonal ? m.orientation : Orthogonal;
        tile_w = m.tile_width;
        tile_h = m.tile_height;
        map_w = m.width;
        map_h = m.height;
        stagger_x = m.stagger_axis_x != 0;
        stagger_index = m.stagger_index_even ? 1 : 0;
        // Just one side is set and the other stays 0, so the same formulas serve both axes and,
        // with both at 0, the staggered layout too.
        if (orientation == Hexagonal) (stagger_x ? side_x : side_y) = m.hex_side_length;
        // A tile of 14 by 12 staggered along y with side 6 gives offsets 7 and 3, column_w 7 and
        // row_h 9: rows stand 9 apart and the shifted ones move right by 7.
        offset_x = (tile_w - side_x) / 2;
        offset_y = (tile_h - side_y) / 2;
        column_w = offset_x + side_x;
        row_h = offset_y + side_y;
    }

    bool staggered() const { return orientation == Staggered || orientation == Hexagonal; }

    double pixel_width() const {
        // One step along either map axis moves half a tile sideways, so a 3 by 2 map of tiles 64
        // wide is 160 wide.
        if (orientation == Isometric) return double(map_w + map_h) * tile_w / 2;
        if (staggered()) {
            if (stagger_x) return double(map_w) * column_w + offset_x;
            // Shifted rows stick out by column_w; a map of a single row is given no room for that.
            return double(map_w) * (tile_w + side_x) + (map_h >= 2 ? column_w : 0);
        }
        return double(map_w) * tile_w;
    }
    double pixel_height() const {
        if (orientation == Isometric) return double(map_w + map_h) * tile_h / 2;
        if (staggered()) {
            if (stagger_x) return double(map_h) * (tile_h + side_y) + (map_w >= 2 ? row_h : 0);
            return double(map_h) * row_h + offset_y;
        }
        return double(map_h) * tile_h;
    }

    // The remainder of a negative number is negative or zero in C++, so -1 would give -1. Adding 2
    // and taking the remainder again gives 1, which keeps the shift pattern unbroken across cells
    // with negative coordinates.
    static int32_t parity(int32_t v) { return int32_t(((int64_t(v) % 2) + 2) % 2); }

    // The bottom-left corner of a cell's picture.
    std::pair<double, double> anchor(int32_t x, int32_t y) const {
        // Adding map_h - 1 puts the first cell of the last row at x = 0. In a map 2 high with
        // tiles 64 by 32, cell (0, 0) stands at (32, 32) and cell (0, 1) at (0, 48).
        if (orientation == Isometric)
            return {(double(x) - y + double(map_h) - 1) * tile_w / 2, (double(x) + y) * tile_h / 2 + tile_h};
        // A row or column is shifted when its parity differs from stagger_index: the odd ones for
        // 0, the even ones for 1.
        if (staggered()) {
            if (stagger_x)
                return {x * column_w, y * (tile_h + side_y) + tile_h + (parity(x) != stagger_index ? row_h : 0)};
            return {x * (tile_w + side_x) + (parity(y) != stagger_index ? column_w : 0), y * row_h + tile_h};
        }
        return {x * tile_w, (double(y) + 1) * tile_h};
    }
};

// A box in map pixels. One without area counts as empty, and so does one with a NaN edge, because
// the comparisons in empty() are negated.
struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return !(x1 > x0) || !(y1 > y0); }
    void add(const Rect& r) {
        if (r.empty()) return;
        // An empty box is replaced, not extended; otherwise its corner at (0, 0) would be drawn
        // into the result.
        if (empty()) {
            *this = r;
            return;
        }
        x0 = std::min(x0, r.x0);
        y0 = std::min(y0, r.y0);
        x1 = std::max(x1, r.x1);
        y1 = std::max(y1, r.y1);
    }
};

std::string pool_text(const TileMapDecode& m, TileMapString s) {
    // The offset is widened to 64 bits before the sum so that it cannot wrap past the test. A
    // reference outside the pool reads as an empty string, which picture() takes as no picture.
    if (s.length == 0 || !m.strings || uint64_t(s.offset) + s.length > m.string_bytes) return {};
    return std::string(m.strings + s.offset, s.length);
}

// ---- pictures and tiles -----------------------------------------------

struct TileSource {
    // Borrowed from the cache in Pictures, so it must not be used after that object is gone.
    const RgbaRaster* raster = nullptr;
    // The tile's rectangle inside the raster, in picture pixels.
    int64_t x = 0, y = 0, width = 0, height = 0;
    int32_t offset_x = 0, offset_y = 0;
    uint32_t transparent = 0;
    bool has_transparent = false;
};

// Finds the picture and rectangle behind a gid and loads each path at most once through the
// caller's loader. It keeps references to the map and the loader, so both must outlive it. A
// failed load is cached as an empty picture: it is not tried again, and it is reported once, with
// the use that asked first.
class Pictures {
public:
    Pictures(const TileMapDecode& map, const PictureLoader& load) : map_(map), load_(load) {
        order_.resize(map.tileset_count);
        for (uint32_t i = 0; i < map.tileset_count; ++i) order_[i] = i;
        // The sort must be stable: tileset() takes the first of several sets with the same first
        // gid to be the one listed first.
        std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
            return map.tilesets[a].first_gid < map.tilesets[b].first_gid;
        });
        for (uint32_t i = 0; i < map.tile_image_count; ++i) tile_images_.emplace(map.tile_images[i].gid, i);
    }

    const RgbaRaster& picture(TileMapString path, PictureUse use) { return picture(pool_text(map_, path), use); }
    const RgbaRaster& picture(const std::string& path, PictureUse use) {
        // A shared empty picture, so that a reference can be returned for an empty path. Such a
        // path is not reported as missing.
        static const RgbaRaster none;
        if (path.empty()) return none;
        auto found = cache_.find(path);
        if (found != cache_.end()) return found->second;
        RgbaRaster r = load_ ? load_(path) : RgbaRaster{};
        // Drawing indexes the pixels by width and height, so a raster whose pixel count does not
        // match them is treated as a failed load.
        if (r.empty() || r.pixels.size() != size_t(r.width) * r.height) {
            r = RgbaRaster{};
            missing_.push_back({path, use});
        }
        // Entries of a std::map stay in place when others are added, so this reference, and the
        // pointers kept in TileSource, survive later loads.
        return cache_.emplace(path, std::move(r)).first->second;
    }

    // The pictures that could not be loaded, in the order first asked for.
    std::vector<MissingPicture> take_missing() { return std::move(missing_); }

    // The tileset of a gid: the greatest first gid not above it, the first
    // listed among equal ones.
    const TileMapTileset* tileset(uint32_t gid) const {
        // upper_bound finds the end of the sets that start at or below the gid, and lower_bound
        // steps back to the start of the run with the same first gid. With first gids 1, 101 and
        // 101, gid 150 gives the second set. A gid below them all gives null.
        auto it = std::upper_bound(order_.begin(), order_.end(), gid,
                                   [&](uint32_t g, uint32_t i) { return g < map_.tilesets[i].first_gid; });
        if (it == order_.begin()) return nullptr;
        const uint32_t first = map_.tilesets[*(it - 1)].first_gid;
        auto run = std::lower_bound(order_.begin(), it, first,
                                    [&](uint32_t i, uint32_t g) { return map_.tilesets[i].first_gid < g; });
        return &map_.tilesets[*run];
    }

    // The tile's size without loading its picture (for the infinite bounds).
    bool tile_size(uint32_t gid, double& w, double& h) const {
        const TileMapTileset* t = tileset(gid);
        if (!t) return false;
        if (t->image_path.length != 0) {
            w = t->tile_width;
            h = t->tile_height;
        } else {
            // A set without a picture of its own has one for each tile. The size used here is the
            // one the map records, whereas find() takes the size of the loaded picture.
            auto it = tile_images_.find(gid);
            if (it == tile_images_.end()) return false;
            w = map_.tile_images[it->second].image_width;
            h = map_.tile_images[it->second].image_height;
        }
        return w > 0 && h > 0;
    }

    // Fills `out` with the picture and rectangle to draw for a gid, loading the picture when
    // needed; false means the tile is left out. A set with its own picture is a sheet cut into a
    // grid. Otherwise the gid's own picture is used whole, without a transparent colour.
    bool find(uint32_t gid, TileSource& out) {
        const TileMapTileset* t = tileset(gid);
        if (!t) return false;
        out = TileSource{};
        out.offset_x = t->offset_x;
        out.offset_y = t->offset_y;
        if (t->image_path.length != 0) {
            const RgbaRaster& r = picture(t->image_path, PictureUse::Tileset);
            if (r.empty() || t->tile_width <= 0 || t->tile_height <= 0) return false;
            int64_t columns = t->columns;
            if (columns == 0) {
                const int64_t divisor = int64_t(t->tile_width) + t->spacing;
                if (divisor <= 0) return false;
                // The last column needs no spacing after it, so one spacing is added to the width
                // before dividing. A picture 100 wide with margin 2, spacing 2 and tiles 30 wide
                // has (2 + 100 - 4) / 32 = 3 columns.
                columns = (int64_t(t->spacing) + r.width - 2 * int64_t(t->margin)) / divisor;
            }
            if (columns < 1) return false;
            const int64_t n = int64_t(gid) - t->first_gid;
            out.raster = &r;
            out.width = t->tile_width;
            out.height = t->tile_height;
            // Tiles are numbered along the rows: in that sheet of 3 columns tile 4 is in column 1
            // of row 1, at x = 1 * 32 + 2 = 34.
            out.x = (n % columns) * (int64_t(t->tile_width) + t->spacing) + t->margin;
            out.y = (n / columns) * (int64_t(t->tile_height) + t->spacing) + t->margin;
            // A tile reaching outside the sheet is refused as a whole; the drawing functions read
            // the raster without a bounds check and depend on this.
            if (out.x < 0 || out.y < 0 || out.x + out.width > r.width || out.y + out.height > r.height) return false;
            out.transparent = t->transparent & 0xFFFFFF;
            out.has_transparent = t->has_transparent != 0;
            return true;
        }
        auto it = tile_images_.find(gid);
        if (it == tile_images_.end()) return false;
        const RgbaRaster& r = picture(map_.tile_images[it->second].image_path, PictureUse::Tileset);
        if (r.empty()) return false;
        out.raster = &r;
        out.width = r.width;
        out.height = r.height;
        return true;
    }

private:
    const TileMapDecode& map_;
    const PictureLoader& load_;
    std::vector<uint32_t> order_;
    std::unordered_map<uint32_t, uint32_t> tile_images_;  // the first entry of each gid
    std::map<std::string, RgbaRaster> cache_;
    std::vector<MissingPicture> missing_;
};

// ---- pixels -----------------------------------------------------------

int64_t round_half_away(double v) { return int64_t(std::round(v)); }  // only for values known to be small

int64_t clamp_to(double v, int64_t hi) {
    // The negated test sends NaN to 0 along with the negatives. Both range tests come before the
    // cast, because casting a double that does not fit an int64_t is undefined. The cast drops the
    // fraction, so callers round beforehand the way they need.
    if (!(v > 0)) return 0;
    if (v >= double(hi)) return hi;
    return int64_t(v);
}

// The layer's look: opacity, tint and the transparent colour of a tile's set.
struct Paint {
    double opacity = 1;
    uint32_t tint = 0xFFFFFFFFu;  // 0xAARRGGBB
    uint32_t transparent = 0;     // 0xRRGGBB
    bool has_transparent = false;
};

// The picture being drawn, the mapping between map and canvas pixels, and the allowance of pixel
// visits. One Canvas serves a whole render, so all layers draw on the same allowance.
struct Canvas {
    MapCanvas& c;
    uint64_t work_left = max_work;

    // Pixel visits a drawing step is about to make; false once the render's
    // allowance is spent (the rest of the map is then left out).
    bool spend(uint64_t visits) {
        // A request that reaches what is left is refused and empties the allowance, so later steps
        // are refused as well, however small: drawing stops at one point in the order instead of
        // losing only its large pieces. A granted step costs at least 1.
        if (visits < work_left) {
            work_left -= std::max<uint64_t>(visits, 1);
            return true;
        }
        work_left = 0;
        c.cut_short = true;
        return false;
    }

    double to_x(double map_x) const { return (map_x - c.origin_x) * c.scale; }
    double to_y(double map_y) const { return (map_y - c.origin_y) * c.scale; }
    // The map position of a pixel's centre, hence the half: at scale 2 and origin 0, pixel 3 lies
    // at 1.75.
    double map_x(int64_t px) const { return (double(px) + 0.5) / c.scale + c.origin_x; }
    double map_y(int64_t py) const { return (double(py) + 0.5) / c.scale + c.origin_y; }

    // Draws a source colour over the canvas, neither being premultiplied by alpha. The pixel must
    // lie on the canvas, as nothing is checked here.
    void blend(int64_t px, int64_t py, uint32_t source, double opacity) {
        uint32_t& dst = c.pixels[size_t(py) * c.width + size_t(px)];
        const double a = double(source >> 24) / 255.0 * opacity;
        // Leaving here also keeps `out`, which is at least a, above zero for the division below.
        if (a <= 0) return;
        if (a >= 1) {
            dst = source | 0xFF000000u;
            return;
        }
        const double d = double(dst >> 24) / 255.0;
        const double out = (1 - a) * d + a;
        uint32_t result = uint32_t(round_half_away(std::clamp(out, 0.0, 1.0) * 255)) << 24;
        for (int shift = 0; shift < 24; shift += 8) {
            const double cb = double((dst >> shift) & 255), sb = double((source >> shift) & 255);
            // Dividing by the resulting alpha keeps the colour at full strength: a channel of 200
            // with alpha 128 over an empty pixel stays 200, and only the alpha is 128.
            const int64_t v = std::clamp<int64_t>(round_half_away((cb * d * (1 - a) + sb * a) / out), 0, 255);
            result |= uint32_t(v) << shift;
        }
        dst = result;
    }
};

// The transparent colour, then the tint; the word's bytes R, G, B, A.
uint32_t painted(uint32_t p, const Paint& paint) {
    if (paint.has_transparent) {
        // The pixel has red in its lowest byte and paint.transparent has it in the highest of
        // three, so the bytes are swapped round to compare. This must come before the tint, which
        // would change the colour being looked for.
        const uint32_t rgb = ((p & 255) << 16) | (p & 0xFF00) | ((p >> 16) & 255);
        if (rgb == paint.transparent) p &= 0x00FFFFFFu;
    }
    if (paint.tint != 0xFFFFFFFFu) {
        const uint32_t t = paint.tint;
        const uint32_t tr = (t >> 16) & 255, tg = (t >> 8) & 255, tb = t & 255, ta = t >> 24;
        // Multiplies two bytes with 255 standing for 1, rounded: 128 by 255 stays 128, and 128 by
        // 128 gives 64.
        auto mul = [](uint32_t a, uint32_t b) { return (a * b + 127) / 255; };
        p = mul(p & 255, tr) | (mul((p >> 8) & 255, tg) << 8) | (mul((p >> 16) & 255, tb) << 16) |
            (mul(p >> 24, ta) << 24);
    }
    return p;
}

// ---- tiles ------------------------------------------------------------

// A tile with its bottom-left corner at (x, y) in map pixels, mirrored and
// transposed by the flag bits, scaled nearest-neighbour.
void draw_flipped(Canvas& cv, const TileSource& t, double x, double y, uint32_t flags, const Paint& paint,
                  std::vector<int64_t>& columns) {
    const bool diagonal = (flags & flip_d) != 0;
    // Transposing swaps the drawn size: a tile of 16 by 32 covers 32 by 16 map pixels.
    const int64_t dw = diagonal ? t.height : t.width, dh = diagonal ? t.width : t.height;
    if (dw <= 0 || dh <= 0) return;
    const double s = cv.c.scale;
    // Both edges are rounded from their map positions, instead of adding a rounded width to the
    // left edge, so that neighbours share an edge without gaps or overlap. At scale 0.3, tiles 16
    // wide cover 0 to 5, 5 to 10 and 10 to 14.
    const double left = std::round(cv.to_x(x)), right = std::round(cv.to_x(x + dw));
    const double top = std::round(cv.to_y(y - dh)), bottom = std::round(cv.to_y(y));
    const int64_t px0 = clamp_to(left, cv.c.width), px1 = clamp_to(right, cv.c.width);
    const int64_t py0 = clamp_to(top, cv.c.height), py1 = clamp_to(bottom, cv.c.height);
    if (px0 >= px1 || py0 >= py1 || !cv.spend(uint64_t(px1 - px0) * uint64_t(py1 - py0))) return;
    // The source column of each canvas column is worked out once and used for every row. The
    // vector belongs to the caller, so its memory is reused from tile to tile.
    columns.resize(size_t(px1 - px0));
    for (int64_t px = px0; px < px1; ++px) {
        // Rounding can make the drawn box wider than the scaled tile: 3 pixels at scale 0.5 fill 2
        // canvas pixels, and the second would read column 3. The minimum holds it at 2.
        int64_t c = std::min(int64_t((double(px) - left + 0.5) / s), dw - 1);
        if (flags & flip_h) c = dw - 1 - c;
        columns[size_t(px - px0)] = c;
    }
    const RgbaRaster& r = *t.raster;
    for (int64_t py = py0; py < py1; ++py) {
        int64_t row = std::min(int64_t((double(py) - top + 0.5) / s), dh - 1);
        if (flags & flip_v) row = dh - 1 - row;
        for (int64_t px = px0; px < px1; ++px) {
            const int64_t c = columns[size_t(px - px0)];
            // The flips were applied along the canvas axes and the swap comes after them on the
            // way back to the source, so on screen the tile is transposed first and mirrored
            // afterwards.
            const int64_t sx = t.x + (diagonal ? row : c), sy = t.y + (diagonal ? c : row);
            const uint32_t p = painted(r.pixels[size_t(sy) * r.width + size_t(sx)], paint);
            cv.blend(px, py, p, paint.opacity);
        }
    }
}

// A hexagonal map's tile turned by `degrees` about its centre, sampled at
// one tile pixel a map pixel.
void draw_turned(Canvas& cv, const TileSource& t, double x, double y, uint32_t flags, double degrees,
                 const Paint& paint) {
    const double w = double(t.width), h = double(t.height);
    if (w <= 0 || h <= 0) return;
    // d is half the tile's diagonal, so the box around the centre holds the tile at any angle.
    // Pixels of the box outside the turned tile are skipped below.
    const double cx = x + w / 2, cy = y - h / 2, d = std::sqrt(w * w + h * h) / 2;
    const int64_t px0 = clamp_to(std::floor(cv.to_x(cx - d)), cv.c.width);
    const int64_t px1 = clamp_to(std::ceil(cv.to_x(cx + d)), cv.c.width);
    const int64_t py0 = clamp_to(std::floor(cv.to_y(cy - d)), cv.c.height);
    const int64_t py1 = clamp_to(std::ceil(cv.to_y(cy + d)), cv.c.height);
    if (px0 >= px1 || py0 >= py1 || !cv.spend(uint64_t(px1 - px0) * uint64_t(py1 - py0))) return;
    const double theta = degrees * std::numbers::pi / 180.0, cs = std::cos(theta), sn = std::sin(theta);
    const RgbaRaster& r = *t.raster;
    for (int64_t py = py0; py < py1; ++py) {
        const double dy = cv.map_y(py) - cy;
        for (int64_t px = px0; px < px1; ++px) {
            const double dx = cv.map_x(px) - cx;
            // Each canvas pixel is turned back into the tile's own axes and looked up there, which
            // leaves no holes. As y grows downwards, positive degrees turn the tile clockwise on
            // screen. The flips come after turning back, so the tile is mirrored first and then
            // turned.
            double u = dx * cs + dy * sn, v = dy * cs - dx * sn;
            if (flags & flip_h) u = -u;
            if (flags & flip_v) v = -v;
            u += w / 2;
            v += h / 2;
            if (!(u >= 0 && u < w && v >= 0 && v < h)) continue;
            const int64_t sx = t.x + int64_t(u), sy = t.y + int64_t(v);
            cv.blend(px, py, painted(r.pixels[size_t(sy) * r.width + size_t(sx)], paint), paint.opacity);
        }
    }
}

// ---- image layers -----------------------------------------------------

// The first copy and the count of copies along one axis.
std::pair<double, int64_t> copies(bool repeat, double offset, double origin, double canvas_extent, double scale,
                                  double size) {
    if (!repeat) return {offset, 1};
    // Moves the start by whole pictures until it lies at the canvas origin or less than one
    // picture before it. With origin 0, size 32 and offset 10 the start is -22, and covering 100
    // map pixels takes ceil(122 / 32) = 4 copies.
    const double start = offset - std::ceil((offset - origin) / size) * size;
    const double count = std::ceil((origin + canvas_extent / scale - start) / size);
    // Tested before the cast below, which is undefined for an infinite or NaN count.
    if (!std::isfinite(count) || count < 0) return {start, 0};
    return {start, int64_t(std::min(count, max_copies))};
}

void draw_image_layer(Canvas& cv, const TileMapLayer& layer, const RgbaRaster& picture, const Paint& paint,
                      std::vector<int64_t>& columns) {
    if (picture.empty() || !std::isfinite(layer.offset_x) || !std::isfinite(layer.offset_y)) return;
    const double pw = picture.width, ph = picture.height;
    const auto [sx, nx] = copies(layer.repeat_x != 0, layer.offset_x, cv.c.origin_x, cv.c.width, cv.c.scale, pw);
    const auto [sy, ny] = copies(layer.repeat_y != 0, layer.offset_y, cv.c.origin_y, cv.c.height, cv.c.scale, ph);
    TileSource whole;
    whole.raster = &picture;
    whole.width = picture.width;
    whole.height = picture.height;
    // draw_flipped places a tile by its bottom edge, hence k + 1 rather than k.
    for (int64_t k = 0; k < ny; ++k)
        for (int64_t i = 0; i < nx; ++i)
            draw_flipped(cv, whole, sx + double(i) * pw, sy + double(k + 1) * ph, 0, paint, columns);
}

// ---- objects ----------------------------------------------------------

struct Point2 {
    double x, y;
};

// Draws a line one canvas pixel thick at any scale, stepping along its longer axis. It is clipped
// before the steps are counted, so a line running far off the canvas costs no more than its
// visible part.
void draw_line(Canvas& cv, Point2 a, Point2 b, uint32_t colour, double opacity) {
    double x0 = cv.to_x(a.x), y0 = cv.to_y(a.y), x1 = cv.to_x(b.x), y1 = cv.to_y(b.y);
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    // Liang-Barsky against the canvas widened by one pixel.
    const double dx = x1 - x0, dy = y1 - y0;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + 1, double(cv.c.width) + 1 - x0, y0 + 1, double(cv.c.height) + 1 - y0};
    // t0 and t1 bound the part of the line still inside. A negative p means the line enters across
    // this side and may raise t0; a positive one means it leaves and may lower t1. A line from x =
    // -101 to 99 has q = -100 and p = -200 at the left side, so it enters at t = 0.5, where x is
    // -1.
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side: wholly outside it or not limited by it, and dividing by p is
        // ruled out.
        if (p[i] == 0) {
            if (q[i] < 0) return;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > t1) return;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return;
            t1 = std::min(t1, t);
        }
    }
    const double cx0 = x0 + t0 * dx, cy0 = y0 + t0 * dy, cx1 = x0 + t1 * dx, cy1 = y0 + t1 * dy;
    const int64_t n = std::max<int64_t>(1, int64_t(std::ceil(std::max(std::abs(cx1 - cx0), std::abs(cy1 - cy0)))));
    if (!cv.spend(uint64_t(n) + 1)) return;
    for (int64_t i = 0; i <= n; ++i) {
        const double t = double(i) / double(n);
        // floor sends -0.5 to pixel -1, where a plain cast would give 0 and draw it on the edge.
        // The range test is needed because clipping left a margin of one pixel.
        const double fx = std::floor(cx0 + (cx1 - cx0) * t), fy = std::floor(cy0 + (cy1 - cy0) * t);
        if (fx >= 0 && fy >= 0 && fx < cv.c.width && fy < cv.c.height) cv.blend(int64_t(fx), int64_t(fy), colour, opacity);
    }
}

// Canvas pixels of a box of map points: start truncated and clipped at 0,
// end rounded up and clipped to the canvas.
struct PixelBox {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
PixelBox pixel_box(const Canvas& cv, const Point2* points, size_t n) {
    // The bounds start inside out so that the first point sets all four. With no points, or points
    // at infinity, they are not finite and the box stays empty, which the callers take as nothing
    // to draw.
    double lx = std::numeric_limits<double>::infinity(), ly = lx, hx = -lx, hy = -lx;
    for (size_t i = 0; i < n; ++i) {
        lx = std::min(lx, cv.to_x(points[i].x));
        hx = std::max(hx, cv.to_x(points[i].x));
        ly = std::min(ly, cv.to_y(points[i].y));
        hy = std::max(hy, cv.to_y(points[i].y));
    }
    PixelBox b;
    if (!std::isfinite(lx) || !std::isfinite(hx) || !std::isfinite(ly) || !std::isfinite(hy)) return b;
    b.x0 = clamp_to(std::trunc(lx), cv.c.width);
    b.y0 = clamp_to(std::trunc(ly), cv.c.height);
    b.x1 = clamp_to(std::ceil(hx), cv.c.width);
    b.y1 = clamp_to(std::ceil(hy), cv.c.height);
    return b;
}

void fill_polygon(Canvas& cv, const std::vector<Point2>& pts, uint32_t colour, double opacity) {
    if (pts.size() < 3) return;
    // Every pixel of the box is tested against every edge, so the charge is area times points.
    // Capping the points at max_work keeps the product within 64 bits: the area is about 2^26 at
    // most and the points count for at most 2^30.
    const PixelBox b = pixel_box(cv, pts.data(), pts.size());
    if (b.x0 >= b.x1 || b.y0 >= b.y1 ||
        !cv.spend(uint64_t(b.x1 - b.x0) * uint64_t(b.y1 - b.y0) * std::min<uint64_t>(pts.size(), max_work)))
        return;
    for (int64_t py = b.y0; py < b.y1; ++py) {
        const double y = cv.map_y(py);
        for (int64_t px = b.x0; px < b.x1; ++px) {
            const double x = cv.map_x(px);
            bool inside = false;
            for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                const Point2 &a = pts[j], &c = pts[i];
                // Even-odd rule: an odd number of edges crossed to the right of the pixel's centre
                // means inside, so a part that the outline covers twice stays unfilled. Comparing
                // both ends with the same > counts a corner shared by two edges once, and it skips
                // level edges, for which the division would be by zero.
                if ((c.y > y) != (a.y > y) && x < (a.x - c.x) * (y - c.y) / (a.y - c.y) + c.x) inside = !inside;
            }
            if (inside) cv.blend(px, py, colour, opacity);
        }
    }
}

enum ObjectKind : uint32_t { Rectangle = 0, Ellipse = 1, Polygon = 2, Polyline = 3, PointShape = 4, TileShape = 5 };

void draw_tile_object(Canvas& cv, Pictures& pictures, const TileMapObject& o, Point2 at, bool isometric,
                      const Paint& layer_paint) {
    TileSource t;
    if (!pictures.find(o.gid, t)) return;
    // The object's own size wins and the tile is stretched to it; a size of 0 or less falls back
    // to the tile's.
    const double w = o.width > 0 ? double(o.width) : double(t.width);
    const double h = o.height > 0 ? double(o.height) : double(t.height);
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
    // The object's point is the middle of the tile's bottom edge on an isometric map and its
    // bottom-left corner otherwise. The rotation is about that point.
    const double left = isometric ? -w / 2 : 0;
    const double theta = double(o.rotation) * std::numbers::pi / 180.0, cs = std::cos(theta), sn = std::sin(theta);
    if (!std::isfinite(cs) || !std::isfinite(sn)) return;
    Point2 corners[4];
    const Point2 local[4] = {{left, -h}, {left + w, -h}, {left, 0}, {left + w, 0}};
    for (int i = 0; i < 4; ++i)
        corners[i] = {at.x + local[i].x * cs - local[i].y * sn, at.y + local[i].x * sn + local[i].y * cs};
    const PixelBox b = pixel_box(cv, corners, 4);
    if (b.x0 >= b.x1 || b.y0 >= b.y1 || !cv.spend(uint64_t(b.x1 - b.x0) * uint64_t(b.y1 - b.y0))) return;
    // Opacity and tint come from the layer, the transparent colour from the tile's set.
    Paint paint = layer_paint;
    paint.transparent = t.transparent;
    paint.has_transparent = t.has_transparent;
    const RgbaRaster& r = *t.raster;
    // A pixel whose centre lies on the rectangle's left or top edge belongs
    // to its neighbour, one on the right or bottom edge to the object: an
    // object at x 10.5 starts at pixel 11, as tiled's own drawing rounds it
    // (objects dragged by hand often stand on half pixels).
    for (int64_t py = b.y0; py < b.y1; ++py) {
        const double dy = cv.map_y(py) - at.y;
        for (int64_t px = b.x0; px < b.x1; ++px) {
            const double dx = cv.map_x(px) - at.x;
            // The canvas pixel is turned back about the object's point and shifted so that u and v
            // run from 0 to w and h within the object.
            const double u = dx * cs + dy * sn - left, v = dy * cs - dx * sn + h;
            if (!(u > 0 && u <= w && v > 0 && v <= h)) continue;
            // Rounding up and taking 1 off matches the test above, which leaves out 0 and lets in
            // w. A tile 16 wide drawn 32 wide gives column 0 for u = 2, column 1 for u = 2.5 and
            // column 15 for u = 32. The clamp catches rounding errors.
            int64_t c = std::clamp<int64_t>(int64_t(std::ceil(u / w * double(t.width))) - 1, 0, t.width - 1);
            int64_t row = std::clamp<int64_t>(int64_t(std::ceil(v / h * double(t.height))) - 1, 0, t.height - 1);
            if (o.flip_flags & flip_h) c = t.width - 1 - c;
            if (o.flip_flags & flip_v) row = t.height - 1 - row;
            const uint32_t p = r.pixels[size_t(t.y + row) * r.width + size_t(t.x + c)];
            cv.blend(px, py, painted(p, paint), paint.opacity);
        }
    }
}

void draw_object(Canvas& cv, Pictures& pictures, const TileMapDecode& map, const MapGeometry& g,
                 const TileMapObject& o, const TileMapLayer& layer, const Paint& paint) {
    Point2 at{o.x, o.y};
    if (g.orientation == Isometric) {
        // Isometric objects are placed along the map's axes with the tile height as the unit on
        // both, so x too is divided by tile_h. On a map 2 high with tiles 64 by 32, an object at
        // (32, 0) lands at (96, 16).
        const double ux = double(o.x) / g.tile_h, uy = double(o.y) / g.tile_h;
        at = {double(g.map_h) * g.tile_w / 2 + (ux - uy) * g.tile_w / 2, (ux + uy) * g.tile_h / 2};
    }
    if (o.kind == TileShape) {
        draw_tile_object(cv, pictures, o, at, g.orientation == Isometric, paint);
        return;
    }
    // The layer's colour has red in its high byte and the canvas has it in the low one. The
    // outline is opaque, and the fill has alpha 50 of 255, about a fifth.
    const uint32_t rgb = ((layer.color >> 16) & 255) | (layer.color & 0xFF00) | ((layer.color & 255) << 16);
    const uint32_t line = rgb | 0xFF000000u, fill = rgb | (50u << 24);
    if (o.kind == PointShape) {
        // Dividing by the scale makes each arm three canvas pixels long however far the map is
        // shrunk.
        const double arm = 3 / cv.c.scale;
        draw_line(cv, {at.x - arm, at.y}, {at.x + arm, at.y}, line, paint.opacity);
        draw_line(cv, {at.x, at.y - arm}, {at.x, at.y + arm}, line, paint.opacity);
        return;
    }
    std::vector<Point2> pts;
    const double w = o.width, h = o.height;
    if (o.kind == Ellipse) {
        // The ellipse becomes a polygon of 48 points filling the box from (0, 0) to (w, h). The
        // object's point is the corner of that box, so a rotation swings the ellipse about the
        // corner and not about its centre.
        for (int i = 0; i < 48; ++i) {
            const double a = 2 * std::numbers::pi * i / 48;
            pts.push_back({(std::cos(a) + 1) * w / 2, (std::sin(a) + 1) * h / 2});
        }
    } else if (o.kind == Polygon || o.kind == Polyline) {
        // The sum is taken in 64 bits and held to the points the map has, so a range running past
        // the end gives fewer points, or none.
        const uint64_t end = std::min<uint64_t>(uint64_t(o.first_point) + o.point_count, map.point_count);
        for (uint64_t i = o.first_point; i < end; ++i) pts.push_back({map.points[i].x, map.points[i].y});
    } else {
        // Rectangles, and any kind without a case of its own, are drawn as a box.
        pts = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    }
    const double theta = double(o.rotation) * std::numbers::pi / 180.0, cs = std::cos(theta), sn = std::sin(theta);
    for (Point2& p : pts) p = {at.x + p.x * cs - p.y * sn, at.y + p.x * sn + p.y * cs};
    const bool polyline = o.kind == Polyline;
    // Filled first so that the outline lies on top. A polyline is neither filled nor closed.
    if (!polyline) fill_polygon(cv, pts, fill, paint.opacity);
    for (size_t i = 0; i + 1 < pts.size(); ++i) draw_line(cv, pts[i], pts[i + 1], line, paint.opacity);
    if (!polyline && pts.size() >= 3) draw_line(cv, pts.back(), pts.front(), line, paint.opacity);
}

// ---- the render -------------------------------------------------------

Rect drawn_bounds(const TileMapDecode& map, const MapGeometry& g, Pictures& pictures) {
    // The box starts as the map's own area and grows by each tile layer's area and each image
    // layer's picture, both moved by the layer's offset. Repeated copies and objects do not widen
    // it, so what they draw beyond it is cut off at the canvas edge.
    const double w = g.pixel_width(), h = g.pixel_height();
    Rect bounds{0, 0, w, h};
    for (uint32_t j = 0; j < map.layer_count; ++j) {
        const TileMapLayer& l = map.layers[j];
        if (l.kind == 0) {
            bounds.add({l.offset_x, l.offset_y, l.offset_x + w, l.offset_y + h});
        } else if (l.kind == 1) {
            // This loads the image layers' pictures before anything is drawn, so missing ones are
            // listed ahead of missing tileset pictures.
            const RgbaRaster& r = pictures.picture(l.image_path, PictureUse::Image_Layer);
            if (!r.empty())
                bounds.add({l.offset_x, l.offset_y, l.offset_x + double(r.width), l.offset_y + double(r.height)});
        }
    }
    // Cells of an infinite map may lie outside map_w by map_h, even at negative coordinates, so
    // each tile's own box is added.
    if (map.infinite) {
        for (uint32_t i = 0; i < map.cell_count; ++i) {
            const TileMapCell& c = map.cells[i];
            if (c.layer >= map.layer_count) continue;
            const TileMapTileset* t = pictures.tileset(c.gid);
            double tw = 0, th = 0;
            if (!t || !pictures.tile_size(c.gid, tw, th)) continue;
            // A transposed tile takes up its height across and its width down, as in draw_flipped.
            if (c.flip_flags & flip_d) std::swap(tw, th);
            const auto [ax, ay] = g.anchor(c.x, c.y);
            const double left = ax + t->offset_x + map.layers[c.layer].offset_x;
            const double bottom = ay + t->offset_y + map.layers[c.layer].offset_y;
            bounds.add({left, bottom - th, left + tw, bottom});
        }
    }
    return bounds;
}

// Indices of the cells (or objects) of each layer, in record order.
template <typename T>
std::vector<std::vector<uint32_t>> by_layer(const T* items, uint32_t count, uint32_t layers) {
    // Sorting the records once spares each layer a pass over all of them. Records that name a
    // layer past the end are dropped.
    std::vector<std::vector<uint32_t>> out(layers);
    for (uint32_t i = 0; i < count; ++i)
        if (items[i].layer < layers) out[items[i].layer].push_back(i);
    return out;
}

}  // namespace

// The bounds come first, since they fix the canvas's origin and scale. The background goes onto
// the cleared canvas, and then the layers are drawn in record order, each over the ones before. A
// picture that fails to load does not fail the render; it is left out and listed in the result.
Result<MapCanvas> render_tile_map(const TileMapDecode& map, uint32_t target_width, uint32_t target_height,
                                  double max_scale, const PictureLoader& load) {
    const MapGeometry g(map);
    Pictures pictures(map, load);
    const Rect b = drawn_bounds(map, g, pictures);
    if (b.empty() || !std::isfinite(b.x1 - b.x0) || !std::isfinite(b.y1 - b.y0))
        return Result<MapCanvas>::failure("tiled: the map draws nothing");
    const double w = b.x1 - b.x0, h = b.y1 - b.y0;
    // The smallest limit wins and serves both axes, which keeps the proportions; a target of 0
    // sets no limit. A map of 800 by 600 with targets of 400 and 400 and a max_scale of 1 gets 0.5
    // and becomes 400 by 300.
    double s = max_scale;
    if (target_width) s = std::min(s, double(target_width) / w);
    if (target_height) s = std::min(s, double(target_height) / h);
    // The area grows with the square of the scale, hence the root: a map of 16384 by 16384 is held
    // to a scale of 0.5.
    s = std::min(s, std::sqrt(max_canvas_pixels / (w * h)));
    // Each side stays within the cap too, however thin the map.
    s = std::min({s, max_canvas_pixels / w, max_canvas_pixels / h});

    MapCanvas out;
    // A very thin map could round to 0 pixels, so each side is at least 1.
    out.width = uint32_t(std::max<int64_t>(1, round_half_away(s * w)));
    out.height = uint32_t(std::max<int64_t>(1, round_half_away(s * h)));
    out.origin_x = b.x0;
    out.origin_y = b.y0;
    out.scale = s;
    out.pixels.assign(size_t(out.width) * out.height, 0);
    Canvas cv{out};

    // A value of 0 means no background. The colour covers the map's own area, from (0, 0) to its
    // pixel size, and not what shifted layers or outlying tiles added to the canvas. It is written
    // directly, without blending and without a charge to the allowance.
    if (map.background != 0) {
        const uint32_t bg = map.background;
        const uint32_t word = ((bg >> 16) & 255) | (bg & 0xFF00) | ((bg & 255) << 16) | (bg & 0xFF000000u);
        const int64_t x0 = clamp_to(std::round(cv.to_x(0)), out.width);
        const int64_t x1 = clamp_to(std::round(cv.to_x(g.pixel_width())), out.width);
        const int64_t y0 = clamp_to(std::round(cv.to_y(0)), out.height);
        const int64_t y1 = clamp_to(std::round(cv.to_y(g.pixel_height())), out.height);
        for (int64_t y = y0; y < y1; ++y)
            std::fill(out.pixels.begin() + y * out.width + x0, out.pixels.begin() + y * out.width + x1, word);
    }

    const auto cells = by_layer(map.cells, map.cell_count, map.layer_count);
    const auto objects = by_layer(map.objects, map.object_count, map.layer_count);
    std::vector<int64_t> columns;
    for (uint32_t j = 0; j < map.layer_count; ++j) {
        const TileMapLayer& layer = map.layers[j];
        Paint paint;
        // An opacity that is not finite becomes 0, for which blend() leaves the canvas as it is.
        paint.opacity = std::isfinite(layer.opacity) ? layer.opacity : 0.0;
        paint.tint = layer.tint;
        // Kind 0 holds tiles, 1 a picture and 2 objects; a layer of another kind draws nothing.
        if (layer.kind == 0) {
            std::vector<uint32_t> order = cells[j];
            // Chunks of an infinite map come chunk by chunk; drawn in that
            // order, the tiles of one chunk would overlap the rows of the
            // next wrongly. They are drawn row by row, as a finite map's are.
            if (map.infinite && g.orientation != Isometric)
                std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t c) {
                    const TileMapCell &p = map.cells[a], &q = map.cells[c];
                    return p.y != q.y ? p.y < q.y : p.x < q.x;
                });
            // Cells with the same x + y stand level on screen and larger sums stand lower. Drawing
            // by that sum goes from back to front, so a tall tile covers the ones behind it. Cell
            // (1, 0), with sum 1, comes before (0, 2), with sum 2.
            if (g.orientation == Isometric)
                std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t c) {
                    const TileMapCell &p = map.cells[a], &q = map.cells[c];
                    const int64_t sp = int64_t(p.x) + p.y, sq = int64_t(q.x) + q.y;
                    return sp != sq ? sp < sq : p.x < q.x;
                });
            for (uint32_t i : order) {
                const TileMapCell& c = map.cells[i];
                TileSource t;
                // No picture or no matching tile: the cell is skipped and the rest of the layer is
                // still drawn.
                if (!pictures.find(c.gid, t)) continue;
                const auto [ax, ay] = g.anchor(c.x, c.y);
                const double x = ax + t.offset_x + layer.offset_x, y = ay + t.offset_y + layer.offset_y;
                // A copy for each tile, as the transparent colour belongs to its set and must not
                // carry over to the next.
                Paint tile_paint = paint;
                tile_paint.transparent = t.transparent;
                tile_paint.has_transparent = t.has_transparent;
                if (g.orientation == Hexagonal && (c.flip_flags & (flip_d | turn_120))) {
                    // The two turns add up, so both bits together give 180 degrees. A hexagonal
                    // tile that is only mirrored goes through draw_flipped instead.
                    const double degrees = ((c.flip_flags & flip_d) ? 60.0 : 0.0) + ((c.flip_flags & turn_120) ? 120.0 : 0.0);
                    draw_turned(cv, t, x, y, c.flip_flags, degrees, tile_paint);
                } else {
                    draw_flipped(cv, t, x, y, c.flip_flags, tile_paint, columns);
                }
            }
        } else if (layer.kind == 1) {
            draw_image_layer(cv, layer, pictures.picture(layer.image_path, PictureUse::Image_Layer), paint, columns);
        } else if (layer.kind == 2) {
            for (uint32_t i : objects[j]) draw_object(cv, pictures, map, g, map.objects[i], layer, paint);
        }
    }
    // Taken after the last layer, because tileset pictures are loaded only while the tiles are
    // being drawn.
    out.missing = pictures.take_missing();
    return out;
}

}  // namespace tarnwick
