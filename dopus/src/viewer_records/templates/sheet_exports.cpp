// The sheet descriptions other tools read: the Aseprite JSON, the
// TexturePacker JSON hash and the Godot SpriteFrames text resource.
#include <cmath>

#include "tarnwick/viewer_records/templates/sprite_sheet.h"

namespace tarnwick::dopus {

namespace {

// The "app" member of both JSON exports; written unescaped.
constexpr const char* app_text = "https://tarnwick.app";

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Rounds to the nearest millisecond: 12 fps gives 83.33 and so 83, 24 fps gives 41.67 and so 42. A
// rate of zero or below, or NaN, gives one second and avoids the division.
uint32_t cell_duration_ms(float fps) { return fps > 0 ? uint32_t(std::floor(1000.0 / double(fps) + 0.5)) : 1000; }

// Writes one entry per cell, keyed by cell_file_name, in index order. The block ends with a comma,
// so the caller has to write another member after it.
std::string write_frames_block(const SpriteSheetInfo& info, bool durations) {
    const SpriteGrid& g = info.grid;
    const uint32_t n = g.directions * g.frames;
    std::string s = "  \"frames\": {\n";
    for (uint32_t i = 0; i < n; ++i) {
        const SheetRect r = sheet_cell_rect(g, i);
        const std::string w = std::to_string(r.w), h = std::to_string(r.h);
        s += "    " + quoted(json_escape_export(cell_file_name(info, i))) + ": {\n";
        s += "      \"frame\": { \"x\": " + std::to_string(r.x) + ", \"y\": " + std::to_string(r.y) + ", \"w\": " + w +
             ", \"h\": " + h + " },\n";
        s += "      \"rotated\": false,\n      \"trimmed\": false,\n";
        s += "      \"spriteSourceSize\": { \"x\": 0, \"y\": 0, \"w\": " + w + ", \"h\": " + h + " },\n";
        s += "      \"sourceSize\": { \"w\": " + w + ", \"h\": " + h + " }";
        if (durations) s += ",\n      \"duration\": " + std::to_string(cell_duration_ms(info.fps));
        s += "\n    }";
        // JSON allows no comma after the last entry. Comparing i + 1 with n avoids the wrap that n
        // - 1 would have at zero.
        s += i + 1 < n ? ",\n" : "\n";
    }
    s += "  },\n";
    return s;
}

// Ends without a comma or line break: the Aseprite export goes on with more members, while the
// TexturePacker one closes the object.
std::string write_meta_block(const SpriteSheetInfo& info, const char* app) {
    std::string s;
    s += "    \"app\": " + quoted(app) + ",\n";
    s += "    \"version\": \"1.0\",\n";
    s += "    \"image\": " + quoted(json_escape_export(info.image)) + ",\n";
    s += "    \"format\": \"RGBA8888\",\n";
    s += "    \"size\": { \"w\": " + std::to_string(sheet_width_px(info.grid)) +
         ", \"h\": " + std::to_string(sheet_height_px(info.grid)) + " },\n";
    s += "    \"scale\": \"1\"";
    return s;
}

}  // namespace

// Cuts the image name at its last dot, so hero.png with index 3 gives hero_3.png. These are names
// inside the description, and the frame keys and the animation lists both take them from here so
// that they match.
std::string cell_file_name(const SpriteSheetInfo& info, uint32_t index) {
    const size_t dot = info.image.rfind('.');
    const std::string stem = dot == std::string::npos ? info.image : info.image.substr(0, dot);
    return stem + "_" + std::to_string(index) + ".png";
}

// Keeps what follows the last bar, so Armature|Walk Cycle becomes Walk_Cycle. The test works on
// bytes, so a letter that takes two bytes in UTF-8 turns into two underscores.
std::string clip_tag_prefix(std::string_view clip) {
    const size_t bar = clip.rfind('|');
    std::string out(bar == std::string_view::npos ? clip : clip.substr(bar + 1));
    for (char& c : out) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (!keep) c = '_';
    }
    return out;
}

// Gives one animation per direction. Cells are numbered direction by direction, so with 8 frames
// direction 2 owns cells 16 to 23, the same numbering the frame entries use.
std::vector<SheetAnimation> sheet_animations(const SpriteSheetInfo& info) {
    const SpriteGrid& g = info.grid;
    const std::string prefix = clip_tag_prefix(info.clip);
    std::vector<SheetAnimation> out;
    for (uint32_t i = 0; i < g.directions; ++i) {
        std::string part = direction_name(g, i);
        // A direction without a name still needs a distinct label, so index 2 becomes d2.
        if (part.empty()) part = "d" + std::to_string(i);
        SheetAnimation a{prefix.empty() ? part : prefix + "_" + part, {}};
        for (uint32_t j = 0; j < g.frames; ++j) a.cells.push_back(i * g.frames + j);
        out.push_back(std::move(a));
    }
    return out;
}

