// Sections: attribute values; references; layer data; the layer tree and
// objects; tilesets and the map.
#include "tiled/tmx.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "base/base64.h"
#include "gz/gz.h"
#include "tarnwick/codecs/base/memory.h"
#include "tarnwick/codecs/base/xml.h"
#include "tarnwick/codecs/inflate/zlib_stream.h"
#include "tarnwick/codecs/zstd/zstd.h"

namespace tarnwick::codecs::tiled {
namespace {

using Element = const XmlElement*;

// ---------------------------------------------------------------- attribute values

const std::string* find_attribute(Element e, std::string_view name) {
    // The first match wins. The pointer leads into the element itself, so it lasts only as long as
    // the document, and null tells an absent attribute from one written empty, a difference
    // bool_attribute relies on.
    for (const XmlAttribute& a : e->attributes)
        if (a.name == name) return &a.value;
    return nullptr;
}

// The 99 for a character that is no digit lies above every base used here, so the one test d >=
// base in read_digits turns away both foreign characters and digits too large for the base.
int digit_of(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Digits of one base with '_' separators, taking the whole text; false on
// no digit or an overflow of 64 bits.
bool read_digits(std::string_view t, int base, uint64_t& out) {
    uint64_t v = 0;
    bool any = false;
    for (char c : t) {
        if (c == '_') continue;
        const int d = digit_of(c);
        if (d >= base) return false;
        // Tested before multiplying, since the wrapped product could not be told from a real one.
        // In base 10 with v = 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and
        // passes, while 6 fails.
        if (v > (UINT64_MAX - uint64_t(d)) / uint64_t(base)) return false;
        v = v * uint64_t(base) + uint64_t(d);
        any = true;
    }
    // A text without digits ("" or "_") gets here with v = 0 and returns false, so callers must go
    // by the result and not by `out`.
    out = v;
    return any;
}

// An integer with an optional prefix 0b, 0o, 0d, 0x or 0z (base 12).
bool read_prefixed(std::string_view t, uint64_t& out) {
    int base = 0;
    // More than two characters are required so that a digit can follow the prefix: "0x1F" is 31,
    // while a bare "0x" is read as decimal and fails at the 'x'. A plain leading zero changes
    // nothing, so "012" is 12.
    if (t.size() > 2 && t[0] == '0') {
        switch (t[1]) {
        case 'b': case 'B': base = 2; break;
        case 'o': case 'O': base = 8; break;
        case 'd': case 'D': base = 10; break;
        case 'x': case 'X': base = 16; break;
        case 'z': case 'Z': base = 12; break;
        default: break;
        }
        if (base) t.remove_prefix(2);
    }
    return read_digits(t, base ? base : 10, out);
}

bool read_float(std::string_view t, double& out) {
    // from_chars takes a minus sign but no plus, so the plus is dropped by hand.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out, std::chars_format::general);
    // The number must reach the end of the text. "12px" returns false, yet `out` may already hold
    // 12 by then.
    return ec == std::errc() && end == t.data() + t.size();
}

// Signed integer taking the whole value, else a float truncated, else the
// default; the low 32 bits.
int32_t int_attribute(Element e, std::string_view name, int32_t fallback = 0) {
    const std::string* value = find_attribute(e, name);
    if (!value) return fallback;
    std::string_view t = *value;
    bool negative = false;
    std::string_view digits = t;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    uint64_t u = 0;
    // The negation is done modulo 2^64 and then cut to 32 bits, so "-1" becomes 0xFFFFFFFF and
    // comes back as -1. A larger value wraps instead of failing: "4294967297" gives 1.
    if (read_prefixed(digits, u)) return int32_t(uint32_t(negative ? 0 - u : u));
    double d = 0;
    // Reached by texts such as "16.9" (16), "-2.5" (-2) and "1e3" (1000). The bound of 9.2e18
    // keeps the cast to int64_t defined, and the isfinite test is there because from_chars also
    // accepts "inf" and "nan".
    if (read_float(t, d) && std::isfinite(d) && std::fabs(d) < 9.2e18) return int32_t(uint32_t(uint64_t(int64_t(d))));
    return fallback;
}

// Unsigned integer ('+' allowed, no '-') taking the whole value; the low 32
// bits. False (out unchanged) when absent or not a number.
bool uint_attribute(Element e, std::string_view name, uint32_t& out) {
    const std::string* value = find_attribute(e, name);
    if (!value) return false;
    std::string_view t = *value;
    // Reading unsigned keeps the flag bits of a tile id: "2147483649" is 0x80000001, tile 1
    // flipped horizontally.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    uint64_t u = 0;
    if (!read_prefixed(t, u)) return false;
    out = uint32_t(u);
    return true;
}

float float_attribute(Element e, std::string_view name, float fallback) {
    const std::string* value = find_attribute(e, name);
    double d = 0;
    return value && read_float(*value, d) ? float(d) : fallback;
}

// Only "0" and "false" are false; the empty value is true.
bool bool_attribute(Element e, std::string_view name, bool fallback) {
    const std::string* value = find_attribute(e, name);
    if (!value) return fallback;
    return !(*value == "0" || *value == "false");
}

// "#AARRGGBB" or "#RRGGBB" (alpha 0xFF); anything else gives the default.
uint32_t colour_attribute(Element e, std::string_view name, uint32_t fallback) {
    const std::string* value = find_attribute(e, name);
    if (!value) return fallback;
    std::string_view t = *value;
    if (!t.empty() && t[0] == '#') t.remove_prefix(1);
    // The length is taken after the '#' but before the '+' is dropped, and it alone chooses the
    // form: "#80FF0000" keeps its own alpha of 0x80, "#FF0000" becomes 0xFFFF0000, and "#F00"
    // gives the fallback.
    const size_t length = t.size();
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    uint64_t v = 0;
    if (!read_digits(t, 16, v)) return fallback;
    if (length == 8) return uint32_t(v);
    if (length == 6) return 0xFF000000u | uint32_t(v);
    return fallback;
}

// Only direct children are searched. They are stored as indices into doc.elements, so `e` has to
// come from this same `doc`; a mismatched pair would read unrelated elements.
Element first_child(const XmlDocument& doc, Element e, std::string_view name) {
    for (uint32_t c : e->children)
        if (doc.elements[c].name == name) return &doc.elements[c];
    return nullptr;
}

// ---------------------------------------------------------------- references

bool is_absolute(std::string_view r) {
    if (!r.empty() && (r[0] == '/' || r[0] == '\\')) return true;
    // A drive letter counts only with a separator after the colon, so "C:/a.png" is absolute and
    // "C:a.png" is treated as relative.
    return r.size() >= 3 && ((r[0] >= 'a' && r[0] <= 'z') || (r[0] >= 'A' && r[0] <= 'Z')) && r[1] == ':' &&
           (r[2] == '/' || r[2] == '\\');
}

// The folder of a joined name: up to its last separator, or empty.
std::string folder_of(std::string_view name) {
    // Both separators are searched because resolve_reference returns absolute names unchanged,
    // backslashes included.
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash));
}

// ---------------------------------------------------------------- layer data

const char* const too_many_cells = "the map declares more cells than can be decoded";

// The cells a layer or chunk of w x h declares; 0 for a negative side.
uint64_t declared_cells(int32_t w, int32_t h) { return w > 0 && h > 0 ? uint64_t(w) * uint64_t(h) : 0; }

// The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
bool is_trim(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && is_trim(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_trim(t.back())) t.remove_suffix(1);
    return t;
}

// Inflated layer data may hold at most the bytes its cells need.
std::string inflate_layer(const std::string& compression, const std::vector<uint8_t>& packed, uint64_t expected,
                          std::vector<uint8_t>& bytes) {
    // An id takes four bytes, so a layer of 10 x 10 cells gives a limit of 400 bytes.
    const int64_t limit = int64_t(std::min<uint64_t>(expected * 4, uint64_t(INT64_MAX)));
    const std::span<const uint8_t> input(packed);
    // Copies the result out of the decoder's own buffer. It has to run before the free() that each
    // branch makes, on success and on failure alike.
    auto take = [&bytes](const ByteArray& out) {
        bytes.assign(out.data, out.data + out.length);
    };
    if (compression == "zlib") {
        ByteArray out;
        const bool ok = zlib_inflate(input, out, limit);
        if (ok) take(out);
        out.free();
        return ok ? std::string() : "a layer's zlib data does not inflate";
    }
    if (compression == "gzip") {
        ByteBuffer out;
        const bool ok = gz_inflate(input, out, limit);
        if (ok) take(out.bytes);
        out.free();
        return ok ? std::string() : "a layer's gzip data does not inflate";
    }
    if (compression == "zstd") {
        ScratchArena scratch;
        ByteArray out;
        const bool ok = zstd::decompress(input, out, limit, scratch);
        if (ok) take(out);
        out.free();
        return ok ? std::string() : "a layer's zstd data does not decode";
    }
    // Only an unknown, non-empty name gets this far, because read_gids does not call this function
    // for uncompressed data.
    if (!quotable(compression)) return "a layer's compression is damaged (not readable text)";
    return "a layer is compressed with " + compression;
}

// The ids of a data element or chunk; `encoding_element` carries the
// encoding and compression.
std::string read_gids(const XmlDocument& doc, Element content, Element encoding_element, uint64_t expected,
                      std::vector<uint32_t>& ids) {
    // The caller passes the same vector for one chunk after another, so ids left from the last
    // chunk would otherwise be placed again.
    ids.clear();
    const std::string* encoding = find_attribute(encoding_element, "encoding");
    const std::string* compression = find_attribute(encoding_element, "compression");
    // Both callers run admit_cells on this count first, so a layer that declares too many cells is
    // refused before memory is set aside for it.
    ids.reserve(size_t(expected));
    if (!encoding || encoding->empty()) {
        for (uint32_t c : content->children) {
            const XmlElement& tile = doc.elements[c];
            if (tile.name != "tile") continue;
            uint32_t gid = 0;
            // A tile with a missing or unreadable gid still adds a 0. The position in `ids`
            // decides the cell, so leaving it out would shift every later tile.
            uint_attribute(&tile, "gid", gid);
            ids.push_back(gid);
        }
        return {};
    }
    if (*encoding == "csv") {
        std::string_view text = content->text;
        while (!text.empty()) {
            const size_t comma = text.find(',');
            // Without a comma the piece is the whole rest of the text, since substr accepts npos
            // as a length. Trimming removes the line breaks between rows: "1,2,\n3,4" gives the
            // four ids 1, 2, 3, 4.
            const std::string_view piece = trimmed(text.substr(0, comma));
            text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
            // Empty pieces, such as the one after a trailing comma, are dropped and do not count
            // as an empty cell: "1,,2" yields two ids.
            if (piece.empty()) continue;
            std::string_view digits = piece;
            if (digits[0] == '+') digits.remove_prefix(1);
            uint64_t v = 0;
            // A sign of '-' is not a digit, so a single "-1" fails the whole layer, unlike a bad
            // gid on a tile element, which reads as 0.
            if (!read_prefixed(digits, v)) return "a layer's CSV holds something other than a tile id";
            ids.push_back(uint32_t(v));
        }
        return {};
    }
    if (*encoding != "base64") {
        if (!quotable(*encoding)) return "a layer's encoding is damaged (not readable text)";
        return "a layer is encoded as " + *encoding;
    }
    std::string packed_text;
    packed_text.reserve(content->text.size());
    // XML often wraps and indents the text, so blanks and line breaks are removed before decoding.
    for (char c : content->text)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') packed_text.push_back(c);
    std::vector<uint8_t> bytes;
    if (!decode_base64(packed_text, bytes)) return "a layer's base64 does not decode";
    // An empty compression attribute means the same as none: the decoded bytes are already the
    // ids.
    if (compression && !compression->empty()) {
        std::vector<uint8_t> inflated;
        std::string error = inflate_layer(*compression, bytes, expected, inflated);
        if (!error.empty()) return error;
        bytes.swap(inflated);
    }
    // Ids are put together from little-endian bytes whatever the host's byte order: 01 00 00 80
    // becomes 0x80000001. One to three bytes left over at the end are ignored, and short data
    // simply leaves the remaining cells empty.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        ids.push_back(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                      uint32_t(bytes[i + 3]) << 24);
    return {};
}

// Ids past width x height run on into the rows below.
void place_gids(TileMap& map, const std::vector<uint32_t>& ids, int32_t origin_x, int32_t origin_y, int32_t width,
                uint32_t layer) {
    // The width is a divisor below, and a negative one would turn into a huge size_t.
    if (width <= 0) return;
    for (size_t i = 0; i < ids.size(); ++i) {
        const uint32_t gid = ids[i] & kGidMask;
        // Tested after masking, so an id with nothing but flag bits is also an empty cell.
        // Skipping it does not disturb its neighbours, because positions come from `i`.
        if (gid == 0) continue;
        // With a width of 3, id number 7 falls on column 1 of row 2, counted from the origin.
        const int64_t column = int64_t(i % size_t(width)), row = int64_t(i / size_t(width));
        map.cells.push_back(
            MapCell{gid, ids[i] & ~kGidMask, int32_t(origin_x + column), int32_t(origin_y + row), layer});
    }
}

// ---------------------------------------------------------------- the layer tree and objects

struct LayerState {
    // What a layer inherits from the groups around it. The defaults are neutral (visible, factor
    // 1, offset 0, white), so the root of the map can start from a plain LayerState.
    bool visible = true;
    float opacity = 1;
    float offset_x = 0, offset_y = 0;
    uint32_t tint = 0xFFFFFFFFu;
};

// Multiplies each 8-bit channel as a fraction of 255, rounding to the nearest. 0xFF leaves the
// other factor exactly as it was, and 0x80 times 0x80 gives (16384 + 127) / 255 = 64.
uint32_t multiply_colours(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
        out |= ((x * y + 127) / 255) << shift;
    }
    return out;
}

