#include "base/helper_options.h"

#include <cctype>

#include "base/text_values.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/wire/frames/multisample_record.h"

namespace tarnwick::render {
namespace {

// Whether the variable is set to exactly "off" or exactly "0".
bool switched_off(const char* name) {
    const auto value = sys_getenv(name);
    return value && (*value == "off" || *value == "0");
}

// Whether the variable is set to exactly `wanted`.
bool set_to(const char* name, const char* wanted) {
    const auto value = sys_getenv(name);
    return value && *value == wanted;
}

// The variable's value, or empty when it is unset.
std::string text_or_empty(const char* name) { return sys_getenv(name).value_or(std::string()); }

std::string lowercase(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<Tier> tier_named(const std::string& text) {
    const std::string t = lowercase(text);
    if (t == "baseline") return Tier::Baseline;
    if (t == "standard") return Tier::Standard;
    if (t == "enhanced") return Tier::Enhanced;
    return std::nullopt;
}

std::optional<Feature_Source> feature_source_named(const std::string& text) {
    const std::string s = lowercase(text);
    if (s == "khr") return Feature_Source::Khr;
    if (s == "core") return Feature_Source::Core;
    return std::nullopt;
}

}  // namespace

Poison_Value parse_poison_value(const std::string& value) {
    Poison_Value v;
    if (value.empty() || value == "0") {
        v.on = false;
        return v;
    }
    v.on = true;
    if (value == "1") return v;
    size_t i = 0;
    if (value.size() > 1 && value[0] == '+') i = 1;
    uint64_t number = 0;
    bool any = false;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '_') continue;
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        number = number * 16 + uint64_t(digit);
        any = true;
        if (number > 0xFFFF) number = 0x10000;  // far beyond a byte either way
    }
    if (i == value.size() && any && number < 256) {
        v.byte = uint8_t(number);
        return v;
    }
    v.byte = 0xFF;
    v.valid = false;
    return v;
}

std::vector<std::string> parse_refused_names(const std::string& value) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        const std::string_view name = trim_unicode_space(std::string_view(value).substr(start, end - start));
        if (!name.empty()) names.emplace_back(name);
        start = end + 1;
    }
    return names;
}

uint32_t normal_convention_mode_of(const std::optional<std::string>& value) {
    if (!value) return 0;
    if (*value == "off" || *value == "0") return 1;
    if (*value == "all") return 2;
    return 0;
}

