/*
 * Decides, without recording any GPU work, which occlusion passes a frame runs and in what order.
 * The key light's traced effects are settled first and enter the route as facts, beside the blur
 * count parsed from text. The route then becomes an ordered list of steps, each naming a program,
 * the descriptor set it reads through and the image it writes. Order matters because later steps
 * read, or load and keep, what earlier ones left in the same few images.
 */
#include "passes/ao/ao_route.h"

#include <charconv>
#include <cmath>

#include "frame_data/frame_switches.h"
#include "passes/ao/ao.h"

namespace tarnwick::render {

namespace {

constexpr uint32_t raster_key_shadow = 1u << 1;
constexpr uint32_t raster_specular_occlusion = 1u << 2;
constexpr uint32_t raster_occlusion = 1u << 0;

// 4 / R for the upsamples, 0 when R is not a positive finite number.
float inverse_reach(float radius) {
    // NaN and negative radii fail the comparison and give 0; a tiny radius such as 1e-39 overflows
    // the division to infinity, which the next line also turns into 0.
    const float v = radius > 0.0f ? 4.0f / radius : 0.0f;
    return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

bool occlusion_on_world_geometry(const Request_View& request) {
    const wire::RenderSettings& s = request.header.settings;
    return !splats_only(request) && s.ao_intensity > 0.0f && s.ao_samples != 0 && ao_world_radius(request) > 0.0f;
}

Traced_Key_Effects traced_key_effects(const Request_View& request, bool key_shadowed, bool traced_ready) {
    Traced_Key_Effects out;
    if (!key_shadowed || !traced_ready) return out;
    const uint32_t raster = request.header.settings.raster_effects;
    // A set bit opts out of tracing: with raster_effects 2 the key shadow is not traced, and
    // specular occlusion is then traced only if world occlusion is on.
    out.key_shadow = (raster & raster_key_shadow) == 0;
    if (raster & raster_specular_occlusion)
        out.specular_occlusion = false;
    else
        out.specular_occlusion = occlusion_on_world_geometry(request) || out.key_shadow;
    return out;
}

uint32_t ao_atrous_passes(std::optional<std::string_view> value) {
    if (!value) return 3;
    long long n = 0;
    const char* first = value->data();
    const char* last = first + value->size();
    const auto [end, ec] = std::from_chars(first, last, n);
    // Empty text, trailing characters ("2x") and values too large for long long fall back to 3,
    // while a parsed "0" or "-5" gives 1.
    if (ec != std::errc{} || end != last) return 3;
    if (n < 2) return 1;
    return n > 3 ? 3 : uint32_t(n);
}

// Must agree with the blur table in ao_route: only a count of two ends on the step that writes
// Raw.
Ao_Image ao_blur_result(uint32_t atrous_passes) { return atrous_passes == 2 ? Ao_Image::Raw : Ao_Image::Blurred; }

Ao_Route ao_route(const Ao_Chain_Facts& f) {
    Ao_Route r;
    // A traced key shadow alone is enough to run the chain, even with occlusion inactive.
    if (!f.raw_image || !f.prepass_valid || !(f.occlusion_active || f.traced.key_shadow)) return r;
    r.runs = true;
    if (f.traced_ready) {
        const bool asked = f.ao_traced ? *f.ao_traced : (f.raster_effects & raster_occlusion) == 0;
        // Traced global illumination forces traced occlusion, even over an explicit ao_traced of
        // false.
        r.traced_occlusion = asked || f.traced_gi;
    }
    r.traced_pass = f.traced_ready && (r.traced_occlusion || f.traced.key_shadow || f.traced.specular_occlusion);
    r.indirect = r.traced_occlusion && f.has_indirect_a && f.traced_gi;
    r.screen_space = f.radius > 0.0f && !r.traced_occlusion;

    const float radius = f.radius > 0.0f && std::isfinite(f.radius) ? f.radius : 0.0f;
    auto step = [&](Ao_Program program, uint32_t region, uint32_t set, Ao_Image target) {
        Ao_Step s;
        s.program = program;
        s.region = region;
        s.set = set;
        s.target = target;
        s.radius = radius;
        s.intensity = f.intensity;
        return s;
    };
    if (r.screen_space) r.steps.push_back(step(Ao_Program::Estimate, ao_region_estimate, 0, Ao_Image::Raw));
    if (r.traced_pass) {
        Ao_Step s = step(r.screen_space ? Ao_Program::Traced_Combining
                         : r.indirect   ? Ao_Program::Traced_Indirect
                                        : Ao_Program::Traced,
                         ao_region_traced, 0, Ao_Image::Raw);
        // The combining program leaves red alone, so the estimate already in Raw has to be loaded
        // rather than discarded.
        s.keep = r.screen_space;
        if (r.indirect) s.second = Ao_Image::Indirect_A;
        r.steps.push_back(s);
    }
    // The a-trous passes, 1, 2 and 4 pixels apart; the last of three ends
    // in the blurred image the shading reads.
    struct Blur {
        float step;
        uint32_t set;
        Ao_Image target;
    };
    // Set 1 reads Raw and set 2 reads Blurred, so no pass samples its own target.
    const Blur blurs[3] = {{1.0f, 1, Ao_Image::Blurred}, {2.0f, 2, Ao_Image::Raw}, {4.0f, 1, Ao_Image::Blurred}};
    const uint32_t passes = f.atrous_passes < 1 ? 1 : f.atrous_passes > 3 ? 3 : f.atrous_passes;
    for (uint32_t i = 0; i < passes; ++i) {
        Ao_Step s = step(Ao_Program::Blur, ao_region_denoise, blurs[i].set, blurs[i].target);
        s.radius = blurs[i].step;
        r.steps.push_back(s);
    }
    if (r.indirect) {
        Ao_Step a = step(Ao_Program::Indirect_Blur, ao_region_indirect, 3, Ao_Image::Indirect_B);
        a.radius = 1.0f;
        Ao_Step b = step(Ao_Program::Indirect_Blur, ao_region_indirect, 4, Ao_Image::Indirect_C);
        b.radius = 1.0f;
        b.size = Ao_Size::Indirect;
        Ao_Step c = step(Ao_Program::Indirect_Blur, ao_region_indirect, 5, Ao_Image::Indirect_B);
        c.radius = 2.0f;
        c.size = Ao_Size::Indirect;
        // Without reduction this overwrites Indirect_A, which the first blur has already consumed.
        Ao_Step up = step(Ao_Program::Upsample, ao_region_indirect, 4,
                          f.reduced ? Ao_Image::Indirect_D : Ao_Image::Indirect_A);
        up.radius = 2.0f;
        up.size = Ao_Size::Indirect;
        up.intensity = inverse_reach(radius);
        for (const Ao_Step& s : {a, b, c, up}) r.steps.push_back(s);
    }
    if (f.reduced) {
        // Inside the chain's region, with no region of its own.
        Ao_Step up = step(Ao_Program::Upsample, 0, ao_blur_result(passes) == Ao_Image::Raw ? 1 : 2,
                          Ao_Image::Upsampled);
        up.intensity = inverse_reach(radius);
        r.steps.push_back(up);
    }
    return r;
}

}  // namespace tarnwick::render