// Combines an element's own attributes with its parent's. A hidden parent hides everything below
// it whatever the child says; a group of opacity 0.5 holding a layer of 0.5 gives 0.25, and
// offsets of 10 and 5 give 15.
LayerState child_state(Element e, const LayerState& parent) {
    LayerState s;
    s.visible = parent.visible && bool_attribute(e, "visible", true);
    s.opacity = parent.opacity * float_attribute(e, "opacity", 1);
    s.offset_x = parent.offset_x + float_attribute(e, "offsetx", 0);
    s.offset_y = parent.offset_y + float_attribute(e, "offsety", 0);
    s.tint = multiply_colours(colour_attribute(e, "tintcolor", 0xFFFFFFFFu), parent.tint);
    return s;
}

// Walks the layer elements and appends to `map`. Layers and points are only added at the end, so
// an index handed out earlier stays valid. It holds references, so the document and the map must
// outlive it.
struct Reader {
    const XmlDocument& doc;
    TileMap& map;
    uint64_t max_cells;
    // Runs over all layers and chunks of one map, so many modest layers meet the same bound as one
    // large layer.
    uint64_t cells_declared = 0;

    // Records the layer and hands the combined state back through `state`, which the caller checks
    // for visibility and finds already recorded. An index is returned because a reference into
    // map.layers could dangle once another layer is added.
    uint32_t new_layer(Element e, const LayerState& parent, LayerKind kind, LayerState& state) {
        state = child_state(e, parent);
        MapLayer layer;
        layer.kind = kind;
        layer.opacity = state.opacity;
        layer.offset_x = state.offset_x;
        layer.offset_y = state.offset_y;
        layer.tint = state.tint;
        map.layers.push_back(std::move(layer));
        return uint32_t(map.layers.size() - 1);
    }
    std::string read_tile_layer(Element e, uint32_t layer);
    void read_objects(Element group, uint32_t layer);
    void read_points(std::string_view text, MapObject& object);
    std::string read_layers(Element parent, const LayerState& state);
    // To be called before the ids are read. With max_cells at 1000, a first layer of 25 x 25
    // passes at 625 and a second one fails at 1250.
    std::string admit_cells(uint64_t cells) {
        cells_declared += cells;
        return cells_declared > max_cells ? too_many_cells : std::string();
    }
};

