/*
 * Describes the look settings as one table, with a row per field giving its name, how to reach it
 * in the record, its form, its limits and its place in viewer.ini. Small builder functions make
 * the rows, and the table is built once and then never changed. look_fields gives the rows in
 * table order, look_field finds one by name, and look_ini_fields gives pointers to them in file
 * order. The name index and the file lists are made on first use from the same table, so a new
 * field is added in make_fields alone.
 */
#include "tarnwick/look/look_fields.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <vector>

namespace tarnwick::dopus {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Where a field stands in viewer.ini.
struct Ini {
    std::string_view key;
    // None keeps a field out of the lists for viewer.ini; the volume fields are left this way.
    IniRun run = IniRun::None;
    // Counts from 1 within its run. A field that belongs to a run needs a rank of at least 1,
    // because look_ini_fields subtracts 1 to find its slot.
    uint8_t rank = 0;
    bool choices_only = false;
};
Ini first(std::string_view key, uint8_t rank) { return {key, IniRun::First, rank}; }
Ini backdrop(std::string_view key, uint8_t rank) { return {key, IniRun::Backdrop, rank}; }
// Works on its own copy, so it can wrap first or backdrop inside a table row.
Ini choices_only(Ini ini) {
    ini.choices_only = true;
    return ini;
}

// The common base of the row builders. It fills in the name, accessor, form, hold and file place;
// limits, choice count and the floor mark keep their defaults until a builder sets them.
LookField row(std::string_view name, void* (*at)(LookSettings&), LookForm form, LookHold hold, const Ini& ini) {
    LookField f{name, at, form, hold};
    f.ini_key = ini.key;
    f.ini_run = ini.run;
    f.ini_rank = ini.rank;
    f.ini_choice_only = ini.choices_only;
    return f;
}
LookField with_range(LookField f, float lo, float hi) {
    f.lo = lo;
    f.hi = hi;
    return f;
}

using At = void* (*)(LookSettings&);
LookField flag(std::string_view n, At at, Ini ini = {}) { return row(n, at, LookForm::Flag, LookHold::Keep, ini); }
LookField range(std::string_view n, At at, float lo, float hi, Ini ini = {}) {
    return with_range(row(n, at, LookForm::Real, LookHold::Range, ini), lo, hi);
}
LookField colour(std::string_view n, At at, float lo, float hi, Ini ini = {}) {
    return with_range(row(n, at, LookForm::Colour, LookHold::Range, ini), lo, hi);
}
// Differs from range only in the hold. The limits are still recorded, and ranged in the look
// translation clamps to them whatever the hold is, so volume.density reaches the renderer held to
// 0..16.
LookField finite(std::string_view n, At at, float lo, float hi, Ini ini = {}) {
    return with_range(row(n, at, LookForm::Real, LookHold::Finite, ini), lo, hi);
}
LookField finite_colour(std::string_view n, At at, float lo, float hi, Ini ini = {}) {
    return with_range(row(n, at, LookForm::Colour, LookHold::Finite, ini), lo, hi);
}
// Records how many choices there are and which one to fall back to. backdrop.source has a count of
// 4, which matches apply_look accepting 0 to 3 and using 0 for the rest.
LookField choice(std::string_view n, At at, int32_t count, int32_t fallback, Ini ini = {}) {
    LookField f = row(n, at, LookForm::Whole, LookHold::Choice, ini);
    f.count = count;
    f.fallback = fallback;
    return f;
}
// Carries no limits in the row. For the two fields built this way, apply_look keeps the three low
// bits.
LookField low_bits(std::string_view n, At at, Ini ini = {}) {
    return row(n, at, LookForm::Whole, LookHold::LowBits, ini);
}
LookField whole(std::string_view n, At at, Ini ini = {}) { return row(n, at, LookForm::Whole, LookHold::Keep, ini); }
// Marks a finished row, whatever its form, as one that the scene state writes with its floor keys.
LookField among_floor(LookField f) {
    f.scene_with_floor = true;
    return f;
}

// The field's name is its path in the record.
#define TW_FIELD(member) #member, [](LookSettings& l) -> void* { return &l.member; }

// In the order the scene state writes them, the floor's two among its floor
// keys; the number after a viewer.ini key is its place in its run of the
// file. Both orders are the files' as they have always been written.
std::vector<LookField> make_fields() {
    // Position and rank are separate orders: env.lighting stands before env.intensity here but has
    // rank 14 against 13. Ranks must be unique and without gaps in each run, at present 1 to 70
    // for the first and 1 to 7 for the backdrop. A repeated rank would silently replace the
    // earlier field in the file list, and a gap would leave a null pointer there. Moving a row
    // changes the scene order, and changing a rank changes the file order.
    return {
        range(TW_FIELD(bloom.strength), 0, 1, first("bloom", 1)),
        range(TW_FIELD(bloom.threshold), 0, 4, first("bloom_threshold", 2)),
        range(TW_FIELD(bloom.size), 0.25f, 4, first("bloom_size", 3)),
        flag(TW_FIELD(bloom.sky), first("bloom_sky", 4)),
        range(TW_FIELD(ao.strength), 0, 2, first("ao", 5)),
        range(TW_FIELD(ao.radius), 0.02f, 1, first("ao_radius", 6)),
        flag(TW_FIELD(gi.on), first("global_illumination", 7)),
        flag(TW_FIELD(traced.ao_opt_in), first("traced_ao_opt_in", 8)),
        flag(TW_FIELD(traced.key_shadow), first("traced_key_shadow", 9)),
        flag(TW_FIELD(traced.specular), first("traced_specular_occlusion", 10)),
        flag(TW_FIELD(traced.transmission), first("traced_transmission", 11)),
        flag(TW_FIELD(traced.stills), first("trace_stills", 12)),
        flag(TW_FIELD(env.lighting), first("env_lighting", 14)),
        range(TW_FIELD(env.intensity), 0.05f, 2, first("env_intensity", 13)),
        flag(TW_FIELD(dof.on), first("depth_of_field", 15)),
        range(TW_FIELD(dof.focus), -1.5f, 1.5f, first("dof_focus", 16)),
        range(TW_FIELD(dof.range), 0.05f, 2, first("dof_range", 17)),
        range(TW_FIELD(dof.strength), 0.005f, 0.03f, first("dof_strength", 18)),
        choice(TW_FIELD(dof.blades), 8, 0, first("dof_blades", 19)),
        range(TW_FIELD(dof.rotation), 0, 2.0943952f, first("dof_rotation", 20)),
        flag(TW_FIELD(line.silhouette), first("lines_silhouette", 21)),
        flag(TW_FIELD(line.crease), first("lines_crease", 22)),
        flag(TW_FIELD(line.border), first("lines_background", 23)),
        range(TW_FIELD(line.thickness), 1, 12, first("lines_thickness", 24)),
        colour(TW_FIELD(line.ink), 0, 1, first("lines_ink", 25)),
        range(TW_FIELD(line.opacity), 0.05f, 1, first("lines_opacity", 26)),
        range(TW_FIELD(line.angle), 5, 90, first("lines_crease_angle", 27)),
        choice(TW_FIELD(line.style), 3, 0, first("lines_style", 28)),
        flag(TW_FIELD(cartoon.on), first("cartoon_on", 29)),
        range(TW_FIELD(cartoon.bands), 0, 8, first("cartoon_bands", 30)),
        range(TW_FIELD(cartoon.softness), 0, 1, first("cartoon_band_softness", 31)),
        range(TW_FIELD(cartoon.rim), 0, 4, first("cartoon_rim", 32)),
        range(TW_FIELD(cartoon.rim_width), 0.05f, 1, first("cartoon_rim_width", 33)),
        range(TW_FIELD(cartoon.halftone), 0, 1, first("cartoon_halftone", 34)),
        range(TW_FIELD(cartoon.halftone_scale), 3, 40, first("cartoon_halftone_size", 35)),
        range(TW_FIELD(cartoon.halftone_angle), 0, 90, first("cartoon_halftone_angle", 36)),
        choice(TW_FIELD(cartoon.halftone_shape), 3, 0, first("cartoon_halftone_shape", 37)),
        colour(TW_FIELD(cartoon.rim_color), 0, 1, first("cartoon_rim_color", 45)),
        range(TW_FIELD(cartoon.flatten), 0, 1, first("cartoon_flatten", 46)),
        range(TW_FIELD(cartoon.posterize), 0, 16, first("cartoon_posterise", 38)),
        flag(TW_FIELD(pixel.on), first("pixel_on", 39)),
        range(TW_FIELD(pixel.height), 16, 256, first("pixel_height", 40)),
        choice(TW_FIELD(pixel.palette), 3, 0, choices_only(first("pixel_palette", 41))),
        range(TW_FIELD(pixel.colours), 2, 64, first("pixel_colours", 42)),
        flag(TW_FIELD(pixel.dither), first("pixel_dither", 43)),
        flag(TW_FIELD(pixel.outline), first("pixel_outline", 44)),
        flag(TW_FIELD(accum.on), first("accum_on", 47)),
        low_bits(TW_FIELD(accum.flags), first("accum_effects", 48)),
        range(TW_FIELD(accum.aperture), 0, 0.25f, first("accum_aperture", 49)),
        range(TW_FIELD(accum.focus), 0.05f, 4, first("accum_focus", 50)),
        range(TW_FIELD(accum.blades), 0, 11, first("accum_blades", 51)),
        range(TW_FIELD(accum.blade_rotation), 0, kTwoPi, first("accum_blade_rotation", 52)),
        range(TW_FIELD(accum.shutter), 0, 360, first("accum_shutter", 53)),
        flag(TW_FIELD(volumetric.on), first("volumetric_on", 54)),
        low_bits(TW_FIELD(volumetric.lights), first("volumetric_lights", 55)),
        choice(TW_FIELD(volumetric.quality), 4, 1, first("volumetric_quality", 56)),
        flag(TW_FIELD(volumetric.bloom), first("volumetric_bloom", 57)),
        range(TW_FIELD(volumetric.density), 0.005f, 2, first("volumetric_density", 58)),
        range(TW_FIELD(volumetric.height), 0.1f, 8, first("volumetric_height", 59)),
        range(TW_FIELD(volumetric.anisotropy), -0.9f, 0.9f, first("volumetric_anisotropy", 61)),
        range(TW_FIELD(volumetric.intensity), 0, 8, first("volumetric_intensity", 60)),
        colour(TW_FIELD(volumetric.color), 0, 1, first("volumetric_tint", 62)),
        finite(TW_FIELD(volume.density), 0, 16),
        flag(TW_FIELD(volume.own_colour)),
        finite_colour(TW_FIELD(volume.colour), 0, 1),
        finite(TW_FIELD(volume.droplet_um), 5, 50),
        finite(TW_FIELD(volume.sky), 0, 16),
        finite(TW_FIELD(volume.glow), 0, 16),
        flag(TW_FIELD(volume.inner_glow)),
        choice(TW_FIELD(backdrop.source), 4, 0, backdrop("backdrop_source", 1)),
        whole(TW_FIELD(backdrop.image), backdrop("backdrop_image", 7)),
        range(TW_FIELD(backdrop.blend), 0.05f, 1, backdrop("backdrop_blend", 2)),
        range(TW_FIELD(backdrop.ev), -5, 5, backdrop("backdrop_exposure", 3)),
        range(TW_FIELD(backdrop.blur), 0, 1, backdrop("backdrop_blur", 4)),
        range(TW_FIELD(backdrop.fall), 0, 0.9f, backdrop("backdrop_falloff", 5)),
        colour(TW_FIELD(backdrop.color), 0, 4095, backdrop("backdrop", 6)),
        range(TW_FIELD(wire.width), 1, 12, first("wireframe_width", 65)),
        finite(TW_FIELD(overhang.angle), -kInf, kInf, first("overhang_angle", 66)),
        choice(TW_FIELD(aa.rung), 4, 1, choices_only(first("antialiasing", 67))),
        whole(TW_FIELD(texture.max), first("texture_max_px", 68)),
        whole(TW_FIELD(texture.min), first("texture_min_px", 69)),
        whole(TW_FIELD(texture.budget), first("texture_budget_mib", 70)),
        among_floor(flag(TW_FIELD(floor.grid), first("floor_grid", 63))),
        among_floor(flag(TW_FIELD(floor.keep_under), first("floor_keep_under", 64))),
    };
}

#undef TW_FIELD

// The one copy of the table. look_field returns references into it and look_ini_fields keeps
// pointers into it, so it must not grow or be reordered after it is built.
const std::vector<LookField>& fields() {
    static const std::vector<LookField> table = make_fields();
    return table;
}

}  // namespace

