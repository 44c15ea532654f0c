// The helper's environment settings, read once at the program's start into
// one record that is handed down: to the device, which the passes read it
// through, and to the modes and the serve loop. A default-made record is what
// the helper does with none of the variables set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/capability.h"

namespace tarnwick::render {

// The byte of a TARNWICK_POISON_ALLOCATIONS value: off for "" and "0"; on for
// "1" (0xFF) and for a hex byte ("ab", "+7f", "1_0"); any other value is on
// with 0xFF and not valid.
struct Poison_Value {
    bool on = false;
    uint8_t byte = 0xFF;
    bool valid = true;
};
Poison_Value parse_poison_value(const std::string& value);

// The names of a TARNWICK_REFUSE_PIPELINE value: split at ",", each piece
// trimmed of Unicode white space (unicode_space_at) at both ends,
// empty pieces dropped.
std::vector<std::string> parse_refused_names(const std::string& value);

// TARNWICK_NORMAL_CONVENTION: 1 (off) for exactly "off" or "0", 2 (all) for
// exactly "all", else 0 (the default); unset is 0.
uint32_t normal_convention_mode_of(const std::optional<std::string>& value);

struct Helper_Options {
    // The presentation floor's switches: each on unless its variable is
    // exactly "off" or "0".
    bool floor_reflect = true;     // TARNWICK_FLOOR_REFLECT: the floor's mirror image
    bool floor_occlusion = true;   // TARNWICK_FLOOR_OCCLUSION: the model's shadow box on the floor
    bool mirror_when_seen = true;  // TARNWICK_MIRROR_WHEN_SEEN: the mirror drawn only where the floor shows
    bool floor_horizon = true;     // TARNWICK_FLOOR_HORIZON: the floor's fade widened toward the horizon
    bool sky_occlusion = true;     // TARNWICK_SKY_OCCLUSION: the floor's sky visibility field
    // TARNWICK_REFLECT_MOVING_QUARTER: reflections at a quarter of the size
    // (not half) while the view moves.
    bool reflect_moving_quarter = true;
    bool taa = true;             // TARNWICK_TAA: temporal reuse of samples
    // Screen-space reflections, with the same rule: TARNWICK_SSR: the whole
    // technique; TARNWICK_SSR_FILTER: the trace and filter (off: the capture
    // is still made, nothing is reflected); TARNWICK_SSR_BOUNCE: the trace's
    // bounce switch.
    bool env_probes = true;  // TARNWICK_ENV_PROBES: off or 0 keeps the probes out of the shading
    bool ssr = true;
    bool ssr_filter = true;
    bool ssr_bounce = true;
    // TARNWICK_SSR_OUTPUT_SIZE, with the same rule: a supersampled frame
    // traces and filters its reflections at the output size (a quarter of
    // the pixels), not at the drawn size.
    bool ssr_output_size = true;
    // TARNWICK_SUBMIT_OVERLAP: intermediate samples and staged uploads go
    // without waiting for the previous submission.
    bool submit_overlap = true;
    bool contact_reach = true;   // TARNWICK_CONTACT_REACH: off gives contact shadows a fixed -0.4 reach
    bool floor_bounce = true;    // TARNWICK_FLOOR_BOUNCE: the floor's bounce light
    // Gaussian splats, with the same rule: TARNWICK_SPLAT_FRONT_FIRST: the
    // front-first layered drawing (off: one back-to-front draw);
    // TARNWICK_SPLAT_TRIANGLE: one triangle a splat (off: a quad).
    bool splat_front_first = true;
    bool splat_triangle = true;
    // TARNWICK_GRID_VEIL, with the same rule: the grid fades where splats
    // or a volume cover the ground (off: the veil is cleared before it).
    bool grid_veil = true;
    // TARNWICK_PREPASS_DEPTH, with the same rule: the main pass starts from
    // a copy of the depth-normal prepass's depth (off: it clears its depth).
    bool prepass_depth = true;
    // The key light's shadow cascades, with the same rule:
    // TARNWICK_CASCADE_KEEP: cascades kept from frame to frame while the view
    // moves; TARNWICK_CASCADE_FIT: while the view moves, their depth range
    // fitted to the depths the previous frame read back (a still frame fits
    // them without it).
    bool cascade_keep = true;
    bool cascade_fit = true;
    // TARNWICK_CASCADE_BANDS switched off: every cascade layer takes every
    // caster inside it, not only those whose shadow reaches its band.
    bool cascade_bands = true;
    // TARNWICK_THUMBNAIL_SHADOW switched off: a quick render's whole-scene
    // cascade is drawn over the whole layer, not at the texels its picture
    // needs.
    bool thumbnail_shadow = true;
    // TARNWICK_THUMBNAIL_PASSES switched off: a quick render of more
    // triangles than it has pixels draws its floor occluder, shadow casters,
    // mirror and probe coverage from the whole mesh, not from the coarse
    // stream sized to its pixels.
    bool thumbnail_passes = true;