std::string Reader::read_tile_layer(Element e, uint32_t layer) {
    Element data = first_child(doc, e, "data");
    if (!data) return {};
    // Layers that state no size of their own take the map's.
    const int32_t width = int_attribute(e, "width", map.width), height = int_attribute(e, "height", map.height);
    std::vector<uint32_t> ids;
    bool chunked = false;
    for (uint32_t c : data->children) {
        Element chunk = &doc.elements[c];
        if (chunk->name != "chunk") continue;
        chunked = true;
        const int32_t w = int_attribute(chunk, "width"), h = int_attribute(chunk, "height");
        if (std::string error = admit_cells(declared_cells(w, h)); !error.empty()) return error;
        // The encoding and compression are written on the data element and hold for all its
        // chunks, while the ids are in each chunk.
        if (std::string error = read_gids(doc, chunk, data, declared_cells(w, h), ids); !error.empty()) return error;
        // A chunk states its place in map cells, possibly negative: the first id of a chunk at x =
        // -16 lands in column -16.
        place_gids(map, ids, int_attribute(chunk, "x"), int_attribute(chunk, "y"), w, layer);
    }
    // Once a chunk has been seen, the data element's own content is not read as a second set of
    // ids.
    if (chunked) return {};
    if (std::string error = admit_cells(declared_cells(width, height)); !error.empty()) return error;
    if (std::string error = read_gids(doc, data, data, declared_cells(width, height), ids); !error.empty())
        return error;
    place_gids(map, ids, int_attribute(e, "startx"), int_attribute(e, "starty"), width, layer);
    return {};
}

