/*
 * One table drives all the work here: each row ties a scalar key's text to the form of its value,
 * an accessor that finds its member in a scene state, and the range an edit line may give it. The
 * table and its text index are built on first use and stay unchanged afterwards. Reading looks up
 * each line's key, then parses the value into the member its row points at; writing walks the rows
 * in order and formats each member. Edit lines take another path: a caller asks for a key's rule,
 * then has the value checked against it, and no scene state is touched. Ranges apply on that path
 * only, so the reader stores any value its form can parse.
 */
#include "tarnwick/scene_state/scene_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tarnwick/look/look_fields.h"

namespace tarnwick::dopus {
namespace {

// The value forms of the scalar keys. CountInt is a count kept in a signed
// member (the look's choices and bit sets): written as the member's bits read
// as unsigned, so every value reads back as it was.
enum class Form { Flag, Int, Count, CountInt, Big, Real, Colour, Text, Switch };

// Infinity serves as "no bound". For whole-number keys rule_of cuts it down to the largest value
// of the member's type.
constexpr double kEndless = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;
// Rounded up at the last digit, so a full turn kept as a float (about 6.28318548) still lies
// inside a range that ends here.
constexpr double kTwoPi = 6.2831855;

// What an edit line may give a key (SceneKeyRule); an empty range (lo above
// hi) stands for the form's own, filled in by rule_of.
struct Range {
    // The defaults are an empty range on purpose: rule_of takes lo above hi to mean that the row
    // named no range. A row given its bounds in the wrong order would therefore silently get the
    // full range of its form.
    double lo = 1, hi = 0;
    bool above = false;
    bool clamps = false;
};
Range within(double lo, double hi) { return {lo, hi}; }
Range clamped(double lo, double hi) { return {lo, hi, false, true}; }
// Here lo itself is outside and hi is still inside: above(0) refuses 0, and above(0, kPi) takes
// everything over 0 up to kPi.
Range above(double lo, double hi = kEndless) { return {lo, hi, true}; }
// The rig's fields, held by the panel to the ranges of its controls.
Range clamped(RigRange r) { return clamped(r.lo, r.hi); }
Range finite() { return {-kEndless, kEndless}; }

// A row is either a look row, with `look` set and `at` null, or a plain row with `at` set.
// member_of tells them apart by `look`, so one of the two must be present.
struct Key {
    // Owned text, because the light keys are put together at run time and key_index keeps views
    // into these strings.
    std::string name;
    Form form;
    // The returned pointer has lost its type, and read_value and write_value cast it back by
    // `form` alone. The two must agree: Flag with bool, Int and CountInt with int32_t, Count with
    // uint32_t, Big with uint64_t, Real with float, Colour with float[3], Text with std::string,
    // Switch with std::optional<bool>. The compiler can't catch a mismatch.
    void* (*at)(SceneState&, size_t light);
    size_t light;                     // the rig light a light.<n>. key names
    const LookField* look = nullptr;  // a look key: its field of the look block
    Range range = {};
};

// A look block field's form in the scene lines: its whole numbers are
// choices, bit sets and sizes, written as unsigned.
Form form_of(LookForm form) {
    switch (form) {
        case LookForm::Flag: return Form::Flag;
        case LookForm::Real: return Form::Real;
        case LookForm::Colour: return Form::Colour;
        case LookForm::Whole: return Form::CountInt;
    }
    // Reached only when `form` is none of the cases above.
    return Form::Real;
}

// A look field's range: the panel holds a Range field to its range when it
// takes the look, so a value outside is taken at the nearest end; the
// renderer alone holds a Finite one, so the control refuses what it would
// change; choices and bit sets are refused past their last value.
Range range_of(const LookField& f) {
    switch (f.hold) {
        case LookHold::Range: return clamped(f.lo, f.hi);
        case LookHold::Finite: return within(f.lo, f.hi);
        // The count is turned into a last index: a field with 4 choices takes 0 to 3.
        case LookHold::Choice: return within(0, f.count - 1);
        case LookHold::LowBits: return within(0, 7);
        case LookHold::Keep: break;
    }
    // Keep ends up here with the empty range, so such a field is bounded only by its form.
    return {};
}

// The lambdas capture nothing, so they convert to the plain function pointer in Key. The argument
// is pasted in as written, which is why an array element such as edit_translation[0] works as a
// member too.
#define TW_AT(member) [](SceneState& s, size_t) -> void* { return &s.member; }
// The index isn't checked here; the loop in make_keys keeps it below rig_light_count.
#define TW_LIGHT(member) [](SceneState& s, size_t index) -> void* { return &s.rig.lights[index].member; }

// The order of the calls is the order in which lines are written and scene_scalar_keys lists them,
// so moving a call changes the output. A new scalar key needs its row here and nothing else in the
// reader or writer, as long as an existing form fits its member.
std::vector<Key> make_keys() {
    std::vector<Key> k;
    k.reserve(scene_scalar_key_count);
    // The light index is passed as 0 because accessors made by TW_AT ignore it.
    const auto add = [&](const char* name, Form form, void* (*at)(SceneState&, size_t), Range range = {}) {
        k.push_back({name, form, at, 0, nullptr, range});
    };
    // The look block's fields, in the table's order.
    const auto add_look = [&](bool floor) {
        // Called once with false and once with true, so the look table is split in two by
        // scene_with_floor while each part keeps the table's own order.
        for (const LookField& f : look_fields())
            if (f.scene_with_floor == floor)
                k.push_back({std::string(f.name), form_of(f.form), nullptr, 0, &f, range_of(f)});
    };
    add("light.master", Form::Flag, TW_AT(rig.master));
    add("light.falloff", Form::Count, TW_AT(rig.falloff), within(0, 3));
    add("light.preset", Form::Int, TW_AT(rig_preset), within(-1, 5));
    for (size_t n = 0; n < rig_light_count; ++n) {
        const auto light = [&](const char* field, Form form, void* (*at)(SceneState&, size_t), Range range = {}) {
            // For n = 1 and field "size" the key is "light.1.size", and n is stored in the row so
            // that the shared accessor reaches the right light.
            k.push_back({"light." + std::to_string(n) + "." + field, form, at, n, nullptr, range});
        };
        light("on", Form::Flag, TW_LIGHT(on));
        light("azimuth", Form::Real, TW_LIGHT(azimuth), finite());
        light("elevation", Form::Real, TW_LIGHT(elevation), clamped(rig_ranges::elevation));
        light("distance", Form::Real, TW_LIGHT(distance), clamped(rig_ranges::distance));
        light("intensity", Form::Real, TW_LIGHT(intensity), clamped(rig_ranges::intensity));
        light("size", Form::Real, TW_LIGHT(size), clamped(rig_ranges::size));
        light("color", Form::Colour, TW_LIGHT(color), clamped(rig_ranges::colour));
    }
    // Refused outside 0 to 1, unlike the colours of the single lights above, which are moved to
    // the nearest end.
    add("light.key_color", Form::Colour, TW_AT(rig.key_color), within(0, 1));
    add("light.shadow_samples", Form::Count, TW_AT(rig.shadow_samples), within(0, 16));
    add("light.shadow_softness", Form::Real, TW_AT(rig.shadow_softness), clamped(rig_ranges::shadow_softness));
    add("light.emissive_gain", Form::Real, TW_AT(rig.emissive_gain), clamped(rig_ranges::emissive_gain));
    add("gobo.kind", Form::Count, TW_AT(rig.gobo_kind), within(0, 6));
    // No range is given, so the rule allows every unsigned 32-bit number.
    add("gobo.image", Form::Count, TW_AT(rig.gobo_picture));
    add("gobo.scale", Form::Real, TW_AT(rig.gobo_scale), clamped(rig_ranges::gobo_scale));
    add("gobo.offset_u", Form::Real, TW_AT(rig.gobo_offset_u), clamped(rig_ranges::gobo_offset));
    add("gobo.offset_v", Form::Real, TW_AT(rig.gobo_offset_v), clamped(rig_ranges::gobo_offset));
    add("gobo.rotation", Form::Real, TW_AT(rig.gobo_rotation), clamped(rig_ranges::gobo_rotation));
    add("gobo.softness", Form::Real, TW_AT(rig.gobo_softness), clamped(rig_ranges::gobo_softness));
    add("gobo.intensity", Form::Real, TW_AT(rig.gobo_intensity), clamped(rig_ranges::gobo_intensity));
    add("gobo.phase", Form::Real, TW_AT(rig.gobo_phase), clamped(rig_ranges::gobo_phase));
    add("gobo.repeat", Form::Real, TW_AT(rig.gobo_repeat), clamped(rig_ranges::gobo_repeat));
    add("gobo.border", Form::Real, TW_AT(rig.gobo_border), clamped(rig_ranges::gobo_border));
    // The three switches need no range: rule_of sets -1 to 1 for the form, where -1 stands for
    // unset.
    add("lights.rig", Form::Switch, TW_AT(rig_lights));
    add("lights.file", Form::Switch, TW_AT(file_lights));
    add("lights.glowing", Form::Switch, TW_AT(glowing_lights));
    add("lights.shadowed", Form::Count, TW_AT(shadowed_lights), within(0, 16));
    add("lights.contact", Form::Flag, TW_AT(contact_shadows));
    add("lights.soft_moving", Form::Count, TW_AT(soft_moving), within(0, 3));
    // The look keys; the floor's two come with the floor keys below.
    add_look(false);
    // Tone, environment and floor.
    add("tone.exposure_ev", Form::Real, TW_AT(exposure_ev), clamped(-5, 5));
    add("tone.gamma", Form::Real, TW_AT(gamma), clamped(1, 3));
    add("tone.operator", Form::Int, TW_AT(tone_operator), within(0, 3));
    add("tone.channel", Form::Int, TW_AT(tone_channel), within(0, 5));
    // The open top becomes 2147483647 in rule_of, since the member is a signed 32-bit number.
    add("env.id", Form::Int, TW_AT(env_id), within(0, kEndless));
    add("env.yaw", Form::Real, TW_AT(env_yaw), clamped(0, kTwoPi));
    add("floor.on", Form::Flag, TW_AT(floor_on));
    add_look(true);
    add("floor.material", Form::Count, TW_AT(floor_material), within(0, 12));
    add("floor.user_hash", Form::Big, TW_AT(floor_user_hash));
    add("floor.scale", Form::Real, TW_AT(floor_scale), within(0, 8));
    add("floor.offset_u", Form::Real, TW_AT(floor_offset_u), within(-4, 4));
    add("floor.offset_v", Form::Real, TW_AT(floor_offset_v), within(-4, 4));
    add("floor.rotation", Form::Real, TW_AT(floor_rotation), within(0, kTwoPi));
    add("floor.height", Form::Real, TW_AT(floor_height), finite());
    add("mannequin.body", Form::Colour, TW_AT(mannequin_body), clamped(0, 1));
    add("mannequin.joints", Form::Colour, TW_AT(mannequin_joints), clamped(0, 1));
    // Model, animation and the placement edit.
    add("scene.model", Form::Text, TW_AT(model));
    add("anim.clip", Form::Int, TW_AT(anim_clip), within(0, kEndless));
    add("anim.frame", Form::Int, TW_AT(anim_frame), within(0, kEndless));
    add("anim.playing", Form::Flag, TW_AT(anim_playing));
    add("anim.loop", Form::Flag, TW_AT(anim_loop));
    add("anim.in_place", Form::Flag, TW_AT(anim_in_place));
    add("anim.skeleton", Form::Flag, TW_AT(anim_skeleton));
    add("scene.variant", Form::Int, TW_AT(variant), within(-1, kEndless));
    add("pane.mode", Form::Count, TW_AT(pane_mode), within(0, 2));
    add("edit.translation_x", Form::Real, TW_AT(edit_translation[0]), finite());
    add("edit.translation_y", Form::Real, TW_AT(edit_translation[1]), finite());
    add("edit.translation_z", Form::Real, TW_AT(edit_translation[2]), finite());
    // Each part of the quaternion is checked by itself; nothing here looks at the length of the
    // four together.
    add("edit.rotation_x", Form::Real, TW_AT(edit_rotation[0]), within(-1, 1));
    add("edit.rotation_y", Form::Real, TW_AT(edit_rotation[1]), within(-1, 1));
    add("edit.rotation_z", Form::Real, TW_AT(edit_rotation[2]), within(-1, 1));
    add("edit.rotation_w", Form::Real, TW_AT(edit_rotation[3]), within(-1, 1));
    // Zero is refused as well as negative numbers, since the lower end of an above range is not
    // part of it.
    add("edit.scale_x", Form::Real, TW_AT(edit_scale[0]), above(0));
    add("edit.scale_y", Form::Real, TW_AT(edit_scale[1]), above(0));
    add("edit.scale_z", Form::Real, TW_AT(edit_scale[2]), above(0));
    // Camera.
    add("scene.display_mode", Form::Count, TW_AT(display_mode), within(0, 23));
    add("cam.free", Form::Flag, TW_AT(cam_free));
    add("cam.azimuth", Form::Real, TW_AT(cam_azimuth), finite());
    add("cam.elevation", Form::Real, TW_AT(cam_elevation), within(-kPi / 2, kPi / 2));
    add("cam.zoom", Form::Real, TW_AT(cam_zoom), above(0));
    add("cam.pivot_x", Form::Real, TW_AT(cam_pivot[0]), finite());
    add("cam.pivot_y", Form::Real, TW_AT(cam_pivot[1]), finite());
    add("cam.pivot_z", Form::Real, TW_AT(cam_pivot[2]), finite());
    add("cam.eye_x", Form::Real, TW_AT(cam_eye[0]), finite());
    add("cam.eye_y", Form::Real, TW_AT(cam_eye[1]), finite());
    add("cam.eye_z", Form::Real, TW_AT(cam_eye[2]), finite());
    add("cam.yaw", Form::Real, TW_AT(cam_yaw), finite());
    add("cam.pitch", Form::Real, TW_AT(cam_pitch), within(-kPi / 2, kPi / 2));
    add("cam.fov", Form::Real, TW_AT(cam_fov), above(0, kPi));
    add("cam.parallel", Form::Count, TW_AT(cam_parallel), within(0, 1));
    add("cam.near_auto", Form::Count, TW_AT(cam_near_auto), within(0, 1));
    add("cam.near_scale", Form::Real, TW_AT(cam_near_scale), clamped(0.01, 1));
    // Turntable, recording, capture and sprite sheets.
    // The pane's turning rate in degrees a second (0: still) and the
    // turntable's elevation, held to the presentation card's sliders.
    add("spin.rate", Form::Real, TW_AT(spin_rate), within(0, 180));
    add("spin.elevation", Form::Real, TW_AT(spin_elevation), clamped(-1.48352981, 1.48352981));
    add("spin.reverse", Form::Flag, TW_AT(spin_reverse));
    add("spin.lighting", Form::Count, TW_AT(spin_lighting), within(0, 1));
    add("spin.frames", Form::Count, TW_AT(spin_frames), within(1, 100000));
    add("record.fps", Form::Count, TW_AT(record_fps), within(1, 120));
    add("record.format", Form::Count, TW_AT(record_format), within(0, 3));
    add("record.size", Form::Count, TW_AT(record_size), within(0, 3));
    add("record.samples", Form::Count, TW_AT(record_samples), within(0, 2));
    add("capture.scale", Form::Count, TW_AT(capture_scale), within(1, 4));
    add("capture.transparent", Form::Flag, TW_AT(capture_transparent));
    add("capture.shadow", Form::Flag, TW_AT(capture_shadow));
    add("capture.large", Form::Flag, TW_AT(capture_large));
    add("sprite.directions", Form::Count, TW_AT(sprite_directions), within(0, 2));
    add("sprite.frames", Form::Count, TW_AT(sprite_frames), within(2, 24));
    add("sprite.cell", Form::Count, TW_AT(sprite_cell), within(6, 11));
    add("sprite.poles", Form::Flag, TW_AT(sprite_poles));
    add("sprite.parallel", Form::Flag, TW_AT(sprite_parallel));
    add("sprite.transparent", Form::Flag, TW_AT(sprite_transparent));
    add("sprite.snap", Form::Flag, TW_AT(sprite_snap));
    add("sprite.maps", Form::Count, TW_AT(sprite_maps), within(0, 15));
    add("sprite.engines", Form::Count, TW_AT(sprite_engines), within(0, 15));
    add("sprite.lock", Form::Flag, TW_AT(sprite_lock));
    add("sprite.scene_light", Form::Flag, TW_AT(sprite_scene_light));
    add("sprite.pitch", Form::Real, TW_AT(sprite_pitch), within(0, 90));
    add("sprite.padding", Form::Count, TW_AT(sprite_padding), within(0, 64));
    return k;
}

#undef TW_AT
#undef TW_LIGHT

// A function-local static is built once, on the first call, even when several threads arrive
// together. Callers may keep references to its rows for the life of the program.
const std::vector<Key>& keys() {
    static const std::vector<Key> table = make_keys();
    return table;
}

// Key text to its place in the table.
const std::unordered_map<std::string_view, size_t>& key_index() {
    // The map's keys are views into the names held by the table. That holds only because the table
    // is complete before the first view is taken and never grows later: a reallocation would move
    // short strings and leave the views dangling. With a duplicate name, emplace would keep the
    // first row.
    static const std::unordered_map<std::string_view, size_t> index = [] {
        std::unordered_map<std::string_view, size_t> map;
        const std::vector<Key>& table = keys();
        for (size_t i = 0; i < table.size(); ++i) map.emplace(table[i].name, i);
        return map;
    }();
    return index;
}

void* member_of(const Key& key, SceneState& state) {
    // `look` has to be tested first, because a look row's own accessor is null.
    return key.look ? key.look->at(state.look) : key.at(state, key.light);
}

// The readers store only on success, so their results can be ignored: a value that doesn't parse
// leaves the member as it was. No range is applied, so "tone.gamma" with "50" is stored as 50.
void read_value(const Key& key, std::string_view value, SceneState& state) {
    void* member = member_of(key, state);
    switch (key.form) {
        case Form::Flag: {
            int32_t v = 0;
            // Any nonzero number turns the flag on, so "2" reads as true here although an edit
            // line may give only 0 or 1.
            if (read_int_value(value, v)) *static_cast<bool*>(member) = v != 0;
            return;
        }
        case Form::Int: read_int_value(value, *static_cast<int32_t*>(member)); return;
        case Form::Count: read_count_value(value, *static_cast<uint32_t*>(member)); return;
        case Form::CountInt: {
            uint32_t v = 0;
            // The bits are kept rather than the number: "4294967295" is stored as -1, and
            // write_value turns -1 back into "4294967295".
            if (read_count_value(value, v)) *static_cast<int32_t*>(member) = int32_t(v);
            return;
        }
        case Form::Big: read_big_value(value, *static_cast<uint64_t*>(member)); return;
        case Form::Real: read_real_value(value, *static_cast<float*>(member)); return;
        case Form::Colour: read_colour_value(value, *static_cast<float(*)[3]>(member)); return;
        // Every text is accepted, so an empty value clears the member.
        case Form::Text: static_cast<std::string*>(member)->assign(value); return;
        case Form::Switch: {
            int32_t v = 0;
            // Stricter than Flag: a number outside -1 to 1 is dropped instead of being counted as
            // on.
            if (!read_int_value(value, v) || v < -1 || v > 1) return;
            auto& target = *static_cast<std::optional<bool>*>(member);
            if (v == -1) target.reset();
            else target = v == 1;
            return;
        }
    }
}

// The inverse of read_value, form by form; a change to one needs the matching change to the other.
// A real that isn't finite is written as a word the reader refuses, so reading it back leaves the
// base state's value in place.
std::string write_value(const Key& key, const SceneState& state) {
    // The accessors take a mutable record; nothing is written through them.
    const void* member = member_of(key, const_cast<SceneState&>(state));
    switch (key.form) {
        case Form::Flag: return *static_cast<const bool*>(member) ? "1" : "0";
        case Form::Int: return std::to_string(*static_cast<const int32_t*>(member));
        case Form::Count: return std::to_string(*static_cast<const uint32_t*>(member));
        case Form::CountInt: return std::to_string(uint32_t(*static_cast<const int32_t*>(member)));
        case Form::Big: return std::to_string(*static_cast<const uint64_t*>(member));
        case Form::Real: return format_real(*static_cast<const float*>(member));
        case Form::Colour: return format_colour(*static_cast<const float(*)[3]>(member));
        case Form::Text: return *static_cast<const std::string*>(member);
        case Form::Switch: {
            const auto& v = *static_cast<const std::optional<bool>*>(member);
            return v ? (*v ? "1" : "0") : "-1";
        }
    }
    return {};
}

// The rule of a key, its form's own range filled in.
SceneKeyRule rule_of(const Key& key) {
    SceneKeyRule r;
    Range range = key.range;
    // Taken before the switch, which may overwrite the range. Flag and Switch replace whatever
    // range the row carried, while the other number forms fill one in only when the row left it
    // open.
    const bool open = range.lo > range.hi;
    switch (key.form) {
        case Form::Flag: r.form = "0 or 1", r.whole = true, range = within(0, 1); break;
        case Form::Switch: r.form = "-1, 0 or 1", r.whole = true, range = within(-1, 1); break;
        case Form::Int:
            r.form = "a whole number", r.whole = true;
            if (open) range = within(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
            break;
        case Form::Count:
            r.form = "a whole number", r.whole = true;
            if (open) range = within(0, std::numeric_limits<uint32_t>::max());
            break;
        case Form::CountInt:
            r.form = "a whole number", r.whole = true;
            if (open) range = within(0, std::numeric_limits<int32_t>::max());
            break;
        case Form::Big:
            r.form = "a whole number", r.whole = true;
            if (open) range = within(0, double(std::numeric_limits<uint64_t>::max()));
            break;
        case Form::Real: r.form = "a number"; if (open) range = finite(); break;
        case Form::Colour: r.form = "three numbers"; if (open) range = finite(); break;
        case Form::Text: r.form = "a text", r.numbers = false; break;
    }
    // A whole number's range ends at its type's.
    if (r.whole && key.form != Form::Big) {
        const double top = key.form == Form::Int ? double(std::numeric_limits<int32_t>::max())
                           : key.form == Form::Count ? double(std::numeric_limits<uint32_t>::max())
                                                     : double(std::numeric_limits<int32_t>::max());
        // Only the upper end is cut. For "anim.clip" it turns 0 to infinity into 0 to 2147483647,
        // while an end already below the type's limit, such as 5, stays.
        range.hi = std::min(range.hi, top);
    }
    r.lo = range.lo, r.hi = range.hi, r.above = range.above, r.clamps = range.clamps;
    return r;
}

// Six significant digits, for messages only: kTwoPi shows as 6.28319. Checks compare with the full
// bound, so a printed end can differ slightly from the real one.
std::string short_number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trimmed(std::string_view t) {
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    return t;
}

// The numbers of a value, whole ones written as digits after an optional
// "-", others as a finite real; nothing but blanks around and between them.
bool read_numbers(std::string_view text, bool whole, std::vector<double>& out) {
    // An empty or blank text succeeds with no numbers, and the caller refuses it by comparing the
    // count. After a failure `out` may still hold the numbers read so far.
    out.clear();
    size_t at = 0;
    while (true) {
        while (at < text.size() && blank(text[at])) ++at;
        if (at == text.size()) return true;
        size_t end = at;
        while (end < text.size() && !blank(text[end])) ++end;
        const std::string_view word = text.substr(at, end - at);
        if (whole) {
            size_t i = word[0] == '-' ? 1 : 0;
            // Refuses a lone "-" and more than 20 digits, which is the length of the largest
            // unsigned 64-bit number.
            if (i == word.size() || word.size() - i > 20) return false;
            for (size_t k = i; k < word.size(); ++k)
                if (word[k] < '0' || word[k] > '9') return false;
            // The word is copied because strtod needs a terminating zero. Above 2^53 the double
            // may be rounded, but it serves for the range test; a value in range is passed on as
            // its original text.
            out.push_back(std::strtod(std::string(word).c_str(), nullptr));
        } else {
            float v = 0;
            size_t used = 0;
            // The whole word must be used up, so "1.5x" is refused here, whereas read_value would
            // ignore the tail and take 1.5.
            if (!read_real_value(word, v, &used) || used != word.size() || !std::isfinite(v)) return false;
            // The range test sees the value as a float, just as it will be stored: "1.00000001"
            // rounds to 1 and so passes a range that ends at 1.
            out.push_back(double(v));
        }
        at = end;
    }
}

}  // namespace

// The match is exact, including case.
std::optional<SceneKeyRule> scene_key_rule(std::string_view key) {
    const auto& index = key_index();
    const auto it = index.find(key);
    if (it == index.end()) return std::nullopt;
    return rule_of(keys()[it->second]);
}

std::string scene_key_form_text(const SceneKeyRule& rule) {
    std::string out(rule.form);
    // These forms already spell out their values. The comparison goes by the words set in rule_of,
    // so rewording a form there means changing it here and in check_scene_key_value too.
    if (!rule.numbers || rule.form == "0 or 1" || rule.form == "-1, 0 or 1") return out;
    // Bounds at a whole number type's ends are no bounds a caller needs told.
    const bool low = std::isfinite(rule.lo) && rule.lo > -2147483648.0;
    // Ends at or beyond a 32-bit type's limits stay unmentioned: "env.id" gives "a whole number
    // from 0", "light.preset" gives "a whole number from -1 to 5", and a fully open real gives
    // just "a number".
    const bool high = rule.hi < 2147483647.0;
    const std::string each = rule.form == "three numbers" ? " each" : "";
    if (rule.above) {
        out += each + " above " + short_number(rule.lo);
        if (high) out += " up to " + short_number(rule.hi);
    } else if (low && high) {
        out += each + " from " + short_number(rule.lo) + " to " + short_number(rule.hi);
    } else if (low) {
        out += each + " from " + short_number(rule.lo);
    } else if (high) {
        out += each + " up to " + short_number(rule.hi);
    }
    return out;
}

SceneKeyValue check_scene_key_value(std::string_view key, const SceneKeyRule& rule, std::string_view value,
                                    std::string_view current) {
    SceneKeyValue r;
    const std::string_view given = trimmed(value);
    // A text has no rule to break: it is accepted with the blanks around it removed, even when
    // nothing is left.
    if (!rule.numbers) {
        r.ok = true;
        r.value = std::string(given);
        return r;
    }
    // Filled in before any check, so each early return below already carries its message; success
    // clears it again. `current` is used only for this text.
    r.refusal = std::string(key) + " holds a value like " + std::string(current) + ": " + scene_key_form_text(rule);
    std::vector<double> numbers;
    const size_t wanted = rule.form == "three numbers" ? 3 : 1;
    if (!read_numbers(given, rule.whole, numbers) || numbers.size() != wanted) return r;
    bool taken = false;
    for (double& v : numbers) {
        // Written as "not greater" so that the lower end itself counts as under when the range is
        // an above one.
        const bool under = rule.above ? !(v > rule.lo) : v < rule.lo;
        const bool over = v > rule.hi;
        if (!under && !over) continue;
        // One number out of range refuses the whole value, even if the other two of a colour are
        // fine.
        if (!rule.clamps) return r;
        // The lower end is a permitted value here, because no range in this table is both clamping
        // and above.
        v = under ? rule.lo : rule.hi;
        taken = true;
    }
    r.ok = true;
    r.refusal.clear();
    r.taken = taken;
    if (!taken) {
        // The given spelling is kept, so "0.50" stays "0.50" rather than being reformatted.
        r.value = std::string(given);
        return r;
    }
    // Once one number has been moved, all of them are written anew: "2 0.50 0" for
    // "mannequin.body" becomes "1 0.5 0".
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i) r.value += ' ';
        r.value += rule.whole ? std::to_string(int64_t(numbers[i])) : format_real(float(numbers[i]));
    }
    return r;
}