std::span<const LookField> look_fields() { return fields(); }

// Looks the name up in a hash index from name to row position, built on the first call. Names come
// from the member paths, such as "bloom.strength", so renaming a member in the record also changes
// the string that callers must pass.
const LookField& look_field(std::string_view name) {
    static const std::unordered_map<std::string_view, size_t> index = [] {
        std::unordered_map<std::string_view, size_t> map;
        // The keys are views of string literals, which outlive the map. emplace keeps the first
        // row if a name occurs twice.
        for (size_t i = 0; i < fields().size(); ++i) map.emplace(fields()[i].name, i);
        return map;
    }();
    const auto it = index.find(name);
    if (it == index.end()) {
        // A view need not end in a zero byte, so its length is passed along with the pointer. An
        // unknown name is treated as a programming error and ends the program, which spares
        // callers a check for a missing field.
        std::fprintf(stderr, "look fields: no field named %.*s\n", int(name.size()), name.data());
        std::abort();
    }
    return fields()[it->second];
}

// Sorts the fields into one list per run, on the first call, by writing each straight into the
// slot its rank names. The returned span refers to static storage and stays valid.
std::span<const LookField* const> look_ini_fields(IniRun run) {
    // Indexed by the numeric value of IniRun, so a new run with a value of 3 or more needs a
    // larger array.
    static const std::array<std::vector<const LookField*>, 3> runs = [] {
        std::array<std::vector<const LookField*>, 3> out;
        for (const LookField& f : fields())
            if (f.ini_run != IniRun::None) {
                auto& list = out[size_t(f.ini_run)];
                // Rows can arrive out of rank order, so the list grows to the rank seen and new
                // slots start as null. Rank 14 arrives when the list has 12 entries: it grows to
                // 14 and slot 13 is filled, then rank 13 fills slot 12.
                if (list.size() < f.ini_rank) list.resize(f.ini_rank, nullptr);
                list[f.ini_rank - 1u] = &f;
            }
        return out;
    }();
    return runs[size_t(run)];
}

}  // namespace tarnwick::dopus