void Reader::read_points(std::string_view text, MapObject& object) {
    // Points of all objects share one list. If it holds 5 points and the text is "0,0 16,0 16,8",
    // the object gets first_point 5 and point_count 3.
    object.first_point = uint32_t(map.points.size());
    while (!text.empty()) {
        const size_t blank = text.find(' ');
        const std::string_view piece = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        const size_t comma = piece.find(',');
        // Doubled blanks give empty pieces, which are skipped along with pieces that have no
        // comma.
        if (piece.empty() || comma == std::string_view::npos) continue;
        double x = 0, y = 0;
        // The reset is needed because read_float may leave a partial number behind when it fails.
        // The vertex is kept with that coordinate at 0, so the vertex count does not change.
        if (!read_float(piece.substr(0, comma), x)) x = 0;
        if (!read_float(piece.substr(comma + 1), y)) y = 0;
        map.points.push_back(MapPoint{float(x), float(y)});
    }
    object.point_count = uint32_t(map.points.size()) - object.first_point;
}

void Reader::read_objects(Element group, uint32_t layer) {
    // Marks where this group's objects begin, so that the sort at the end leaves those of earlier
    // groups alone.
    const size_t first = map.objects.size();
    for (uint32_t c : group->children) {
        Element e = &doc.elements[c];
        if (e->name != "object" || !bool_attribute(e, "visible", true)) continue;
        MapObject object;
        object.layer = layer;
        object.x = float_attribute(e, "x", 0);
        object.y = float_attribute(e, "y", 0);
        object.width = float_attribute(e, "width", 0);
        object.height = float_attribute(e, "height", 0);
        object.rotation = float_attribute(e, "rotation", 0);
        uint32_t gid = 0;
        // A non-zero gid makes a Tile object; with neither a gid nor a shape child the object
        // stays a Rectangle.
        if (uint_attribute(e, "gid", gid) && gid != 0) {
            object.shape = ObjectShape::Tile;
            object.gid = gid & kGidMask;
            object.flags = gid & ~kGidMask;
        }
        // A shape child overrides the shape set by the gid, and the last one listed decides if
        // there are several.
        for (uint32_t k : e->children) {
            Element shape = &doc.elements[k];
            if (shape->name == "ellipse") object.shape = ObjectShape::Ellipse;
            else if (shape->name == "point") object.shape = ObjectShape::Point;
            else if (shape->name == "text") object.shape = ObjectShape::Text;
            else if (shape->name == "polygon" || shape->name == "polyline") {
                object.shape = shape->name == "polygon" ? ObjectShape::Polygon : ObjectShape::Polyline;
                const std::string* points = find_attribute(shape, "points");
                read_points(points ? std::string_view(*points) : std::string_view(), object);
            }
        }
        map.objects.push_back(object);
    }
    // A group is drawn top-down unless it asks for its own order: tiled
    // draws its objects from the smallest y to the largest, equal ones as
    // listed, so that what stands lower on the map stands in front.
    const std::string* order = find_attribute(group, "draworder");
    // Any value but "index" sorts, and so does a missing attribute. Objects at y = 30, 10, 10 come
    // out as second, third, first. Their vertices need no reordering, since first_point refers to
    // map.points, which the sort does not touch.
    if (!order || *order != "index")
        std::stable_sort(map.objects.begin() + ptrdiff_t(first), map.objects.end(),
                         [](const MapObject& a, const MapObject& b) { return a.y < b.y; });
}