Helper_Options read_helper_options() {
    Helper_Options o;
    o.normal_convention = normal_convention_mode_of(sys_getenv("TARNWICK_NORMAL_CONVENTION"));
    o.floor_reflect = !switched_off("TARNWICK_FLOOR_REFLECT");
    o.floor_occlusion = !switched_off("TARNWICK_FLOOR_OCCLUSION");
    o.mirror_when_seen = !switched_off("TARNWICK_MIRROR_WHEN_SEEN");
    o.floor_horizon = !switched_off("TARNWICK_FLOOR_HORIZON");
    o.sky_occlusion = !switched_off("TARNWICK_SKY_OCCLUSION");
    o.reflect_moving_quarter = !switched_off("TARNWICK_REFLECT_MOVING_QUARTER");
    o.ssr_output_size = !switched_off("TARNWICK_SSR_OUTPUT_SIZE");
    o.taa = !switched_off("TARNWICK_TAA");
    o.env_probes = !switched_off("TARNWICK_ENV_PROBES");
    o.ssr = !switched_off("TARNWICK_SSR");
    o.ssr_filter = !switched_off("TARNWICK_SSR_FILTER");
    o.ssr_bounce = !switched_off("TARNWICK_SSR_BOUNCE");
    o.submit_overlap = !switched_off("TARNWICK_SUBMIT_OVERLAP");
    o.contact_reach = !switched_off("TARNWICK_CONTACT_REACH");
    o.floor_bounce = !switched_off("TARNWICK_FLOOR_BOUNCE");
    o.splat_front_first = !switched_off("TARNWICK_SPLAT_FRONT_FIRST");
    o.splat_triangle = !switched_off("TARNWICK_SPLAT_TRIANGLE");
    o.grid_veil = !switched_off("TARNWICK_GRID_VEIL");
    o.prepass_depth = !switched_off("TARNWICK_PREPASS_DEPTH");
    o.cascade_keep = !switched_off("TARNWICK_CASCADE_KEEP");
    o.cascade_fit = !switched_off("TARNWICK_CASCADE_FIT");
    o.cascade_bands = !switched_off("TARNWICK_CASCADE_BANDS");
    o.thumbnail_shadow = !switched_off("TARNWICK_THUMBNAIL_SHADOW");
    o.thumbnail_passes = !switched_off("TARNWICK_THUMBNAIL_PASSES");

    if (const auto debug = sys_getenv("TARNWICK_DEBUG_VIEW"); debug && !debug->empty())
        if (const auto n = parse_integer(*debug)) o.debug_view = uint32_t(*n);
    if (const auto soft = sys_getenv("TARNWICK_SOFT_SHADOW")) o.soft_shadow = parse_integer(*soft);
    o.all_spot_faces = set_to("TARNWICK_ATLAS_SPOT_FACES", "all");
    o.pipeline_stats = set_to("TARNWICK_PIPELINE_STATS", "1");
    o.pieces = set_to("TARNWICK_PIECES", "1");
    o.piece_cull = set_to("TARNWICK_PIECE_CULL", "1");
    o.piece_levels = set_to("TARNWICK_PIECE_LEVELS", "1");
    o.trace_renders = set_to("TARNWICK_TRACE_RENDERS", "1");
    if (const auto traced = sys_getenv("TARNWICK_AO_TRACED")) o.ao_traced = *traced != "0";
    if (const auto gi = sys_getenv("TARNWICK_GI")) o.traced_gi = *gi != "0";
    if (const auto atrous = sys_getenv("TARNWICK_AO_ATROUS")) o.ao_atrous = std::string(*atrous);
    o.ao_moving_half = !switched_off("TARNWICK_AO_MOVING_HALF");
    o.ao_output_size = !switched_off("TARNWICK_AO_OUTPUT_SIZE");
    if (const auto mib = sys_getenv("TARNWICK_VRAM_BUDGET_MB")) {
        const auto n = parse_integer(*mib);
        if (n && *n > 0 && uint64_t(*n) <= (UINT64_MAX >> 20)) o.vram_budget_bytes = uint64_t(*n) << 20;
    }

    o.env_dir = text_or_empty("TARNWICK_ENV_DIR");
    o.showcase_dir = text_or_empty("TARNWICK_SHOWCASE");
    o.app_data = sys_getenv("APPDATA");
    if (const auto cache = sys_getenv("TARNWICK_ENV_CACHE"); cache && !cache->empty()) {
        if (*cache != "off" && *cache != "0") o.env_cache_dir = *cache;
    } else if (const auto local = sys_getenv("LOCALAPPDATA"); local && !local->empty()) {
        o.env_cache_dir = *local + "/Tarnwick/cache/environments";
    }

    o.poison_text = text_or_empty("TARNWICK_POISON_ALLOCATIONS");
    o.poison = parse_poison_value(o.poison_text);
    o.poison_site = text_or_empty("TARNWICK_POISON_SITE");
    o.poison_log = sys_getenv("TARNWICK_POISON_LOG").has_value();
    o.pipeline_cache_file = text_or_empty("TARNWICK_PIPELINE_CACHE");
    o.multisample_record = wire::multisample_record_path(o.pipeline_cache_file, text_or_empty("LOCALAPPDATA"));
    if (const auto refused = sys_getenv("TARNWICK_REFUSE_PIPELINE"))
        o.refused_pipelines = parse_refused_names(*refused);
    o.shader_dir = sys_getenv("TARNWICK_SHADER_DIR");
    if (const auto tier = sys_getenv("TARNWICK_FORCE_TIER")) o.force_tier = tier_named(*tier);
    if (const auto source = sys_getenv("TARNWICK_FORCE_FEATURE_SOURCE"))
        o.force_feature_source = feature_source_named(*source);
    o.profile_dir = sys_getenv("TARNWICK_PROFILE_DIR");
    o.test_root = sys_getenv("TARNWICK_TEST_ROOT");
    return o;
}

}  // namespace tarnwick::render
