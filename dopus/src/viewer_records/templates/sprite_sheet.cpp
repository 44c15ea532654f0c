/*
 * Lays out direction-by-frame cells in one picture, copies cell pixels into place, and writes and
 * reads the JSON that describes such a picture. Layout, pixel copy, writer and reader share one
 * rule: cell index = direction * frames + frame, counted row by row from the top left, so a change
 * to it must reach them all. Reading first looks for this program's own format, which is rebuilt
 * from its grid numbers, and otherwise takes a list of frame rectangles with tags or named
 * animations. Geometry that leaves the picture fails the whole read.
 */
#include "tarnwick/viewer_records/templates/sprite_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "tarnwick/base/json.h"
#include "tarnwick/panels/display/capture_math.h"

namespace tarnwick::dopus {

namespace {

// Clockwise from south in steps of 22.5 degrees; smaller direction counts pick from it at a wider
// stride.
constexpr const char* compass[16] = {"S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW",
                                     "N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE"};
constexpr float radians_to_degrees = 57.29578f;
constexpr float pole_pitch_radians = 1.5697963f;  // a right angle less 0.001
// 256 MiB of pixels at 4 bytes each: a sheet of 8192 by 8192 reaches the limit exactly and still
// passes sheet_fits.
constexpr uint64_t sheet_byte_limit = uint64_t(256) << 20;

uint32_t cell_count(const SpriteGrid& g) { return g.directions * g.frames; }

// More than 2 directions are required so that taking the poles off leaves at least one regular
// direction.
bool poles_on(const SpriteGrid& g) { return g.poles != 0 && g.directions > 2; }

std::string boolean(bool b) { return b ? "true" : "false"; }

// A JSON number member read as a whole count: 0 when missing, not a
// number or not above 0; otherwise rounded half away from zero (0 past the
// 32-bit range).
int32_t json_int_member(const JsonValue& object, std::string_view key) {
    const JsonValue* v = json_find_member(object, key);
    if (!v || v->kind != JsonKind::Number || !(v->number > 0)) return 0;
    const double r = std::round(v->number);
    return r > 2147483647.0 ? 0 : int32_t(r);
}

// The value goes in verbatim, so text must arrive already escaped and quoted.
std::string own_member(std::string_view key, const std::string& value, bool comma = true) {
    std::string line = "  \"" + std::string(key) + "\": " + value;
    if (comma) line += ",";
    return line + "\n";
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Cell rectangles are computed from the counts, not read from the document. The result is marked
// ok only at the very end, after each cell has been found to lie inside the picture.
SheetRead read_own_sheet(const JsonValue& root, uint32_t width, uint32_t height) {
    SheetRead out;
    const int32_t cw = json_int_member(root, "cell_width"), ch = json_int_member(root, "cell_height"),
                  cols = json_int_member(root, "columns"), d = json_int_member(root, "direction_count");
    int32_t f = json_int_member(root, "frame_count");
    if (f == 0) f = 1;
    if (cw == 0 || ch == 0 || cols == 0 || d == 0) return out;
    const double fps = json_number_member(root, "fps", 0.0);
    // 12 frames per second give 83 ms a cell; with no usable rate a cell lasts 100 ms.
    const int32_t duration = fps > 0 ? int32_t(std::round(1000.0 / fps)) : 100;
    const uint64_t cells = uint64_t(d) * uint64_t(f);
    // Bounds the loop and the memory for cells before either starts, since both counts come from
    // the document.
    if (cells > (uint64_t(1) << 24)) return out;
    for (uint64_t i = 0; i < cells; ++i) {
        SheetCell c;
        const uint64_t x = uint64_t(cw) * (i % uint64_t(cols)), y = uint64_t(ch) * (i / uint64_t(cols));
        // One cell past the edge discards the cells gathered so far as well. The sums are in 64
        // bits, so large counts can't wrap back into the picture.
        if (x + uint64_t(cw) > width || y + uint64_t(ch) > height) return SheetRead{};
        c.x = int32_t(x);
        c.y = int32_t(y);
        c.w = c.source_w = cw;
        c.h = c.source_h = ch;
        c.duration_ms = duration;
        out.cells.push_back(c);
    }
    // Each direction becomes one animation over its own run of cells: with 12 frames, direction 2
    // plays cells 24 to 35. A sheet with a single frame gets no animations.
    if (f > 1) {
        const JsonValue* directions = json_find_member(root, "directions");
        for (int32_t v = 0; v < d; ++v) {
            SheetAnimation a;
            if (directions && directions->kind == JsonKind::Array && size_t(v) < directions->items.size())
                a.name = json_string_member(directions->items[size_t(v)], "name");
            // A direction without a name is called by its number.
            if (a.name.empty()) a.name = std::to_string(v);
            for (int32_t k = 0; k < f; ++k) a.cells.push_back(uint32_t(v) * uint32_t(f) + uint32_t(k));
            out.animations.push_back(std::move(a));
        }
    }
    out.kind = SheetKind::own;
    out.ok = true;
    return out;
}

// Reads one frame record into c and returns false if it has no usable rectangle. On false c may be
// partly filled, so the caller must drop it.
bool read_frame(const JsonValue& record, uint32_t width, uint32_t height, SheetCell& c) {
    const JsonValue* frame = json_find_member(record, "frame");
    if (!frame || frame->kind != JsonKind::Object) return false;
    c = SheetCell{};
    c.x = json_int_member(*frame, "x");
    c.y = json_int_member(*frame, "y");
    c.w = json_int_member(*frame, "w");
    c.h = json_int_member(*frame, "h");
    const JsonValue* rotated = json_find_member(record, "rotated");
    c.rotated = rotated && rotated->kind == JsonKind::Bool && rotated->boolean;
    if (c.w == 0 || c.h == 0) return false;
    // A rotated cell lies on its side in the sheet while w and h keep the upright size: 30 by 50
    // takes up 50 across and 30 down.
    const int64_t across = c.rotated ? c.h : c.w, down = c.rotated ? c.w : c.h;
    if (int64_t(c.x) + across > int64_t(width) || int64_t(c.y) + down > int64_t(height)) return false;
    c.source_w = c.w;
    c.source_h = c.h;
    if (const JsonValue* source = json_find_member(record, "sourceSize"); source && source->kind == JsonKind::Object) {
        // Never smaller than the cell itself, which keeps the upper bounds of the offsets below
        // from going negative.
        c.source_w = std::max(c.source_w, json_int_member(*source, "w"));
        c.source_h = std::max(c.source_h, json_int_member(*source, "h"));
    }
    // A cell is cut out at its source size: a document naming a huge one
    // would have the viewer allocate gigabytes for one cell.
    if (c.source_w > kMaxSheetCellSide || c.source_h > kMaxSheetCellSide) return false;
    if (const JsonValue* sprite = json_find_member(record, "spriteSourceSize");
        sprite && sprite->kind == JsonKind::Object) {
        // Holds the trimmed cell inside its source: a 40-wide cell in a 64-wide source can start
        // at 24 at most.
        c.offset_x = std::min(json_int_member(*sprite, "x"), c.source_w - c.w);
        c.offset_y = std::min(json_int_member(*sprite, "y"), c.source_h - c.h);
    }
    // Stays 0 when the record gives none; read_sprite_sheet fills in the default.
    c.duration_ms = json_int_member(record, "duration");
    return true;
}

// Accepts both shapes of a frame list, an object keyed by frame name or an array whose items carry
// "filename". Document order becomes cell order, which frame tags rely on for their indices. A
// single bad record fails the list, because skipping it would shift the indices after it.
bool read_frames(const JsonValue& frames, uint32_t width, uint32_t height, std::vector<SheetCell>& cells,
                 std::unordered_map<std::string, uint32_t>& names) {
    auto take = [&](const std::string& name, const JsonValue& record) {
        SheetCell c;
        if (!read_frame(record, width, height, c)) return false;
        // Taken before the push, so the size is the new cell's index. emplace keeps the first
        // entry, so a repeated name goes on meaning its first cell, though the later cell is still
        // stored.
        names.emplace(name, uint32_t(cells.size()));
        cells.push_back(c);
        return true;
    };
    if (frames.kind == JsonKind::Object) {
        for (const JsonMember& m : frames.members)
            if (!take(m.key, m.value)) return false;
        return true;
    }
    if (frames.kind == JsonKind::Array) {
        for (const JsonValue& item : frames.items)
            if (!take(json_string_member(item, "filename"), item)) return false;
        return true;
    }
    return false;
}

// Expands an inclusive from-to range into cell indices, cutting the end to the last cell: 2 to 9
// in a sheet of 6 cells gives 2, 3, 4, 5. A range that starts after its end comes back empty. The
// caller must have at least one cell, as a count of 0 would still let index 0 through.
SheetAnimation read_frame_tag(const JsonValue& tag, size_t cell_count) {
    SheetAnimation a;
    a.name = json_string_member(tag, "name");
    const uint32_t from = uint32_t(json_int_member(tag, "from"));
    uint32_t to = uint32_t(json_int_member(tag, "to"));
    const uint32_t last = cell_count == 0 ? 0 : uint32_t(cell_count - 1);
    to = std::min(to, last);
    for (uint32_t i = from; i <= to && from <= to; ++i) a.cells.push_back(i);
    const std::string direction = json_string_member(tag, "direction");
    if (direction == "reverse") {
        std::reverse(a.cells.begin(), a.cells.end());
    } else if (direction == "pingpong" && a.cells.size() >= 3) {
        // Appends the inner cells backwards, leaving out both ends so that a loop doesn't show
        // them twice: 0 1 2 3 becomes 0 1 2 3 2 1. The size check above also keeps size - 2 from
        // wrapping below zero.
        for (size_t i = a.cells.size() - 2; i >= 1; --i) a.cells.push_back(a.cells[i]);
    }
    return a;
}

}  // namespace

uint32_t sheet_columns(const SpriteGrid& g) { return sheet_grid_columns(cell_count(g), g.frames); }

// Rounds up, so a partly filled last row counts: 24 cells in 7 columns need 4 rows.
uint32_t sheet_rows(const SpriteGrid& g) {
    const uint32_t cols = sheet_columns(g);
    if (cols == 0) return 0;
    const uint32_t n = cell_count(g);
    return n / cols + (n % cols != 0 ? 1 : 0);
}

uint32_t sheet_width_px(const SpriteGrid& g) { return sheet_columns(g) * g.cell; }
uint32_t sheet_height_px(const SpriteGrid& g) { return sheet_rows(g) * g.cell; }

// With 4 columns of 64-pixel cells, index 6 lands at x 128, y 64.
SheetRect sheet_cell_rect(const SpriteGrid& g, uint32_t index) {
    const uint32_t cols = sheet_columns(g);
    if (cols == 0) return {};
    return {g.cell * (index % cols), g.cell * (index / cols), g.cell, g.cell};
}

uint64_t sheet_bytes(const SpriteGrid& g) { return uint64_t(sheet_height_px(g)) * sheet_width_px(g) * 4; }

bool sheet_fits(const SpriteGrid& g, uint32_t limit) {
    if (g.directions == 0 || g.frames == 0 || g.cell == 0) return false;
    // In 64 bits: the sides of a huge grid must not wrap into a small sheet.
    const uint64_t cols = sheet_columns(g), rows = sheet_rows(g);
    const uint64_t w = cols * g.cell, h = rows * g.cell;
    return w <= limit && h <= limit && w * h * 4 <= sheet_byte_limit;
}

// Pole views hold the last two indices, so an index below this count is a regular direction and
// the next two are top and bottom.
uint32_t regular_directions(const SpriteGrid& g) { return poles_on(g) ? g.directions - 2 : g.directions; }

const char* direction_name(const SpriteGrid& g, uint32_t i) {
    const uint32_t n = regular_directions(g);
    if (i >= n) return i == n ? "top" : "bottom";
    // Only counts that divide 16 fall on compass points. With 8 directions the stride is 2, so
    // index 3 is entry 6, "NW".
    if (n == 0 || 16 % n != 0) return "";
    return compass[(16 / n) * (i % n)];
}

float direction_yaw_degrees(uint32_t i, uint32_t n) { return n == 0 ? 0.0f : float(i % n) * 360.0f / float(n); }

// Takes the pitch in radians and returns degrees. The poles ignore it and give about 89.94 and
// -89.94.
float direction_pitch_degrees(const SpriteGrid& g, uint32_t i, float pitch) {
    const uint32_t n = regular_directions(g);
    if (i < n) return pitch * radians_to_degrees;
    return (i == n ? pole_pitch_radians : -pole_pitch_radians) * radians_to_degrees;
}

// Copies one cell of 4-byte pixels to its place in the sheet. Indices and both buffer sizes are
// checked before the first write, so a refused call leaves the sheet untouched. The two buffers
// must not overlap, as memcpy requires.
bool blit_cell(std::span<uint8_t> sheet, const SpriteGrid& g, uint32_t direction, uint32_t frame,
               std::span<const uint8_t> cell) {
    if (g.directions == 0 || g.frames == 0 || g.cell == 0 || direction >= g.directions || frame >= g.frames)
        return false;
    const uint64_t row_bytes = uint64_t(g.cell) * 4;
    if (cell.size() < row_bytes * g.cell || sheet.size() < sheet_bytes(g)) return false;
    const SheetRect r = sheet_cell_rect(g, direction * g.frames + frame);
    const uint64_t stride = uint64_t(sheet_width_px(g)) * 4;
    // Row by row, because cell rows are packed tightly while the same rows in the sheet are a full
    // sheet width apart.
    for (uint32_t y = 0; y < g.cell; ++y)
        std::memcpy(sheet.data() + (uint64_t(r.y) + y) * stride + uint64_t(r.x) * 4, cell.data() + row_bytes * y,
                    size_t(row_bytes));
    return true;
}

const char* sheet_kind_name(SheetKind kind) {
    switch (kind) {
        case SheetKind::own: return "Tarnwick sheet";
        case SheetKind::aseprite: return "Aseprite";
        case SheetKind::texturepacker: return "TexturePacker";
        case SheetKind::grid: return "Grid";
        case SheetKind::animated: return "Animated";
        default: return "";
    }
}

std::string format_fixed(double value, int decimals) {
    char buffer[64];
    // A result too long for the buffer is cut to 63 characters and still terminated.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string json_escape_sheet(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters; unsigned, UTF-8 text passes through unchanged.
        const auto c = uint8_t(ch);
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '"' || c == '\\') (out += '\\') += ch;
        else if (c < 0x20) out += ' ';
        else out += ch;
    }
    return out;
}