// Handles the children in document order, which becomes the drawing order, and stops at the first
// error. Unknown elements are passed over.
std::string Reader::read_layers(Element parent, const LayerState& state) {
    for (uint32_t c : parent->children) {
        Element e = &doc.elements[c];
        LayerState own;
        if (e->name == "layer") {
            const uint32_t index = new_layer(e, state, LayerKind::Tile_Layer, own);
            // A hidden layer keeps its record, but its data is neither decoded nor counted against
            // max_cells, so damaged data in it does not fail the map.
            if (!own.visible) continue;
            if (std::string error = read_tile_layer(e, index); !error.empty()) return error;
        } else if (e->name == "imagelayer") {
            const uint32_t index = new_layer(e, state, LayerKind::Image_Layer, own);
            if (!own.visible) continue;
            // The reference is good only while no layer is added, which holds for the rest of this
            // branch.
            MapLayer& layer = map.layers[index];
            if (Element image = first_child(doc, e, "image")) {
                const std::string* source = find_attribute(image, "source");
                layer.image_path = resolve_reference("", source ? std::string_view(*source) : std::string_view());
            }
            layer.repeat_x = bool_attribute(e, "repeatx", false);
            layer.repeat_y = bool_attribute(e, "repeaty", false);
        } else if (e->name == "objectgroup") {
            const uint32_t index = new_layer(e, state, LayerKind::Object_Group, own);
            if (!own.visible) continue;
            map.layers[index].color = colour_attribute(e, "color", 0xFFA0A0A4u);
            read_objects(e, index);
        } else if (e->name == "group") {
            // A group gets no record of its own; its state reaches the map only through the layers
            // read under it.
            own = child_state(e, state);
            if (!own.visible) continue;  // its layers do not appear at all
            if (std::string error = read_layers(e, own); !error.empty()) return error;
        }
    }
    return {};
}