    // TARNWICK_DEBUG_VIEW: a display mode that replaces the request's
    // (nullopt: unset, empty or not a number; a number is taken modulo 2^32).
    std::optional<uint32_t> debug_view;
    // TARNWICK_SOFT_SHADOW as an integer (nullopt: unset or not a number):
    // above 0 turns soft shadows on, any other integer off; nullopt leaves it
    // to the request.
    std::optional<int64_t> soft_shadow;
    // TARNWICK_ATLAS_SPOT_FACES exactly "all": spot lights get all six atlas
    // faces, not only those their cone reaches.
    bool all_spot_faces = false;
    // TARNWICK_PIPELINE_STATS exactly "1": pipeline statistics queries where
    // the device has them.
    bool pipeline_stats = false;
    // TARNWICK_PIECES exactly "1": large meshes are split into level-of-detail
    // pieces and drawn by the camera's piece selection.
    bool pieces = false;
    // TARNWICK_PIECE_CULL is exactly "1" (with pieces on): the pieces are
    // culled and their levels chosen on the GPU, and the batches drawn with
    // a count from a buffer.
    bool piece_cull = false;
    // TARNWICK_PIECE_LEVELS exactly "1": the GPU culling also chooses the
    // camera's coarser levels (the CPU selection always does).
    bool piece_levels = false;
    // The traced effects' switches, nullopt when unset: false for exactly
    // "0", true for any other value. TARNWICK_AO_TRACED: ambient occlusion
    // traced on devices that trace rays (unset: as the request says);
    // TARNWICK_GI: the traced global illumination (unset: as the request
    // says).
    std::optional<bool> ao_traced;
    std::optional<bool> traced_gi;
    // TARNWICK_AO_ATROUS as set (nullopt: unset): the occlusion's blur
    // passes, read by ao_atrous_passes.
    std::optional<std::string> ao_atrous;
    // TARNWICK_AO_MOVING_HALF not "off" or "0": the occlusion works at
    // half size while the view moves.
    bool ao_moving_half = true;
    // TARNWICK_AO_OUTPUT_SIZE not "off" or "0": a frame drawn at twice its
    // output size (a supersampled still) works out its occlusion at the
    // output size, as its reflections are.
    bool ao_output_size = true;
    // TARNWICK_TRACE_RENDERS exactly "1": one helper log line per render.
    bool trace_renders = false;
    // TARNWICK_VRAM_BUDGET_MB in bytes: a whole number of MiB above 0 that
    // fits in 64 bits as bytes, else 0 (no override). --vram-budget wins.
    uint64_t vram_budget_bytes = 0;

    // The picture folders. TARNWICK_ENV_DIR (empty when unset) is the
    // environment gallery's folder; without it TARNWICK_SHOWCASE (empty when
    // unset) names a showcase whose PolyHaven_HDRI folder is used.
    std::string env_dir;
    std::string showcase_dir;
    // APPDATA as set (nullopt: unset): the user's gobos, environments,
    // backdrops and prepared floors are under its "Tarnwick" folder.
    std::optional<std::string> app_data;
    // The folder of prefiltered environments (env/env_cache.h), empty for
    // none: TARNWICK_ENV_CACHE when set to a folder, none when it is exactly
    // "off" or "0", else "Tarnwick/cache/environments" under LOCALAPPDATA
    // when that is set and not empty.
    std::string env_cache_dir;

    // TARNWICK_POISON_ALLOCATIONS: every fresh allocation filled with a byte
    // (the value as given kept for the log); TARNWICK_POISON_SITE (empty when
    // unset): only allocations of that site; TARNWICK_POISON_LOG set (any
    // value): a log line per poisoned allocation.
    Poison_Value poison;
    std::string poison_text;
    std::string poison_site;
    bool poison_log = false;
    // TARNWICK_PIPELINE_CACHE: the pipeline cache file (empty: unset or
    // empty, no cache file).
    std::string pipeline_cache_file;
    // The stored record of devices that cannot multisample
    // (wire/frames/multisample_record.h): beside the pipeline cache file,
    // else under LOCALAPPDATA; empty with neither.
    std::filesystem::path multisample_record;
    // TARNWICK_REFUSE_PIPELINE: shader names whose pipelines are made to look
    // refused by the driver.
    std::vector<std::string> refused_pipelines;
    // TARNWICK_SHADER_DIR as set, also empty (nullopt: the shaders folder
    // beside the program).
    std::optional<std::string> shader_dir;
    // TARNWICK_FORCE_TIER ("baseline", "standard", "enhanced") and
    // TARNWICK_FORCE_FEATURE_SOURCE ("core", "khr"), in any case; another
    // value forces nothing.
    std::optional<Tier> force_tier;
    std::optional<Feature_Source> force_feature_source;
    // The simulated devices' profiles folder: TARNWICK_PROFILE_DIR as set,
    // else render/gpu/profiles under TARNWICK_TEST_ROOT as set (nullopt: under
    // the program's folder).
    std::optional<std::string> profile_dir;
    std::optional<std::string> test_root;

    // TARNWICK_NORMAL_CONVENTION: the normal-map convention measurement
    // (see normal_convention_mode_of).
    uint32_t normal_convention = 0;

    // Not read from the environment: the material sampler's largest level of
    // detail (0 samples material maps at mip 0 only, the reference the tests
    // compare the mip chain's renders with).
    float material_max_lod = 1000.0f;
};

// Reads the variables above from the environment.
Helper_Options read_helper_options();

}  // namespace tarnwick::render
