#include "tarnwick/wire/settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tarnwick::wire {
namespace {

// Finite: the exponent bits are not all ones; -0.0 passes.
bool finite_bits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

bool finite_non_negative(float v) { return finite_bits(v) && !(v < 0.0f); }

constexpr std::array<const char*, DISPLAY_MODE_COUNT> kDisplayNames = {
    "shaded",     "wireframe",  "normals",          "uv",
    "albedo",     "depth",      "geometric normals", "tangents",
    "normal map", "irradiance", "specular",         "geometric irradiance",
    "roughness",  "metalness",  "backfaces",        "wireframe flat",
    "wireframe hidden", "wireframe see through", "overhang", "view normals",
    "occlusion",  "material id", "thin walls",      "weights"};

}  // namespace

const char* display_mode_control_name(uint32_t mode) {
    return mode < kDisplayNames.size() ? kDisplayNames[mode] : nullptr;
}

const char* shading_choice_name(uint32_t mode) {
    for (const ShadingChoice& c : SHADING_CHOICES)
        if (uint32_t(c.mode) == mode) return c.name;
    return nullptr;
}

uint32_t pack_fraction16(float value, float lo, float hi) {
    float t = (value - lo) / (hi - lo);
    if (!(t > 0.0f)) t = 0.0f;  // NaN packs as the low end
    if (t > 1.0f) t = 1.0f;
    return static_cast<uint32_t>(t * 65535.0f + 0.5f);
}

float unpack_fraction16(uint32_t stored, float lo, float hi) {
    return lo + static_cast<float>(stored & 0xFFFFu) / 65535.0f * (hi - lo);
}

uint32_t pack_volumetric_medium(float density, float height) {
    return pack_fraction16(density, 0.005f, 2.0f) | (pack_fraction16(height, 0.1f, 8.0f) << 16);
}

uint32_t pack_volumetric_scatter(float anisotropy, float intensity) {
    return pack_fraction16(anisotropy, -0.9f, 0.9f) | (pack_fraction16(intensity, 0.0f, 8.0f) << 16);
}

uint32_t pack_volumetric_color(float r, float g, float b) {
    auto channel = [](float c) {
        if (!(c > 0.0f)) c = 0.0f;
        if (c > 1.0f) c = 1.0f;
        return static_cast<uint32_t>(c * 255.0f + 0.5f);
    };
    return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

CheckResult check_settings(const RenderSettings& s, const char** field, const char** expected) {
    struct Rule {
        bool ok;
        CheckResult fail;
        const char* field;
        const char* expected;
    };
    const Rule rules[] = {
        {s.tonemap_op < 4, CheckResult::Bad_Enum, "settings.tonemap_op", "a known tonemap operator"},
        {s.channel_view < 6, CheckResult::Bad_Enum, "settings.channel_view", "a known channel view"},
        {s.display_mode < DISPLAY_MODE_COUNT, CheckResult::Bad_Enum, "settings.display_mode",
         "a known display mode"},
        {s.backdrop_source < 4, CheckResult::Bad_Enum, "settings.backdrop_source",
         "a known backdrop source"},
        {(s.flags & ~FLAGS_ALL_KNOWN) == 0, CheckResult::Bad_Enum, "settings.flags has unknown bits",
         "only bits in FLAGS_ALL_KNOWN"},
        {(s.raster_effects & ~RASTER_EFFECT_MASK) == 0, CheckResult::Bad_Enum,
         "settings.raster_effects has unknown bits", "only bits in RASTER_EFFECT_MASK"},
        {(s.ground_flags & ~GROUND_FLAGS_MASK) == 0, CheckResult::Bad_Enum,
         "settings.ground_flags has unknown bits", "only bits in GROUND_FLAGS_MASK"},
        {s.shadowed_lights_max <= MAX_SHADOWED_LIGHTS, CheckResult::Bad_Enum,
         "settings.shadowed_lights_max", "at most MAX_SHADOWED_LIGHTS"},
        {(s.shadow_flags & ~SHADOW_FLAGS_ALL_KNOWN) == 0, CheckResult::Bad_Enum,
         "settings.shadow_flags has unknown bits", "only bits in SHADOW_FLAGS_ALL_KNOWN"},
        {(s.volume_flags & ~VOLUME_CARD_FLAGS_KNOWN) == 0, CheckResult::Bad_Enum,
         "settings.volume_flags has unknown bits", "only bits in VOLUME_CARD_FLAGS_KNOWN"},
        {finite_non_negative(s.projector_reach), CheckResult::Bad_Enum, "settings.projector_reach",
         "a finite distance, 0 or more"},
        {finite_non_negative(s.print_cut), CheckResult::Bad_Enum, "settings.print_cut",
         "a finite height, 0 or more"},
        {finite_non_negative(s.thin_wall_min), CheckResult::Bad_Enum, "settings.thin_wall_min",
         "a finite thickness, 0 or more"},
        {s.reserved_count == RENDER_SETTINGS_RESERVED_WORDS, CheckResult::Bad_Layout,
         "settings.reserved_count",
         "RENDER_SETTINGS_RESERVED_WORDS - the client and helper disagree about the layout"},
    };
    for (const Rule& rule : rules) {
        if (!rule.ok) {
            if (field) *field = rule.field;
            if (expected) *expected = rule.expected;
            return rule.fail;
        }
    }
    if (field) *field = "";
    if (expected) *expected = "";
    return CheckResult::None;
}

}  // namespace tarnwick::wire