// ---------------------------------------------------------------- tilesets and the map

std::string read_tileset(const XmlDocument& doc, Element element, const SideFiles& files, TileMap& map) {
    Tileset set;
    // Read before `element` may be switched to the root of an external file: the first gid is the
    // map's choice and stands on the map's own element.
    uint_attribute(element, "firstgid", set.first_gid);
    XmlDocument external;
    std::string base;
    if (const std::string* source = find_attribute(element, "source")) {
        const std::string name = resolve_reference("", *source);
        std::vector<uint8_t> bytes;
        // A name of damaged bytes is not quoted.
        const std::string tileset =
            quotable(*source) ? "the tileset " + *source : std::string("a tileset whose name is not readable text");
        // The reader is given the resolved name, whereas the message quotes the source as the map
        // wrote it. An empty name or an absent reader counts as a failed read.
        if (name.empty() || !files.read || !files.read(files.user, name, bytes)) return tileset + " could not be read";
        if (!external.parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).empty() ||
            external.elements.empty())
            return tileset + " is not XML";
        element = &external.elements[0];
        // References inside an external set are relative to that set's file: "img/a.png" in
        // "../sets/town.tsx" becomes "../sets/img/a.png". For a set written in the map `base`
        // stays empty.
        base = folder_of(name);
    }
    // Child indices only make sense in the document that holds the element, so everything below
    // looks them up in `owner`.
    const XmlDocument& owner = external.elements.empty() ? doc : external;
    uint32_t columns = 0;
    uint_attribute(element, "tilecount", set.tile_count);
    // Without the attribute the count stays 0, which asks for the derivation further down.
    if (uint_attribute(element, "columns", columns)) set.columns = int32_t(columns);
    set.tile_width = int_attribute(element, "tilewidth");
    set.tile_height = int_attribute(element, "tileheight");
    set.spacing = int_attribute(element, "spacing");
    set.margin = int_attribute(element, "margin");
    for (uint32_t c : element->children) {
        Element e = &owner.elements[c];
        if (e->name == "image") {
            const std::string* source = find_attribute(e, "source");
            set.image_path = resolve_reference(base, source ? std::string_view(*source) : std::string_view());
            set.image_width = int_attribute(e, "width");
            set.image_height = int_attribute(e, "height");
            if (const std::string* trans = find_attribute(e, "trans")) {
                std::string_view t = *trans;
                if (!t.empty() && t[0] == '#') t.remove_prefix(1);
                uint64_t v = 0;
                // read_digits would skip a '_', so it is ruled out here first. "#FF00FF" gives
                // 0x00FF00FF; an empty or malformed value leaves the set without a colour key.
                set.has_transparent = !t.empty() && t.find('_') == std::string_view::npos && read_digits(t, 16, v);
                if (set.has_transparent) set.transparent = uint32_t(v);
            }
        } else if (e->name == "tileoffset") {
            set.offset_x = int_attribute(e, "x");
            set.offset_y = int_attribute(e, "y");
        } else if (e->name == "tile") {
            Element image = first_child(owner, e, "image");
            // A tile element without an image carries nothing this model stores.
            if (!image) continue;
            uint32_t id = 0;
            uint_attribute(e, "id", id);
            const std::string* source = find_attribute(image, "source");
            // With a first gid of 101, the tile with id 4 is recorded as gid 105.
            map.tile_images.push_back(TileImage{set.first_gid + id,
                                                resolve_reference(base, source ? std::string_view(*source) : ""),
                                                int_attribute(image, "width"), int_attribute(image, "height")});
        }
    }
    // No gap follows the last column, so one spacing is added before dividing. An image 137 wide
    // with margin 1, spacing 1 and tiles of 16 gives (137 - 2 + 1) / 17 = 8 columns. An image
    // without a stated width ends up with 0.
    if (set.columns == 0 && !set.image_path.empty() && set.tile_width > 0 && set.tile_width + set.spacing != 0) {
        const int64_t q = (int64_t(set.image_width) - 2 * int64_t(set.margin) + set.spacing) /
                          (int64_t(set.tile_width) + set.spacing);
        set.columns = q > 0 ? int32_t(q) : 0;
    }
    map.tilesets.push_back(std::move(set));
    return {};
}