void read_scene_keys(const SceneLines& lines, SceneState& state) {
    const std::vector<Key>& table = keys();
    const auto& index = key_index();
    // The first line of each key, found in one pass over the lines.
    std::vector<const std::string*> first(table.size(), nullptr);
    for (const SceneLine& line : lines) {
        const auto it = index.find(line.key);
        // Only the first line of a key is remembered, so a later duplicate isn't tried even when
        // the first value fails to parse. The pointers refer into `lines`, which must not change
        // during the call.
        if (it != index.end() && !first[it->second]) first[it->second] = &line.value;
    }
    for (size_t i = 0; i < table.size(); ++i)
        if (first[i]) read_value(table[i], *first[i], state);
    // Comes last because it may set shadow_samples, which the table pass leaves alone when its own
    // key is absent.
    read_shadow_cast(lines, state);
}

void read_shadow_cast(const SceneLines& lines, SceneState& state) {
    const std::string* last = nullptr;
    for (const SceneLine& line : lines) {
        // The presence of the newer key is enough to end the search, wherever it stands and
        // whether or not its value could be read.
        if (line.key == "light.shadow_samples") return;
        if (line.key == "light.shadow_cast") last = &line.value;
    }
    int32_t v = 0;
    // "1" gives 8 samples and "0" gives none. Unlike the scalar keys, where the first line counts,
    // a later shadow_cast line replaces an earlier one.
    if (last && read_int_value(*last, v)) state.rig.shadow_samples = v != 0 ? 8 : 0;
}

void write_scene_keys(const SceneState& state, SceneLines& lines) {
    const std::vector<Key>& table = keys();
    // Lines already in the list are kept and these follow them. As the reader takes the first line
    // of a key, an earlier line with the same key would win on reading back.
    lines.reserve(lines.size() + table.size());
    for (const Key& key : table) lines.push_back({key.name, write_value(key, state)});
}

const std::vector<std::string>& scene_scalar_keys() {
    // Copied once from the table, in the same order, so callers get plain strings without seeing
    // the private row type.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Key& key : keys()) out.push_back(key.name);
        return out;
    }();
    return names;
}

}  // namespace tarnwick::dopus