std::string write_aseprite_json(const SpriteSheetInfo& info) {
    std::string s = "{\n" + write_frames_block(info, true);
    s += "  \"meta\": {\n" + write_meta_block(info, app_text) + ",\n";
    s += "    \"frameTags\": [\n";
    const std::vector<SheetAnimation> animations = sheet_animations(info);
    for (size_t i = 0; i < animations.size(); ++i) {
        const SheetAnimation& a = animations[i];
        // A tag stores just its two ends, which is enough because an animation's cells are
        // consecutive. With no frames both ends are 0, since front and back may not be called on
        // an empty vector.
        const uint32_t from = a.cells.empty() ? 0 : a.cells.front(), to = a.cells.empty() ? 0 : a.cells.back();
        s += "      { \"name\": " + quoted(json_escape_export(a.name)) + ", \"from\": " + std::to_string(from) +
             ", \"to\": " + std::to_string(to) + ", \"direction\": \"forward\" }";
        s += i + 1 < animations.size() ? ",\n" : "\n";
    }
    s += "    ],\n";
    s += "    \"layers\": [ { \"name\": \"sprite\", \"opacity\": 255, \"blendMode\": \"normal\" } ],\n";
    s += "    \"slices\": []\n  }\n}\n";
    return s;
}

// Lists each animation's cells by file name instead of by range, and leaves out durations, so the
// frame rate does not appear in this export.
std::string write_texturepacker_json(const SpriteSheetInfo& info) {
    std::string s = "{\n" + write_frames_block(info, false);
    s += "  \"animations\": {\n";
    const std::vector<SheetAnimation> animations = sheet_animations(info);
    for (size_t i = 0; i < animations.size(); ++i) {
        s += "    " + quoted(json_escape_export(animations[i].name)) + ": [";
        for (size_t k = 0; k < animations[i].cells.size(); ++k)
            s += (k == 0 ? "" : ", ") + quoted(json_escape_export(cell_file_name(info, animations[i].cells[k])));
        s += "]";
        s += i + 1 < animations.size() ? ",\n" : "\n";
    }
    s += "  },\n  \"meta\": {\n" + write_meta_block(info, app_text) + "\n  }\n}\n";
    return s;
}

// Declares the texture first, then one atlas region per cell, and last the animations that refer
// to those regions by id. The cell_ ids have to be spelled the same in both places.
std::string write_godot_sprite_frames(const SpriteSheetInfo& info) {
    const SpriteGrid& g = info.grid;
    const uint32_t cells = g.directions * g.frames;
    // Godot counts the texture and the resource itself besides the cells, hence the 2. The sum is
    // widened to 64 bits before adding so that it cannot wrap.
    std::string s = "[gd_resource type=\"SpriteFrames\" load_steps=" + std::to_string(uint64_t(cells) + 2) +
                    " format=3]\n\n";
    s += "[ext_resource type=\"Texture2D\" path=\"" + json_escape_export(info.image) + "\" id=\"1\"]\n\n";
    for (uint32_t i = 0; i < cells; ++i) {
        const SheetRect r = sheet_cell_rect(g, i);
        s += "[sub_resource type=\"AtlasTexture\" id=\"cell_" + std::to_string(i) + "\"]\n";
        s += "atlas = ExtResource(\"1\")\n";
        s += "region = Rect2(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) +
             ", " + std::to_string(r.h) + ")\n\n";
    }
    s += "[resource]\nanimations = [";
    const std::vector<SheetAnimation> animations = sheet_animations(info);
    // More than one frame loops whatever info.loops says; the flag matters just for a sheet with a
    // single frame per direction.
    const bool loop = info.loops || g.frames > 1;
    // The speed is in frames per second and each frame has a relative duration of 1.0, so the
    // speed alone sets the pace. A rate of zero or below falls back to 1, matching the one second
    // in cell_duration_ms.
    const std::string speed = format_fixed(info.fps > 0 ? double(info.fps) : 1.0, 4);
    for (size_t m = 0; m < animations.size(); ++m) {
        if (m > 0) s += ", ";
        s += "{\n\"frames\": [";
        for (size_t k = 0; k < animations[m].cells.size(); ++k) {
            if (k > 0) s += ", ";
            s += "{\n\"duration\": 1.0,\n\"texture\": SubResource(\"cell_" + std::to_string(animations[m].cells[k]) +
                 "\")\n}";
        }
        s += "],\n";
        s += std::string("\"loop\": ") + (loop ? "true" : "false") + ",\n";
        // The ampersand before the quote makes the value a StringName in Godot's text format.
        s += "\"name\": &\"" + json_escape_export(animations[m].name) + "\",\n";
        s += "\"speed\": " + speed + "\n}";
    }
    s += "]\n";
    return s;
}

}  // namespace tarnwick::dopus