// Fills `map` as it goes and returns at the first error, possibly leaving it half filled;
// decode_tmx clears it in that case.
std::string read_map(std::string_view data, const SideFiles& files, uint64_t max_cells, TileMap& map) {
    if (!is_tmx(data)) return "not a Tiled map";
    XmlDocument doc;
    if (!doc.parse(data).empty()) return "the map is not XML";
    if (doc.elements.empty() || doc.elements[0].name != "map") return "the file's root is not a map";
    Element root = &doc.elements[0];
    // A missing or empty orientation leaves the default, Orthogonal, while an unknown one is an
    // error.
    if (const std::string* o = find_attribute(root, "orientation"); o && !o->empty()) {
        if (*o == "orthogonal") map.orientation = Orientation::Orthogonal;
        else if (*o == "isometric") map.orientation = Orientation::Isometric;
        else if (*o == "staggered") map.orientation = Orientation::Staggered;
        else if (*o == "hexagonal") map.orientation = Orientation::Hexagonal;
        else if (quotable(*o)) return "the map is " + *o;
        else return "the map's orientation is damaged (not readable text)";
    }
    map.width = int_attribute(root, "width");
    map.height = int_attribute(root, "height");
    map.tile_width = int_attribute(root, "tilewidth");
    map.tile_height = int_attribute(root, "tileheight");
    map.hex_side_length = int_attribute(root, "hexsidelength");
    const std::string* axis = find_attribute(root, "staggeraxis");
    map.stagger_x = axis && *axis == "x";
    const std::string* index = find_attribute(root, "staggerindex");
    map.stagger_even = index && *index == "even";
    map.infinite = bool_attribute(root, "infinite", false);
    map.background = colour_attribute(root, "backgroundcolor", 0);
    // Keeps the model's promise of positive tile sizes, and comes before the tilesets so that no
    // side file is opened for a map that is refused anyway.
    if (map.tile_width <= 0 || map.tile_height <= 0) return "the map has no tile size";
    for (uint32_t c : root->children)
        if (doc.elements[c].name == "tileset")
            if (std::string error = read_tileset(doc, &doc.elements[c], files, map); !error.empty()) return error;
    // cells_declared keeps its initial 0, so the count starts anew for each map.
    Reader reader{doc, map, max_cells};
    return reader.read_layers(root, LayerState{});
}

}  // namespace