// Unlike json_escape_sheet, drops each control character, tabs and line breaks included, instead
// of escaping it or putting a space.
std::string json_escape_export(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto c = uint8_t(ch);
        if (c == '"' || c == '\\') (out += '\\') += ch;
        else if (c >= 0x20) out += ch;
    }
    return out;
}

std::string write_sheet_json(const SpriteSheetInfo& info) {
    const SpriteGrid& g = info.grid;
    std::string s = "{\n";
    // The marker read_sprite_sheet looks for; with another value the document would no longer be
    // read as an own sheet.
    s += own_member("format", "\"tarnwick-sprite-sheet\"");
    s += own_member("version", "3");
    s += own_member("image", quoted(json_escape_sheet(info.image)));
    s += own_member("model", quoted(json_escape_sheet(info.model)));
    s += own_member("clip", quoted(json_escape_sheet(info.clip)));
    s += own_member("cell_width", std::to_string(g.cell));
    s += own_member("cell_height", std::to_string(g.cell));
    s += own_member("columns", std::to_string(sheet_columns(g)));
    s += own_member("rows", std::to_string(sheet_rows(g)));
    s += own_member("frame_count", std::to_string(g.frames));
    s += own_member("direction_count", std::to_string(g.directions));
    s += own_member("cell_order",
                    "\"index = direction * frame_count + frame, row-major across columns from the top-left\"");
    s += own_member("projection", info.projection == 1 ? "\"orthographic\"" : "\"perspective\"");
    s += own_member("transparent", boolean(info.transparent));
    s += own_member("snapped", boolean(info.snapped));
    // Gives {} with no maps, otherwise a one-line object of name and file pairs.
    std::string maps = "{";
    for (size_t i = 0; i < info.maps.size(); ++i)
        maps += std::string(i == 0 ? " " : ", ") + quoted(json_escape_sheet(info.maps[i].name)) + ": " +
                quoted(json_escape_sheet(info.maps[i].file));
    maps += info.maps.empty() ? "}" : " }";
    s += own_member("maps", maps);
    s += own_member("fps", format_fixed(info.fps, 2));
    s += own_member("in_place", boolean(info.in_place));
    s += own_member("loops", boolean(info.loops));
    s += own_member("pivot_x", format_fixed(info.pivot_x, 2));
    s += own_member("pivot_y", format_fixed(info.pivot_y, 2));
    s += own_member("row_note",
                    "\"direction 0 is the pose framed in the viewer, or the model's front when snapped; yaw turns "
                    "the model\"");
    s += "  \"directions\": [\n";
    const uint32_t n = regular_directions(g);
    for (uint32_t i = 0; i < g.directions; ++i) {
        // Poles are written with yaw 0; direction_yaw_degrees would wrap the bottom view's index
        // round to that of direction 1.
        const float yaw = i < n ? direction_yaw_degrees(i, n) : 0.0f;
        s += "    { \"direction\": " + std::to_string(i) + ", \"name\": \"" + direction_name(g, i) +
             "\", \"yaw_degrees\": " + format_fixed(yaw, 2) +
             ", \"pitch_degrees\": " + format_fixed(direction_pitch_degrees(g, i, info.pitch), 2) + " }";
        // JSON allows no comma after the last element.
        s += i + 1 < g.directions ? ",\n" : "\n";
    }
    s += "  ],\n  \"frames\": [\n";
    for (uint32_t i = 0; i < g.frames; ++i) {
        // Frames beyond the given times are written as 0 seconds.
        const float seconds = i < info.seconds.size() ? info.seconds[i] : 0.0f;
        s += "    { \"column\": " + std::to_string(i) + ", \"seconds\": " + format_fixed(seconds, 4) + " }";
        s += i + 1 < g.frames ? ",\n" : "\n";
    }
    s += "  ]\n}\n";
    return s;
}

