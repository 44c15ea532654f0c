/*
 * Converts ViewerSettings to and from key = value text, and merges such texts. One table, built on
 * first use, ties each key to a member, a kind and a range; parsing looks keys up in it and
 * writing walks it in order, so a new setting needs only a new entry there. Parsing starts from
 * default settings and skips what it cannot use. Two stored copies are merged key by key by their
 * saved stamps, and composing lays the changes between two settings over a base text, keeping the
 * base's other values and unknown keys.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "tarnwick/look/look_fields.h"
#include "tarnwick/stores/store_text.h"
#include "tarnwick/stores/viewer_ini_text.h"

namespace tarnwick::dopus {
namespace {

// The kind decides which type the member's address is cast to: Int is int32_t, Count uint32_t,
// Stamp int64_t, and Text and Mode are std::string. An entry whose kind does not match its member
// would read and write the wrong type.
enum class Kind : uint8_t { Int, Count, Bool, Float, Stamp, Text, Mode };
// How a read value is checked: inside [lo, hi]; -1 or above 0; above 0 and
// at most hi; any value clamped into [lo, hi].
enum class Check : uint8_t { Closed, MinusOneOrPositive, AbovePositive, Clamp };

// One line of the settings text: its key, where its value lives and which values are accepted.
struct Field {
    std::string key;
    Kind kind;
    // Returns the member's address inside the settings passed in, so one table serves every
    // instance. Empty for a key without a member.
    std::function<void*(ViewerSettings&)> at;
    Check check = Check::Closed;
    // A double holds each int32_t and uint32_t value exactly, so one pair of bounds serves whole
    // and real numbers alike.
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    size_t limit = 0;     // texts: most bytes
    bool lights = false;  // a key of the lights family
};

constexpr double kInt32Max = 2147483647.0;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Turns a member path, nested ones such as lights.master included, into an accessor. The untyped
// result means the compiler does not check the member against the entry's kind.
#define TW_AT(member) [](ViewerSettings& s) -> void* { return &s.member; }

// Builds the table in the order the lines are written, so moving an entry moves its line in the
// text.
std::vector<Field> build_fields() {
    std::vector<Field> f;
    // Accepts -1, 0 and 1.
    auto tri = [&f](const char* key, std::function<void*(ViewerSettings&)> at) {
        f.push_back({key, Kind::Int, std::move(at), Check::Closed, -1, 1});
    };
    auto integer = [&f](const char* key, std::function<void*(ViewerSettings&)> at, double lo, double hi) {
        f.push_back({key, Kind::Int, std::move(at), Check::Closed, lo, hi});
    };
    auto minus_one_or_positive = [&f](const char* key, std::function<void*(ViewerSettings&)> at) {
        f.push_back({key, Kind::Int, std::move(at), Check::MinusOneOrPositive});
    };
    auto real = [&f](const char* key, std::function<void*(ViewerSettings&)> at) {
        f.push_back({key, Kind::Float, std::move(at)});
    };
    auto positive = [&f](const char* key, std::function<void*(ViewerSettings&)> at, double hi = kInf) {
        f.push_back({key, Kind::Float, std::move(at), Check::AbovePositive, 0, hi});
    };
    auto boolean = [&f](const char* key, std::function<void*(ViewerSettings&)> at) {
        f.push_back({key, Kind::Bool, std::move(at)});
    };
    // The default top is the largest uint32_t, matching the cast that read_value makes for this
    // kind.
    auto count = [&f](const char* key, std::function<void*(ViewerSettings&)> at, double hi = 4294967295.0) {
        f.push_back({key, Kind::Count, std::move(at), Check::Closed, 0, hi});
    };
    // Look counts are held in signed members.
    auto look_count = [&f](const char* key, std::function<void*(ViewerSettings&)> at, double hi = kInt32Max) {
        f.push_back({key, Kind::Int, std::move(at), Check::Closed, 0, hi});
    };
    auto text = [&f](const char* key, std::function<void*(ViewerSettings&)> at, size_t limit) {
        f.push_back({key, Kind::Text, std::move(at), Check::Closed, 0, 0, limit});
    };
    auto mode = [&f](const char* key, std::function<void*(ViewerSettings&)> at) {
        f.push_back({key, Kind::Mode, std::move(at), Check::Closed, 0, 0, 16});
    };
    // Marks the entry pushed last, so it has to be called straight after the entry it is meant
    // for. Reading a marked key sets lights_present.
    auto lights = [&f] { f.back().lights = true; };
    // The look block's keys of one run, in the file's order: a colour as
    // three keys, a whole number as a count (a choice only up to its last
    // where the file says so).
    auto look_run = [&](IniRun run) {
        for (const LookField* look : look_ini_fields(run)) {
            const std::string key(look->ini_key);
            // The pointer stays in the table for as long as the table lives, so the look fields
            // must not be destroyed or moved before then.
            auto at = [look](ViewerSettings& s) -> void* { return look->at(s.look); };
            switch (look->form) {
                case LookForm::Flag: boolean(key.c_str(), at); break;
                case LookForm::Real: real(key.c_str(), at); break;
                case LookForm::Colour:
                    // Adds _r, _g and _b to the key, each with an accessor for its own channel.
                    // The temporary key string lives until the call ends, by which time the entry
                    // holds a copy.
                    for (int i = 0; i < 3; ++i)
                        real((key + "_" + "rgb"[i]).c_str(),
                             [look, i](ViewerSettings& s) -> void* { return &look->colour(s.look)[i]; });
                    break;
                case LookForm::Whole:
                    // A choice with 4 options accepts 0 to 3; other whole numbers accept anything
                    // from 0 up to the int32_t limit.
                    look_count(key.c_str(), at, look->ini_choice_only ? look->count - 1 : kInt32Max);
                    break;
            }
        }
    };

    // No member stands behind this key: reading skips it and writing puts out 1.
    integer("version", nullptr, 1, 1);
    integer("env_id", TW_AT(env_id), -1, kInt32Max);
    text("env_name", TW_AT(env_name), 128);
    tri("ground_on", TW_AT(ground_on));
    integer("floor_id", TW_AT(floor_id), -1, kInt32Max);
    text("floor_user_hash", TW_AT(floor_user_hash), 16);
    real("floor_scale", TW_AT(floor_scale));
    real("floor_offset_u", TW_AT(floor_offset_u));
    real("floor_offset_v", TW_AT(floor_offset_v));
    real("floor_rotation", TW_AT(floor_rotation));
    real("env_yaw", TW_AT(env_yaw));
    real("exposure_ev", TW_AT(exposure_ev));
    minus_one_or_positive("capture_scale", TW_AT(capture_scale));
    tri("capture_transparent", TW_AT(capture_transparent));
    tri("capture_ground_shadow", TW_AT(capture_ground_shadow));
    tri("capture_allow_large", TW_AT(capture_allow_large));
    tri("thumbnail_stamp_mm", TW_AT(thumbnail_stamp_mm));
    integer("thumbnail_background", TW_AT(thumbnail_background), -1, 2);

    // The look keys of this run are placed here among the others; the second run follows the
    // modes.
    look_run(IniRun::First);

    text("printer", TW_AT(printer), 128);
    mode("mode_model", TW_AT(mode_model));
    mode("mode_image", TW_AT(mode_image));
    mode("mode_capture", TW_AT(mode_capture));

    look_run(IniRun::Backdrop);

    positive("turntable_rate", TW_AT(turntable_rate));
    tri("turntable_reverse", TW_AT(turntable_reverse));
    tri("outliner_open", TW_AT(outliner_open));
    tri("time_dock_open", TW_AT(time_dock_open));
    integer("time_dock_height", TW_AT(time_dock_height), -1, 4096);
    tri("notebook_floating", TW_AT(notebook_floating));
    integer("notebook_width", TW_AT(notebook_width), -1, 16384);
    integer("notebook_x", TW_AT(notebook_x), -16384, 16384);
    integer("notebook_y", TW_AT(notebook_y), -16384, 16384);
    integer("notebook_w", TW_AT(notebook_w), -1, 16384);
    integer("notebook_h", TW_AT(notebook_h), -1, 16384);
    minus_one_or_positive("turntable_frames", TW_AT(turntable_frames));
    tri("turntable_lighting", TW_AT(turntable_lighting));
    integer("record_size", TW_AT(record_size), -1, kInt32Max);
    integer("record_samples", TW_AT(record_samples), -1, kInt32Max);
    integer("record_format", TW_AT(record_format), -1, kInt32Max);
    integer("record_fps", TW_AT(record_fps), -1, kInt32Max);
    integer("sprite_directions", TW_AT(sprite_directions), -1, kInt32Max);
    integer("sprite_frames", TW_AT(sprite_frames), -1, kInt32Max);
    integer("sprite_cell", TW_AT(sprite_cell), -1, kInt32Max);
    tri("sprite_poles", TW_AT(sprite_poles));
    tri("sprite_parallel", TW_AT(sprite_parallel));
    tri("sprite_transparent", TW_AT(sprite_transparent));
    tri("sprite_snap", TW_AT(sprite_snap));
    tri("snap_on", TW_AT(snap_on));
    integer("snap_kinds", TW_AT(snap_kinds), -1, 255);
    positive("snap_move_step", TW_AT(snap_move_step), 1000);
    positive("snap_turn_step", TW_AT(snap_turn_step), 1000);
    positive("snap_size_step", TW_AT(snap_size_step), 1000);
    integer("sprite_maps", TW_AT(sprite_maps), -1, 15);
    integer("sprite_engines", TW_AT(sprite_engines), -1, 15);
    tri("sprite_preview", TW_AT(sprite_preview));
    tri("sprite_lock", TW_AT(sprite_lock));
    f.push_back({"sprite_pitch", Kind::Float, TW_AT(sprite_pitch), Check::Closed, 0, 90});
    integer("sprite_padding", TW_AT(sprite_padding), -1, 64);
    tri("sprite_scene_light", TW_AT(sprite_scene_light));
    tri("pixel_readout", TW_AT(pixel_readout));
    positive("gamma", TW_AT(gamma));
    positive("mesh_gamma", TW_AT(mesh_gamma));
    integer("mesh_tonemap", TW_AT(mesh_tonemap), -1, 3);
    integer("mesh_channel", TW_AT(mesh_channel), -1, 5);
    tri("scale_ref", TW_AT(scale_ref));
    tri("gnomon", TW_AT(gnomon));
    tri("link_floor_grid", TW_AT(link_floor_grid));
    tri("link_docks", TW_AT(link_docks));
    tri("repair_motion", TW_AT(repair_motion));
    tri("light_grab", TW_AT(light_grab));
    tri("light_handles_edit", TW_AT(light_handles_edit));
    tri("ask_before_removing", TW_AT(ask_before_removing));
    tri("take_commands", TW_AT(take_commands));
    positive("lens_focal_mm", TW_AT(lens_focal_mm));
    integer("camera_body", TW_AT(camera_body), 0, kInt32Max);
    tri("projection", TW_AT(projection));
    tri("ui.tooltips", TW_AT(ui_tooltips));

    boolean("lights_on", TW_AT(lights.master));
    lights();
    count("lights_falloff", TW_AT(lights.falloff));
    lights();
    // This member lies outside s.lights but still counts as one of the lights keys.
    integer("lights_setup", TW_AT(lights_setup), -1, kInt32Max);
    lights();
    count("gobo", TW_AT(lights.gobo_kind));
    lights();
    real("gobo_scale", TW_AT(lights.gobo_scale));
    lights();
    real("gobo_offset_u", TW_AT(lights.gobo_offset_u));
    lights();
    real("gobo_offset_v", TW_AT(lights.gobo_offset_v));
    lights();
    real("gobo_rotation", TW_AT(lights.gobo_rotation));
    lights();
    real("gobo_softness", TW_AT(lights.gobo_softness));
    lights();
    real("gobo_intensity", TW_AT(lights.gobo_intensity));
    lights();
    real("gobo_phase", TW_AT(lights.gobo_phase));
    lights();
    real("gobo_repeat", TW_AT(lights.gobo_repeat));
    lights();
    real("gobo_border", TW_AT(lights.gobo_border));
    lights();
    count("gobo_image", TW_AT(lights.gobo_picture));
    lights();
    text("gobo_image_name", TW_AT(gobo_image_name), 128);
    text("character_name", TW_AT(character_name), 128);
    text("export_dir", TW_AT(export_dir), 1024);

    // Body and joints alternate channel by channel, which fixes their order in the text. Values
    // outside 0 to 1 are pulled in rather than dropped, so 1.5 reads as 1.
    f.push_back({"mannequin_body_r", Kind::Float, TW_AT(mannequin_body[0]), Check::Clamp, 0, 1});
    f.push_back({"mannequin_joints_r", Kind::Float, TW_AT(mannequin_joints[0]), Check::Clamp, 0, 1});
    f.push_back({"mannequin_body_g", Kind::Float, TW_AT(mannequin_body[1]), Check::Clamp, 0, 1});
    f.push_back({"mannequin_joints_g", Kind::Float, TW_AT(mannequin_joints[1]), Check::Clamp, 0, 1});
    f.push_back({"mannequin_body_b", Kind::Float, TW_AT(mannequin_body[2]), Check::Clamp, 0, 1});
    f.push_back({"mannequin_joints_b", Kind::Float, TW_AT(mannequin_joints[2]), Check::Clamp, 0, 1});

    real("shadow_softness", TW_AT(lights.shadow_softness));
    lights();
    count("shadow_samples", TW_AT(lights.shadow_samples), 16);
    lights();
    real("emissive_gain", TW_AT(lights.emissive_gain));
    lights();
    tri("update_told", TW_AT(update_told));
    // read_value tests the lower limit of a stamp itself and does not consult these bounds, so a
    // change of limit belongs there as well.
    f.push_back({"update_checked_at", Kind::Stamp, TW_AT(update_checked_at), Check::Closed, 1, kInf});
    text("update_version", TW_AT(update_version), 256);
    text("update_url", TW_AT(update_url), 256);
    tri("lights_rig", TW_AT(lights_rig));
    tri("lights_file", TW_AT(lights_file));
    tri("lights_glowing", TW_AT(lights_glowing));
    integer("shadowed_lights", TW_AT(shadowed_lights), -1, 16);
    tri("contact_shadows", TW_AT(contact_shadows));
    integer("soft_shadows", TW_AT(soft_shadows), -1, 3);

    // The position of each prefix is the index into s.lights.lights, so the order of these names
    // must match the order of that array.
    static const char* const kRoles[3] = {"light_key_", "light_fill_", "light_rim_"};
    for (int i = 0; i < 3; ++i) {
        const std::string role = kRoles[i];
        // Captures the index by value, because the accessors outlive this loop.
        auto light = [i](ViewerSettings& s) -> LightOverride& { return s.lights.lights[size_t(i)]; };
        f.push_back({role + "on", Kind::Bool, [light](ViewerSettings& s) -> void* { return &light(s).on; }});
        const std::pair<const char*, float* (*)(LightOverride&)> reals[] = {
            {"azimuth", [](LightOverride& l) { return &l.azimuth; }},
            {"elevation", [](LightOverride& l) { return &l.elevation; }},
            {"distance", [](LightOverride& l) { return &l.distance; }},
            {"intensity", [](LightOverride& l) { return &l.intensity; }},
            {"size", [](LightOverride& l) { return &l.size; }},
            {"r", [](LightOverride& l) { return &l.color[0]; }},
            {"g", [](LightOverride& l) { return &l.color[1]; }},
            {"b", [](LightOverride& l) { return &l.color[2]; }},
        };
        // A named copy: clang before 16 cannot capture a structured binding.
        for (const auto& entry : reals) {
            // Taking the function pointer by value also matters because reals is gone after this
            // pass, while the accessor stays in the table.
            float* (*const member)(LightOverride&) = entry.second;
            f.push_back({role + entry.first, Kind::Float,
                         [light, member](ViewerSettings& s) -> void* { return member(light(s)); }});
        }
        // Each light has just pushed 9 entries, the switch and 8 real numbers. With 109 entries
        // this marks 100 to 108; the 9 has to change whenever a member is added or removed.
        for (size_t k = f.size() - 9; k < f.size(); ++k) f[k].lights = true;
    }
    return f;
}

#undef TW_AT

// The table is built by the first call and shared by later ones. It never changes afterwards, so
// pointers into it stay valid.
const std::vector<Field>& fields() {
    static const std::vector<Field> table = build_fields();
    return table;
}

// Compares keys exactly, capitals included, and returns null for an unknown key.
const Field* find_field(std::string_view key) {
    for (const Field& field : fields())
        if (field.key == key) return &field;
    return nullptr;
}

// Optional sign and at least one digit, nothing else; clamped at the 64-bit
// limits.
bool whole_integer(std::string_view text, int64_t& out) {
    size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // Catches both empty text and a lone sign.
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    // Only a sign and digits are left here, so the more lenient parser reads the text to its end.
    out = parse_store_i64(text);
    return true;
}

// Reads the whole text as one finite number that fits a float, and leaves out untouched when it
// refuses.
bool whole_float(std::string_view text, float& out) {
    // from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The end test refuses trailing text, as in 1,5 or 2px. from_chars also reads inf and nan,
    // hence the finite test, and a value such as 1e39 has to be refused before the cast because it
    // does not fit a float.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value) ||
        std::fabs(value) > 3.4028234663852886e38)
        return false;
    out = float(value);
    return true;
}

bool in_range(const Field& field, double v) {
    switch (field.check) {
        case Check::Closed: return v >= field.lo && v <= field.hi;
        case Check::MinusOneOrPositive: return v == -1 || v > 0;
        case Check::AbovePositive: return v > 0 && v <= field.hi;
        // Nothing is refused here, because read_value brings the value into range itself.
        case Check::Clamp: return true;
    }
    return false;
}

// An empty text passes too, so an empty mode line clears the member.
bool is_mode_word(std::string_view text) {
    if (text.size() > 16) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Stores the value when it reads and lies in the member's range.
void read_value(const Field& field, ViewerSettings& s, std::string_view value) {
    if (!field.at) return;  // "version"
    void* member = field.at(s);
    switch (field.kind) {
        case Kind::Int: {
            int64_t v = 0;
            if (!whole_integer(value, v)) return;
            // Clamps before narrowing, so a huge number cannot wrap into range. 3000000000 becomes
            // 2147483647, which is accepted where that is the upper bound and refused where the
            // bound is 255.
            v = std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
            if (in_range(field, double(v))) *static_cast<int32_t*>(member) = int32_t(v);
            return;
        }
        case Kind::Count: {
            int64_t v = 0;
            if (!whole_integer(value, v)) return;
            // Only the top needs clamping: a negative number fails the lower bound of 0 before it
            // reaches the unsigned cast.
            v = std::min<int64_t>(v, std::numeric_limits<uint32_t>::max());
            if (in_range(field, double(v))) *static_cast<uint32_t*>(member) = uint32_t(v);
            return;
        }
        case Kind::Bool: {
            int64_t v = 0;
            // Any whole number other than 0 means true; words such as true or yes do not read and
            // leave the member alone.
            if (whole_integer(value, v)) *static_cast<bool*>(member) = v != 0;
            return;
        }
        case Kind::Float: {
            float v = 0;
            if (!whole_float(value, v)) return;
            // Clamped fields take any finite number; for the others a value outside the range
            // leaves the member as it was.
            if (field.check == Check::Clamp) v = std::clamp(v, float(field.lo), float(field.hi));
            else if (!in_range(field, v)) return;
            *static_cast<float*>(member) = v;
            return;
        }
        case Kind::Stamp: {
            int64_t v = 0;
            if (whole_integer(value, v) && v >= 1) *static_cast<int64_t*>(member) = v;
            return;
        }
        case Kind::Text:
            // A text over the limit is ignored as a whole, not shortened, so the member keeps its
            // earlier value.
            if (value.size() <= field.limit) static_cast<std::string*>(member)->assign(value);
            return;
        case Kind::Mode:
            if (is_mode_word(value)) static_cast<std::string*>(member)->assign(value);
            return;
    }
}

// Keeps six significant digits, so 1234567 becomes 1.23457e+06 and reads back as 1234570.
std::string format_float(float v) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.6g", double(v));
    // Keeps the length inside the buffer, and treats a negative result from snprintf as an empty
    // string.
    return std::string(buffer, size_t(std::clamp(n, 0, int(sizeof buffer) - 1)));
}

// Takes the settings as mutable only because the accessors do; nothing is changed.
std::string write_value(const Field& field, ViewerSettings& s) {
    if (!field.at) return "1";  // "version"
    void* member = field.at(s);
    switch (field.kind) {
        case Kind::Int: return std::to_string(*static_cast<int32_t*>(member));
        case Kind::Count: return std::to_string(*static_cast<uint32_t*>(member));
        case Kind::Bool: return *static_cast<bool*>(member) ? "1" : "0";
        case Kind::Float: return format_float(*static_cast<float*>(member));
        case Kind::Stamp: return std::to_string(*static_cast<int64_t*>(member));
        case Kind::Text:
        case Kind::Mode: {
            const std::string& text = *static_cast<std::string*>(member);
            // A line break would end the line and let the rest be read as
            // settings of its own.
            if (!store_value_is_clean(text)) return {};
            // Cuts to the same limit read_value applies; a longer text would be written and then
            // ignored on the next read.
            return std::string(cut_utf8(text, field.limit));
        }
    }
    return {};
}

// An empty value still produces a line, which split_store_line reads back as a key with an empty
// value.
void append_line(std::string& out, std::string_view key, std::string_view value) {
    out.append(key);
    out += " = ";
    out.append(value);
    out += '\n';
}

// Owns its strings, unlike StoreLine, whose views would dangle when the text is a temporary, as in
// compose_viewer_ini.
struct Pair {
    std::string key;
    std::string value;
};

std::vector<Pair> pairs_of(std::string_view text) {
    std::vector<Pair> pairs;
    for (const StoreLine& line : split_store_lines(text))
        pairs.push_back({std::string(line.key), std::string(line.value)});
    return pairs;
}

}  // namespace

// Writes one line for each table entry, whether or not the value differs from its default.
std::string write_viewer_settings_text(const ViewerSettings& settings) {
    // The accessors need a mutable object, and the caller's settings are const.
    ViewerSettings copy = settings;
    std::string out;
    out.reserve(6000);
    for (const Field& field : fields()) append_line(out, field.key, write_value(field, copy));
    return out;
}

// Starts from default settings and applies the lines in order, so a later valid line for a key
// overrides an earlier one. Unknown keys and refused values are skipped, and an exception gives
// plain defaults instead of half-read settings.
ViewerSettings parse_viewer_settings(std::string_view text) {
    try {
        ViewerSettings s;
        // The ink's stem alone, an older form, sets all three channels.
        const std::string_view ink_key = look_field("line.ink").ini_key;
        const std::string_view cartoon_key = look_field("cartoon.on").ini_key;
        bool cartoon_line = false;
        for (const StoreLine& line : split_store_lines(text)) {
            if (line.key == ink_key) {
                float v = 0;
                if (whole_float(line.value, v)) std::fill(std::begin(s.look.line.ink), std::end(s.look.line.ink), v);
                continue;
            }
            // Handled ahead of the table as an on and off switch for shadow samples: 0 gives 0
            // samples, any other whole number gives 8. A later shadow_samples line still overrides
            // it.
            if (line.key == "shadow_cast") {
                s.lights_present = true;
                int64_t v = 0;
                if (whole_integer(line.value, v)) s.lights.shadow_samples = v != 0 ? 8 : 0;
                continue;
            }
            const Field* field = find_field(line.key);
            if (!field) continue;
            // Set as soon as the key appears, even when its value is refused afterwards.
            if (field->lights) s.lights_present = true;
            if (line.key == cartoon_key) cartoon_line = true;
            read_value(*field, s, line.value);
        }
        // Without a line of its own, the cartoon switch is worked out from the rest of the look,
        // so this has to wait until all lines have been applied.
        if (!cartoon_line) s.look.cartoon.on = look_uses_cartoon(s.look);
        return s;
    } catch (...) {
        return ViewerSettings{};
    }
}

// Tells compose_viewer_ini which keys of the base not to carry over as unknown. The names listed
// beside the table lookup are dropped from the base that way, so a key handled outside the table
// needs adding here.
bool is_viewer_settings_key(std::string_view key) {
    return find_field(key) || key == "saved" || key == "modes" || key == "thumbnail_renderer" ||
           key == look_field("line.ink").ini_key || key == "shadow_cast";
}

// Names the keys that newest_viewer_ini_text takes from the fallback copy only when its caller
// allows it.
bool is_guarded_viewer_key(std::string_view key) {
    return key == "take_commands" || key == "export_dir" || key == "update_url" || key == "update_version";
}

// Gives whole seconds from the first saved line: 12.5 gives 12. Without such a line, or without
// digits in it, the result is 0.
int64_t saved_stamp(std::string_view text) {
    for (const StoreLine& line : split_store_lines(text))
        if (line.key == "saved") return parse_store_i64(line.value);
    return 0;
}

// Gives the first saved line in ticks, fraction included. With ten million ticks to the second,
// 5.25 becomes 50000000 + 2000000 + 500000 = 52500000.
int64_t saved_stamp_ticks(std::string_view text) {
    for (const StoreLine& line : split_store_lines(text)) {
        if (line.key != "saved") continue;
        const int64_t seconds = parse_store_i64(line.value);
        // One second is held back from the limit so that adding the fraction cannot overflow.
        // Stamps beyond it become the largest or smallest value.
        constexpr int64_t limit = std::numeric_limits<int64_t>::max() / saved_ticks_per_second - 1;
        if (seconds > limit) return std::numeric_limits<int64_t>::max();
        if (seconds < -limit) return std::numeric_limits<int64_t>::min();
        // The fraction: up to seven digits after the '.' that ends the
        // leading number; fewer digits are padded, further ones ignored.
        const std::string_view value = trim_store_blanks(line.value);
        size_t at = 0;
        if (at < value.size() && (value[at] == '+' || value[at] == '-')) ++at;
        while (at < value.size() && value[at] >= '0' && value[at] <= '9') ++at;
        int64_t fraction = 0;
        if (at < value.size() && value[at] == '.') {
            int64_t scale = saved_ticks_per_second;
            // The scale drops tenfold per digit, and reaching 1 ends the loop, so digits too fine
            // for a tick add nothing.
            for (++at; at < value.size() && value[at] >= '0' && value[at] <= '9' && scale > 1; ++at) {
                scale /= 10;
                fraction += (value[at] - '0') * scale;
            }
        }
        // The sign comes from the text because -0.5 has 0 whole seconds, which carry no sign; the
        // fraction must then be subtracted.
        const bool negative = !value.empty() && value[0] == '-';
        return seconds * saved_ticks_per_second + (negative ? -fraction : fraction);
    }
    return 0;
}

// Writes ticks in the form saved_stamp_ticks reads, so a stamp of 0 or more survives the round
// trip. Negative ticks are written as 0.
std::string saved_stamp_text(int64_t ticks) {
    if (ticks < 0) ticks = 0;
    char fraction[16];
    // The zero padding keeps the place value: one tick is .0000001, whereas an unpadded .1 would
    // read back as a tenth of a second.
    std::snprintf(fraction, sizeof fraction, ".%07lld", static_cast<long long>(ticks % saved_ticks_per_second));
    return std::to_string(ticks / saved_ticks_per_second) + fraction;
}

// Takes now in seconds and gives ticks. A stamp further ahead than the tolerance counts as now, so
// a copy saved under a fast clock does not stay the newest.
int64_t effective_stamp_ticks(std::string_view text, int64_t now) {
    const int64_t ticks = saved_stamp_ticks(text);
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / saved_ticks_per_second - 1;
    // Beyond these bounds the multiplications below would overflow, so the stamp goes back
    // unclamped.
    if (now < -limit || now > limit - store_stamp_tolerance_seconds) return ticks;
    if (ticks > (now + store_stamp_tolerance_seconds) * saved_ticks_per_second) return now * saved_ticks_per_second;
    return ticks;
}

int64_t newest_viewer_ini_stamp(std::string_view roaming, std::string_view fallback, int64_t now) {
    return std::max(effective_stamp_ticks(roaming, now), effective_stamp_ticks(fallback, now));
}

// Merges both copies key by key, so a setting found only in the older copy survives. Comments and
// blank lines are not carried over, and an exception gives an empty text.
std::string newest_viewer_ini_text(std::string_view roaming, std::string_view fallback, bool fallback_guarded_keys,
                                   int64_t now) {
    try {
        // Compares clamped stamps. On a tie this is false, so the roaming copy counts as the newer
        // one.
        const bool fallback_newer = effective_stamp_ticks(roaming, now) < effective_stamp_ticks(fallback, now);
        struct Copy {
            std::string_view text;
            bool from_fallback;
        };
        // The older copy goes first, so that the newer one overwrites its values in the loop
        // below.
        const Copy order[2] = {fallback_newer ? Copy{roaming, false} : Copy{fallback, true},
                               fallback_newer ? Copy{fallback, true} : Copy{roaming, false}};
        std::vector<Pair> list;
        for (const auto& [text, from_fallback] : order) {
            for (const StoreLine& line : split_store_lines(text)) {
                // Skipping the line leaves the roaming value in place even when the fallback is
                // newer.
                if (from_fallback && !fallback_guarded_keys && is_guarded_viewer_key(line.key)) continue;
                // A key keeps the position where it first appeared, and its last value wins, also
                // when one copy repeats it.
                const auto same =
                    std::find_if(list.begin(), list.end(), [&](const Pair& p) { return p.key == line.key; });
                if (same == list.end()) list.push_back({std::string(line.key), std::string(line.value)});
                else same->value.assign(line.value);
            }
        }
        std::string out;
        for (const Pair& p : list) append_line(out, p.key, p.value);
        return out;
    } catch (...) {
        return {};
    }
}

// Writes the settings in after without undoing edits made to the base meanwhile. If before and
// after both have env_id 3 and the base has 7, the 7 stays; if after has 5, the 5 is written. An
// exception gives an empty text.
std::string compose_viewer_ini(const ViewerSettings& after, const ViewerSettings& before, std::string_view base) {
    try {
        const std::vector<Pair> base_pairs = pairs_of(base);
        // Both settings go through the same writer, so a change is judged on written text: floats
        // that agree to six digits count as unchanged.
        const std::vector<Pair> after_lines = pairs_of(write_viewer_settings_text(after));
        const std::vector<Pair> before_lines = pairs_of(write_viewer_settings_text(before));
        std::string out(viewer_ini_header);
        for (size_t i = 0; i < after_lines.size(); ++i) {
            const Pair& line = after_lines[i];
            // Finds the first line for the key, so a later repeat in the base has no effect.
            const auto in_base = std::find_if(base_pairs.begin(), base_pairs.end(),
                                              [&](const Pair& p) { return p.key == line.key; });
            // Both lists come from the same table, so index i names the same key in each.
            const bool changed = i >= before_lines.size() || before_lines[i].value != line.value;
            // The version is not taken from the base, so a base with another number is rewritten
            // with the current one.
            if (line.key == "version" || changed || in_base == base_pairs.end()) append_line(out, line.key, line.value);
            else append_line(out, line.key, in_base->value);
        }
        // Keys this code does not know go at the end in their base order, repeats included, so
        // settings from other writers are not lost.
        for (const Pair& p : base_pairs)
            if (!is_viewer_settings_key(p.key)) append_line(out, p.key, p.value);
        return out;
    } catch (...) {
        return {};
    }
}

}  // namespace tarnwick::dopus