bool is_tmx(std::string_view head) {
    head = head.substr(0, 512);
    // The character after the name is checked so that a longer name such as "<mapper" does not
    // pass; the search then goes on behind it.
    for (size_t at = head.find("<map"); at != std::string_view::npos; at = head.find("<map", at + 1))
        if (at + 4 < head.size() && (head[at + 4] == ' ' || head[at + 4] == '\n')) return true;
    // Older maps open with a document type line naming the root element
    // (<!DOCTYPE map SYSTEM "http://mapeditor.org/dtd/1.0/map.dtd">), which
    // pushes the element itself past a short head. The line alone says what
    // the file is; the URL is never fetched.
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (size_t at = head.find("<!DOCTYPE"); at != std::string_view::npos; at = head.find("<!DOCTYPE", at + 1)) {
        // Nine is the length of "<!DOCTYPE".
        size_t p = at + 9;
        if (p >= head.size() || !space(head[p])) continue;
        while (p < head.size() && space(head[p])) ++p;
        // The word must end right after "map" and within the 512 bytes, so "<!DOCTYPE mapping>" is
        // not taken for a map.
        if (head.substr(p, 3) == "map" && p + 3 < head.size() && (space(head[p + 3]) || head[p + 3] == '>' || head[p + 3] == '['))
            return true;
    }
    return false;
}

// Works on the text alone and never looks at the disk.
std::string resolve_reference(std::string_view base, std::string_view reference) {
    if (reference.empty()) return {};
    // An absolute reference ignores `base` and keeps its separators as written.
    if (is_absolute(reference)) return std::string(reference);
    std::string joined = base.empty() ? std::string(reference) : std::string(base) + "/" + std::string(reference);
    for (char& c : joined)
        if (c == '\\') c = '/';
    // These are views into `joined`, which must not change until `out` has been built.
    std::vector<std::string_view> segments;
    std::string_view rest = joined;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        // ".." cancels the folder before it, but is kept when there is none, since a name may lead
        // above the map's folder. Base "../sets" with "../img/./a.png" gives "../img/a.png".
        if (segment == ".." && !segments.empty() && segments.back() != "..") {
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string out;
    for (std::string_view s : segments) {
        if (!out.empty()) out += '/';
        out += s;
    }
    // Can be empty even for a non-empty reference, as with "a/..".
    return out;
}

std::string decode_tmx(std::string_view data, const SideFiles& files, uint64_t max_cells, TileMap& out) {
    // Clearing first keeps an earlier map's layers and tilesets out of this one; clearing again
    // after an error means the caller never sees a partly read map.
    out = TileMap{};
    std::string error = read_map(data, files, max_cells, out);
    if (!error.empty()) out = TileMap{};
    return error;
}

}  // namespace tarnwick::codecs::tiled
