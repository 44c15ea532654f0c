// The --gpu option parser; the rig presets are the lighting card's setups.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "probe_shared.h"
#include "tarnwick/look/light_rig.h"
#include "view_options.h"

namespace tarnwick::probe {
namespace {

// Turns the command-line words into a ViewOptions record. parse_view_options walks the arguments
// and offers each word first to apply_switch, then to apply_value; both match it against tables
// that pair a name with a pointer to a member, so plain options need one table row and no code.
// Options that need a unit change, a range check or a second field go through the chain of name
// tests in apply_value. Everything is written straight into the same record in command-line order,
// so a later option overwrites an earlier one on the same field. A refusal travels up as text in
// the error string and a return value of 2.
constexpr float degree = 0.017453292f;
constexpr float two_pi = 6.2831853f;

// Lenient on purpose of use: text after the digits is ignored and text without a number reads as
// 0, with no error. The value is narrowed from 64 bits, so "-1" becomes 4294967295.
uint32_t read_unsigned(const char* text) { return uint32_t(std::strtoll(text, nullptr, 10)); }
// Base 10 is fixed, so "010" reads as 10 here but as 8 through read_based.
int32_t read_signed(const char* text) { return int32_t(std::strtoll(text, nullptr, 10)); }
// Decimal, "0x" hexadecimal or "0" octal.
int32_t read_based(const char* text) { return int32_t(std::strtoll(text, nullptr, 0)); }
// Like the whole-number readers, gives 0 for text that holds no number.
float read_real(const char* text) { return std::strtof(text, nullptr); }

// Up to `count` reals separated by commas; stops at the first piece that is
// no number, leaving the rest as they were.
void read_list(const char* text, float* out, int count) {
    // A short list is a partial update: "0.5,0.2" read into {1, 1, 1} leaves {0.5, 0.2, 1}.
    // Callers rely on this to keep defaults or earlier values.
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        if (end == p) return;
        out[i] = v;
        // The end of the text also stops here, so p is never moved past the terminating zero.
        if (*end != ',') return;
        p = end + 1;
    }
}

// The gobo number of a name; 0 (and a line on standard error) for another.
uint32_t gobo_number(const char* name) {
    // The order is the numbering: "image" is 1 and "leaves" is 6, with 0 kept for no gobo, the
    // record's default. The loop bound below has to follow the length of this table.
    static constexpr const char* names[] = {"image", "stripes", "window", "dapple", "caustics", "leaves"};
    for (uint32_t i = 0; i < 6; ++i)
        if (std::strcmp(name, names[i]) == 0) return i + 1;
    std::fprintf(stderr, "unknown gobo '%s'; expected image|stripes|window|dapple|caustics|leaves\n", name);
    return 0;
}

// Gives the position of the name in the list, or -1 for no match. Callers store that position as
// the option's value, so reordering a list changes what the request receives.
int32_t index_of(const char* name, std::initializer_list<const char*> names) {
    int32_t i = 0;
    for (const char* n : names) {
        if (std::strcmp(name, n) == 0) return i;
        ++i;
    }
    return -1;
}

// "WxH" with both parts above 0.
bool read_view_size(const char* text, uint32_t& w, uint32_t& h) {
    // For "1280x800" the first read stops at the "x" with a = 1280, and the second starts just
    // after it and gives 800. Base 10 matters: automatic base detection would take a leading "0x"
    // as a hexadecimal prefix.
    char* end = nullptr;
    const long long a = std::strtoll(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X')) return false;
    const char* second = end + 1;
    const long long b = std::strtoll(second, &end, 10);
    // The values are still 64-bit here, so a huge number fails the 65535 limit instead of wrapping
    // to a small one. Text after the second number is not looked at.
    if (end == second || a <= 0 || b <= 0 || a > 0xFFFF || b > 0xFFFF) return false;
    // Written only once both parts have passed, so a refused text leaves the caller's size as it
    // was.
    w = uint32_t(a);
    h = uint32_t(b);
    return true;
}

// "i:on,az,el,distance,intensity,size", angles in degrees.
bool read_rig_light(const char* text, RigBlock& rig) {
    char* end = nullptr;
    const long long index = std::strtoll(text, &end, 10);
    // The index is checked before it selects one of the three lights, and a refusal here has
    // changed nothing.
    if (end == text || *end != ':' || index < 0 || index > 2) return false;
    float values[6] = {};
    RigLight& light = rig.lights[size_t(index)];
    // The list starts from the light's present state, so values left out survive: "1:1,45"
    // switches light 1 on and sets its azimuth to 45 degrees, keeping the other four. The angles
    // are put into degrees first because read_list fills in degrees and both are converted back
    // below.
    values[0] = light.on ? 1.0f : 0.0f;
    values[1] = light.azimuth / degree;
    values[2] = light.elevation / degree;
    values[3] = light.distance;
    values[4] = light.intensity;
    values[5] = light.size;
    read_list(end + 1, values, 6);
    // Any number other than 0 switches the light on.
    light.on = values[0] != 0;
    light.azimuth = values[1] * degree;
    light.elevation = values[2] * degree;
    light.distance = values[3];
    light.intensity = values[4];
    light.size = values[5];
    return true;
}

// Takes "i:r,g,b" with i from 0 to 2. As with the light values, a short list changes only its
// leading components: "2:1,0.5" sets red and green of light 2 and keeps its blue. Only a bad index
// or a missing colon is refused.
bool read_rig_color(const char* text, RigBlock& rig) {
    char* end = nullptr;
    const long long index = std::strtoll(text, &end, 10);
    if (end == text || *end != ':' || index < 0 || index > 2) return false;
    read_list(end + 1, rig.lights[size_t(index)].color, 3);
    return true;
}

// "x,y,z[,intensity[,radius]]": the second and third numbers each follow one
// separator character of any kind, the last two only a comma.
void read_point_light(const char* text, float* out) {
    // "1 2 3,5" gives x = 1, y = 2, z = 3 and intensity 5; the text ends there, so the radius
    // keeps its earlier value, 0.05 by default.
    const char* p = text;
    for (int i = 0; i < 5; ++i) {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        if (end == p) return;
        out[i] = v;
        // Tested before stepping over the separator, because end + 1 would otherwise point beyond
        // the text.
        if (*end == '\0') return;
        // From z onwards only a comma continues the list; any other character ends it with the
        // numbers read so far kept.
        if (i >= 2 && *end != ',') return;
        p = end + 1;
    }
}

// The two kinds of option: switches (no value) and value options.
bool apply_switch(const char* w, ViewOptions& o) {
    // Pairs an option with the bool it sets, so one loop serves the whole table. A row can only
    // switch a field on; options that can also switch off are handled after the loop.
    struct Switch {
        const char* name;
        bool ViewOptions::*field;
    };
    static constexpr Switch switches[] = {
        {"--ortho", &ViewOptions::ortho},
        {"--require-gpu", &ViewOptions::require_gpu},
        {"--volumetric", &ViewOptions::volumetric},
        {"--vol-bloom", &ViewOptions::vol_bloom},
        {"--pane", &ViewOptions::pane},
        {"--still", &ViewOptions::still},
        {"--pane-first", &ViewOptions::pane_first},
        {"--no-backdrop", &ViewOptions::no_backdrop},
        {"--backdrop", &ViewOptions::backdrop},
        {"--no-env-lighting", &ViewOptions::no_env_lighting},
        {"--bloom-no-backdrop", &ViewOptions::bloom_no_backdrop},
        {"--alpha", &ViewOptions::alpha},
        {"--capture", &ViewOptions::capture},
        {"--ground", &ViewOptions::ground},
        {"--floor", &ViewOptions::floor},
        {"--grid", &ViewOptions::grid},
        {"--no-ground", &ViewOptions::no_ground},
        {"--no-grid", &ViewOptions::no_grid},
        {"--thumb", &ViewOptions::thumb},
        {"--lod", &ViewOptions::lod},
        {"--anim-cpu", &ViewOptions::anim_cpu},
        {"--skeleton", &ViewOptions::skeleton},
        {"--gnomon", &ViewOptions::gnomon},
        {"--scale-ref", &ViewOptions::scale_ref},
        {"--dof", &ViewOptions::dof},
        {"--accum", &ViewOptions::accum},
        {"--accum-shadows", &ViewOptions::accum_shadows},
        {"--accum-motion", &ViewOptions::accum_motion},
        {"--rig", &ViewOptions::rig},
    };
    for (const Switch& s : switches) {
        if (std::strcmp(w, s.name) != 0) continue;
        o.*s.field = true;
        // The floor is laid on the ground.
        if (s.field == &ViewOptions::floor) o.ground = true;
        return true;
    }
    // These two fields have three states, with -1 for not given, so they cannot be rows of the
    // bool table. --converge and --pin set both at once, and the last word wins per field:
    // "--converge --no-jitter" ends with vary_lighting 1 and jitter 0.
    if (std::strcmp(w, "--vary-lighting") == 0) o.vary_lighting = 1;
    else if (std::strcmp(w, "--no-vary-lighting") == 0) o.vary_lighting = 0;
    else if (std::strcmp(w, "--jitter") == 0) o.jitter = 1;
    else if (std::strcmp(w, "--no-jitter") == 0) o.jitter = 0;
    else if (std::strcmp(w, "--converge") == 0) o.vary_lighting = o.jitter = 1;
    else if (std::strcmp(w, "--pin") == 0) o.vary_lighting = o.jitter = 0;
    else return false;
    return true;
}

// unknown means the word is no value option and i has not moved; done means the value was
// consumed, even if it was then ignored; failed ends the parse.
enum class Read { unknown, done, failed };

// One value option at argv[i]; `i` is advanced past its values.
Read apply_value(int argc, char** argv, int& i, ViewOptions& o, std::string& error) {
    // Keeps the option's name at hand while i moves on to its value.
    const char* w = argv[i];
    struct Real {
        const char* name;
        float ViewOptions::*field;
    };
    // Values from this table are stored exactly as typed, with no unit change or range check, so
    // --gobo-rotation is not converted from degrees here. An option that needs more than that
    // belongs in the named list and the chain below.
    static constexpr Real reals[] = {
        {"--env-intensity", &ViewOptions::env_intensity},
        {"--ao-intensity", &ViewOptions::ao_intensity},
        {"--ao-radius", &ViewOptions::ao_radius},
        {"--light-size", &ViewOptions::light_size},
        {"--emissive-gain", &ViewOptions::emissive_gain},
        {"--vol-density", &ViewOptions::vol_density},
        {"--vol-anisotropy", &ViewOptions::vol_anisotropy},
        {"--vol-intensity", &ViewOptions::vol_intensity},
        {"--vol-height", &ViewOptions::vol_height},
        {"--anim-time", &ViewOptions::anim_time},
        {"--gobo-scale", &ViewOptions::gobo_scale},
        {"--gobo-offset-u", &ViewOptions::gobo_offset_u},
        {"--gobo-offset-v", &ViewOptions::gobo_offset_v},
        {"--gobo-rotation", &ViewOptions::gobo_rotation},
        {"--gobo-softness", &ViewOptions::gobo_softness},
        {"--gobo-intensity", &ViewOptions::gobo_intensity},
        {"--gobo-phase", &ViewOptions::gobo_phase},
        {"--gobo-repeat", &ViewOptions::gobo_repeat},
        {"--gobo-border", &ViewOptions::gobo_border},
        {"--bloom", &ViewOptions::bloom},
        {"--bloom-threshold", &ViewOptions::bloom_threshold},
        {"--accum-aperture", &ViewOptions::accum_aperture},
        {"--accum-focus", &ViewOptions::accum_focus},
        {"--accum-blade-rotation", &ViewOptions::accum_blade_rotation},
        {"--dof-focus", &ViewOptions::dof_focus},
        {"--dof-range", &ViewOptions::dof_range},
        {"--dof-strength", &ViewOptions::dof_strength},
        {"--dof-rotation", &ViewOptions::dof_rotation},
        {"--line-thickness", &ViewOptions::line_thickness},
        {"--line-opacity", &ViewOptions::line_opacity},
        {"--line-threshold", &ViewOptions::line_threshold},
        {"--line-crease", &ViewOptions::line_crease},
        {"--line-fade", &ViewOptions::line_fade},
        {"--line-grey", &ViewOptions::line_grey},
        {"--cel", &ViewOptions::cel},
        {"--cel-softness", &ViewOptions::cel_softness},
        {"--rim", &ViewOptions::rim},
        {"--rim-width", &ViewOptions::rim_width},
        {"--halftone", &ViewOptions::halftone},
        {"--halftone-scale", &ViewOptions::halftone_scale},
        {"--posterize", &ViewOptions::posterize},
        {"--wire-width", &ViewOptions::wire_width},
        {"--backdrop-blend", &ViewOptions::backdrop_blend},
        {"--backdrop-blur", &ViewOptions::backdrop_blur},
        {"--backdrop-ev", &ViewOptions::backdrop_ev},
        {"--gamma", &ViewOptions::gamma},
    };
    struct Whole {
        const char* name;
        int32_t ViewOptions::*field;
    };
    // Read as decimal only and stored unchecked, negative numbers included. An option that should
    // accept "0x" goes through read_based in the chain instead.
    static constexpr Whole signeds[] = {
        {"--env", &ViewOptions::env},
        {"--display", &ViewOptions::display},
        {"--ao-samples", &ViewOptions::ao_samples},
        {"--vol-quality", &ViewOptions::vol_quality},
        {"--shadow-samples", &ViewOptions::shadow_samples},
        {"--anim-clip", &ViewOptions::anim_clip},
        {"--gobo-image", &ViewOptions::gobo_image},
        {"--accum-blades", &ViewOptions::accum_blades},
        {"--line-style", &ViewOptions::line_style},
        {"--halftone-shape", &ViewOptions::halftone_shape},
        {"--backdrop-image", &ViewOptions::backdrop_image},
    };
    struct Count {
        const char* name;
        uint32_t ViewOptions::*field;
    };
    // Read through read_unsigned, so a minus sign wraps to a large count. "--height 0" makes
    // picture_height() follow the size again.
    static constexpr Count counts[] = {
        {"--size", &ViewOptions::size},       {"--height", &ViewOptions::height},
        {"--samples", &ViewOptions::samples}, {"--msaa", &ViewOptions::msaa},
        {"--supersample", &ViewOptions::supersample}, {"--repeat", &ViewOptions::repeat},
        {"--tile-apron", &ViewOptions::tile_apron}, {"--bokeh", &ViewOptions::bokeh},
    };
    // Options taking exactly one value, in the order the switches above
    // leave off; --backdrop-far takes three.
    static constexpr const char* named[] = {
        "--lod-level", "--lod-pixels", "--tiles", "--view", "--dump-settings", "--ev", "--op", "--channel",
        "--elev", "--azim", "--light-yaw", "--eye", "--focal", "--env-yaw", "--key-dir", "--key-color",
        "--key-intensity", "--vol-lights", "--vol-color", "--point-light", "--rig-preset", "--rig-light",
        "--rig-color", "--rig-falloff", "--rig-master", "--soft-shadow", "--raster-effects", "--motion", "--gobo",
        "--policy", "--lines", "--line-ink", "--halftone-angle", "--backdrop-source", "--floor-material",
        "--floor-scale", "--floor-pan-x", "--floor-pan-y", "--floor-rotation",
    };

    // Handled ahead of the tables because the code after them fetches exactly one value.
    if (std::strcmp(w, "--backdrop-far") == 0) {
        // The last value sits at i + 3 and must exist: with argc 10, i = 6 reads arguments 7, 8
        // and 9, while i = 7 is refused.
        if (i + 3 >= argc) {
            error = std::string(w) + " needs 3 values";
            return Read::failed;
        }
        for (int k = 0; k < 3; ++k) o.backdrop_far[k] = read_real(argv[i + 1 + k]);
        // Leaves i on the last value; the increment in the caller's loop then reaches the next
        // option.
        i += 3;
        return Read::done;
    }
    const Real* real = nullptr;
    const Whole* whole = nullptr;
    const Count* count = nullptr;
    bool other = false;
    for (const Real& r : reals) if (std::strcmp(w, r.name) == 0) real = &r;
    for (const Whole& s : signeds) if (std::strcmp(w, s.name) == 0) whole = &s;
    for (const Count& c : counts) if (std::strcmp(w, c.name) == 0) count = &c;
    // This list alone makes the chain's options known. A branch added below without its name here
    // is never reached, and a name without a branch has its value consumed and ignored.
    for (const char* n : named) if (std::strcmp(w, n) == 0) other = true;
    // Decided before a value is asked for, so a mistyped option is reported as unknown and not as
    // lacking a value.
    if (!real && !whole && !count && !other) return Read::unknown;

    const char* v = nullptr;
    if (!take_value(argc, argv, i, error, v)) return Read::failed;
    if (real) {
        o.*real->field = read_real(v);
        return Read::done;
    }
    if (whole) {
        o.*whole->field = read_signed(v);
        return Read::done;
    }
    if (count) {
        o.*count->field = read_unsigned(v);
        return Read::done;
    }
    const std::string name = w;
    // Sets the error text and yields Read::failed in one expression, so that a branch cannot
    // refuse without giving its reason.
    const auto fail = [&](std::string text) {
        error = std::move(text);
        return Read::failed;
    };
    if (name == "--lod-level") {
        o.lod_level = read_signed(v);
        // Choosing a level or a pixel size implies --lod.
        o.lod = true;
    } else if (name == "--lod-pixels") {
        o.lod_pixels = read_real(v);
        o.lod = true;
    } else if (name == "--tiles") {
        // Each tile is one request; more than 16 per side is a typing slip.
        const long long t = std::strtoll(v, nullptr, 10);
        // Compared before narrowing to 32 bits: 4294967297 is refused here, whereas the cast alone
        // would turn it into 1.
        if (t < 1 || t > 16) return fail(std::string("--tiles takes 1 to 16: ") + v);
        o.tiles = uint32_t(t);
    } else if (name == "--view") {
        if (!read_view_size(v, o.view_width, o.view_height))
            return fail(std::string("--view takes WxH, for example 1280x800: ") + v);
    } else if (name == "--dump-settings") {
        o.dump_settings = v;
    } else if (name == "--ev") {
        o.ev = read_real(v);
        o.ev_given = true;
    } else if (name == "--op") {
        // Stored as 0 for linear up to 3 for filmic. The -1 of a failed match equals the not-given
        // default, but the parse stops on it.
        o.op = index_of(v, {"linear", "reinhard", "aces", "filmic"});
        if (o.op < 0) return fail(std::string("unknown --op (linear, reinhard, aces or filmic): ") + v);
    } else if (name == "--channel") {
        o.channel = index_of(v, {"rgb", "r", "g", "b", "a", "lum"});
        if (o.channel < 0) return fail(std::string("unknown --channel (rgb, r, g, b, a or lum): ") + v);
    } else if (name == "--elev") {
        // Stored in radians: "--elev 30" becomes about 0.5236.
        o.elev = read_real(v) * degree;
        o.elev_given = true;
    } else if (name == "--azim") {
        o.azim = read_real(v) * degree;
        o.azim_given = true;
    } else if (name == "--light-yaw") {
        o.light_yaw = read_real(v);  // degrees: the report prints them as given
        o.light_yaw_given = true;
    } else if (name == "--eye") {
        read_list(v, o.eye, 3);
        o.eye_given = true;
    } else if (name == "--focal") {
        o.focal = read_real(v);
        o.focal_given = true;
    } else if (name == "--env-yaw") {
        o.env_yaw = read_real(v);
        o.env_yaw_given = true;
    } else if (name == "--key-dir") {
        // The three key options share one given flag, so using any of them marks the key light as
        // given, with the remaining parts at their current values: direction 0,0,0, white and
        // intensity 1 unless set.
        read_list(v, o.key_dir, 3);
        o.key_given = true;
    } else if (name == "--key-color") {
        read_list(v, o.key_color, 3);
        o.key_given = true;
    } else if (name == "--key-intensity") {
        o.key_intensity = read_real(v);
        o.key_given = true;
    } else if (name == "--vol-lights") {
        o.vol_lights = read_based(v);
    } else if (name == "--vol-color") {
        read_list(v, o.vol_color, 3);
    } else if (name == "--point-light") {
        read_point_light(v, o.point_light);
        o.point_light_given = true;
    } else if (name == "--rig-preset") {
        // A preset replaces all three lights, so order counts: --rig-light after --rig-preset
        // adjusts the preset, while before it the adjustment is lost. Falloff and master are not
        // touched by a preset.
        if (!apply_rig_preset(v, o.rig_block)) return fail("unknown --rig-preset");
        o.rig = true;
    } else if (name == "--rig-light") {
        // Edits the block in place, which starts out as the three-point lights, and turns the rig
        // on as the other rig options do.
        if (!read_rig_light(v, o.rig_block)) return fail("--rig-light wants i:on,az,el,distance,intensity,size");
        o.rig = true;
    } else if (name == "--rig-color") {
        if (!read_rig_color(v, o.rig_block)) return fail("--rig-color wants i:r,g,b");
        o.rig = true;
    } else if (name == "--rig-falloff") {
        const int32_t f = read_signed(v);
        // Checked while still signed, since a negative number would become a large one in the
        // cast.
        if (f < 0 || f > 3) return fail("--rig-falloff wants 0..3");
        o.rig_block.falloff = uint32_t(f);
        o.rig = true;
    } else if (name == "--rig-master") {
        // "--rig-master 0" switches the master off but still marks the rig as used.
        o.rig_block.master = read_signed(v) != 0;
        o.rig = true;
    } else if (name == "--soft-shadow") {
        o.soft_shadow = read_signed(v);
        if (o.soft_shadow < 0 || o.soft_shadow > 3) return fail(std::string("--soft-shadow takes 0 to 3: ") + v);
    } else if (name == "--raster-effects") {
        // Accepts "0x0F" as well as 15. The range test also refuses -1, so the not-given state
        // cannot be typed.
        o.raster_effects = read_based(v);
        if (o.raster_effects < 0 || o.raster_effects > 15)
            return fail(std::string("--raster-effects takes kRasterEffect bits: ") + v);
    } else if (name == "--motion") {
        // Keeps a pointer into argv instead of a copy, so the argument array has to outlive the
        // record; --lines does the same.
        o.motion = v;
    } else if (name == "--gobo") {
        o.gobo = gobo_number(v);
    } else if (name == "--lines") {
        o.lines = v;
    } else if (name == "--line-ink") {
        read_list(v, o.line_ink, 3);
    } else if (name == "--halftone-angle") {
        o.halftone_angle = read_real(v);
        o.halftone_angle_given = true;
    } else if (name == "--backdrop-source") {
        // A name outside the list leaves the earlier source standing and parsing goes on, unlike
        // --op or --floor-material.
        const int32_t s = index_of(v, {"flat", "gradient", "env", "image"});
        if (s >= 0) o.backdrop_source = s;
    } else if (name == "--floor-material") {
        // The position is the material number stored in the record, from 0 for neutral to 12 for
        // carpet.
        const int32_t m = index_of(v, {"neutral", "marble", "tiles", "woodfloor", "planks", "metal", "rock",
                                       "ground", "concrete", "showroom", "paving", "grass", "carpet"});
        if (m < 0) return fail(std::string("unknown --floor-material: ") + v);
        o.floor_material = uint32_t(m);
        // Every floor detail option switches on both the floor and the ground under it, as --floor
        // itself does.
        o.ground = o.floor = true;
    } else if (name == "--floor-scale") {
        // Out-of-range scales are pulled to the nearest limit without an error: 20 becomes 8, and
        // text without a number reads as 0 and becomes 0.1.
        o.floor_scale = std::clamp(read_real(v), 0.1f, 8.0f);
        o.ground = o.floor = true;
    } else if (name == "--floor-pan-x") {
        o.floor_pan_x = std::clamp(read_real(v), -4.0f, 4.0f);
        o.ground = o.floor = true;
    } else if (name == "--floor-pan-y") {
        o.floor_pan_y = std::clamp(read_real(v), -4.0f, 4.0f);
        o.ground = o.floor = true;
    } else if (name == "--floor-rotation") {
        // Converted to radians first, then limited to one turn, not wrapped: 450 degrees ends at a
        // full turn and -90 at 0.
        o.floor_rotation = std::clamp(read_real(v) * degree, 0.0f, two_pi);
        o.ground = o.floor = true;
    }
    // --policy takes its value and ignores it.
    return Read::done;
}

}  // namespace

// Fills the rig block before any option is read, so --rig alone, or a --rig-light with few values,
// starts from a complete setup.
ViewOptions::ViewOptions() {
    apply_rig_preset("three-point", rig_block);
}

bool apply_rig_preset(const std::string& name, RigBlock& rig) {
    for (const dopus::LightingSetup& p : dopus::lighting_setups()) {
        // The captions are ASCII.
        const std::u16string_view caption(p.caption);
        // The four-iterator form also compares lengths, so a name that is only the beginning of a
        // caption does not match. Going through uint8_t keeps a byte above 127 from being
        // sign-extended in the comparison.
        if (!std::equal(name.begin(), name.end(), caption.begin(), caption.end(),
                        [](char a, char16_t b) { return char16_t(uint8_t(a)) == b; }))
            continue;
        // Overwrites every field of the three lights and nothing else in the block. The angles are
        // copied without conversion, as both sides hold radians.
        for (size_t i = 0; i < 3; ++i) {
            const dopus::RigLightOverride& s = p.lights[i];
            RigLight& l = rig.lights[i];
            l.on = s.on;
            l.azimuth = s.azimuth;
            l.elevation = s.elevation;
            l.distance = s.distance;
            l.intensity = s.intensity;
            l.size = s.size;
            l.color[0] = s.color[0];
            l.color[1] = s.color[1];
            l.color[2] = s.color[2];
        }
        return true;
    }
    return false;
}

int parse_view_options(int argc, char** argv, ViewOptions& o, std::string& error) {
    // Both paths are optional here; one that is absent leaves its field as it was, and the caller
    // sees no error for it.
    if (argc >= 3) o.model_path = argv[2];
    if (argc >= 4) o.output_path = argv[3];
    for (int i = 4; i < argc; ++i) {
        const char* w = argv[i];
        if (std::strcmp(w, "--log") == 0) continue;
        if (apply_switch(w, o)) continue;
        // i is passed by reference so the values are not read again as options: --backdrop-far at
        // 4 leaves i at 7, and the loop goes on at 8.
        const Read r = apply_value(argc, argv, i, o, error);
        // The error text is already set at this point, and options before the refused one stay
        // applied.
        if (r == Read::failed) return 2;
        if (r == Read::unknown) {
            error = std::string("unknown option: ") + w;
            return 2;
        }
    }
    return 0;
}

}  // namespace tarnwick::probe