SheetRead read_sprite_sheet(std::string_view text, uint32_t width, uint32_t height) {
    const std::optional<JsonValue> parsed = parse_json(text);
    if (!parsed || parsed->kind != JsonKind::Object) return {};
    const JsonValue& root = *parsed;
    // Must come before the frame list: an own sheet has a "frames" array too, but its entries
    // carry times and no rectangles, so read_frames would reject them.
    if (const JsonValue* format = json_find_member(root, "format");
        format && format->kind == JsonKind::String && format->text == "tarnwick-sprite-sheet")
        return read_own_sheet(root, width, height);
    const JsonValue* frames = json_find_member(root, "frames");
    if (!frames) return {};
    SheetRead out;
    std::unordered_map<std::string, uint32_t> names;
    if (!read_frames(*frames, width, height, out.cells, names) || out.cells.empty()) return {};
    const JsonValue* meta = json_find_member(root, "meta");
    const std::string app = meta ? json_string_member(*meta, "app") : std::string();
    // The match is case-sensitive, and a document whose "app" doesn't name Aseprite, or is
    // missing, counts as TexturePacker.
    out.kind = app.size() >= 8 && app.find("aseprite") != std::string::npos ? SheetKind::aseprite
                                                                             : SheetKind::texturepacker;
    for (SheetCell& c : out.cells)
        if (c.duration_ms == 0) c.duration_ms = 100;
    if (meta)
        if (const JsonValue* tags = json_find_member(*meta, "frameTags"); tags && tags->kind == JsonKind::Array)
            for (const JsonValue& tag : tags->items) {
                SheetAnimation a = read_frame_tag(tag, out.cells.size());
                // Tags that cover no cell are left out, so a listed animation has something to
                // show.
                if (!a.cells.empty()) out.animations.push_back(std::move(a));
            }
    if (const JsonValue* animations = json_find_member(root, "animations");
        animations && animations->kind == JsonKind::Object)
        for (const JsonMember& m : animations->members) {
            if (m.value.kind != JsonKind::Array) continue;
            SheetAnimation a{m.key, {}};
            for (const JsonValue& item : m.value.items) {
                if (item.kind != JsonKind::String) continue;
                // Frame names the sheet doesn't hold are skipped, and the animation keeps the rest
                // in their order.
                if (const auto found = names.find(item.text); found != names.end()) a.cells.push_back(found->second);
            }
            if (!a.cells.empty()) out.animations.push_back(std::move(a));
        }
    out.ok = true;
    return out;
}

// Lists the JSON names that may lie beside a picture, plain name first: art\hero.png gives
// art\hero.json, art\hero_aseprite.json and art\hero_texturepacker.json. It only builds the names
// and doesn't look at the disk.
std::vector<std::wstring> sheet_side_files(const std::wstring& picture) {
    const size_t cut = picture.find_last_of(L"\\/");
    const std::wstring folder = cut == std::wstring::npos ? std::wstring() : picture.substr(0, cut + 1);
    std::wstring name = cut == std::wstring::npos ? picture : picture.substr(cut + 1);
    // Goes before the extension is cut, so that hero.png:note is first hero.png and then hero.
    if (const size_t colon = name.find(L':'); colon != std::wstring::npos) name.resize(colon);
    if (name != L"." && name != L"..") {
        const size_t dot = name.rfind(L'.');
        // A dot in first place starts the name, not an extension, so .png stays whole.
        if (dot != std::wstring::npos && dot != 0) name.resize(dot);
    }
    const std::wstring stem = folder + name;
    return {stem + L".json", stem + L"_aseprite.json", stem + L"_texturepacker.json"};
}

}  // namespace tarnwick::dopus
