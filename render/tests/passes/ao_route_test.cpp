// The occlusion chain's route: which passes run, with which program, set,
// targets and constants, for each combination of the traced resources, the
// switches and the slot. No device here traces rays, so the traced routes
// are only checked as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "passes/ao/ao.h"
#include "passes/ao/ao_route.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;

// Labels for describe. They differ from one another, so a step that picks the wrong program shows
// up as a text difference in the failure message.
const char* program_name(Ao_Program p) {
    switch (p) {
    case Ao_Program::Estimate: return "estimate";
    case Ao_Program::Traced: return "traced";
    case Ao_Program::Traced_Combining: return "traced-over";
    case Ao_Program::Traced_Indirect: return "traced+light";
    case Ao_Program::Blur: return "blur";
    case Ao_Program::Indirect_Blur: return "light-blur";
    case Ao_Program::Upsample: return "upsample";
    }
    // Reached only by a value with no case above. No expected route contains a question mark, so
    // such a step fails its comparison.
    return "?";
}

const char* image_name(Ao_Image i) {
    switch (i) {
    case Ao_Image::None: return "";
    case Ao_Image::Raw: return "raw";
    case Ao_Image::Blurred: return "blurred";
    case Ao_Image::Indirect_A: return "A";
    case Ao_Image::Indirect_B: return "B";
    case Ao_Image::Indirect_C: return "C";
    case Ao_Image::Indirect_D: return "D";
    case Ao_Image::Upsampled: return "up";
    }
    return "?";
}

// "program set>target[+second][ keep]" per pass, joined by " | ".
std::string describe(const Ao_Route& r) {
    // A route without steps stays an empty string, which is how the table below writes "nothing
    // runs".
    std::string out;
    for (const Ao_Step& s : r.steps) {
        if (!out.empty()) out += " | ";
        out += std::string(program_name(s.program)) + " " + std::to_string(s.set) + ">" + image_name(s.target);
        // The second target is printed only when there is one. In the table that is the traced
        // pass with light, which writes the occlusion to raw and the light to A.
        if (s.second != Ao_Image::None) out += std::string("+") + image_name(s.second);
        if (s.keep) out += " keep";
    }
    return out;
}

// The smallest set of facts that runs the raster chain; tests then change single fields. The
// number of blur passes keeps the struct's default, and the three blurs expected below depend on
// it.
Ao_Chain_Facts raster_facts() {
    Ao_Chain_Facts f;
    f.raw_image = true;
    f.prepass_valid = true;
    f.occlusion_active = true;
    f.radius = 0.5f;
    f.intensity = 1.0f;
    return f;
}

// Adds the traced resources and the image for the light. ao_traced is not set here, so bit 0 of
// raster_effects decides whether the occlusion is traced.
Ao_Chain_Facts traced_facts() {
    Ao_Chain_Facts f = raster_facts();
    f.traced_ready = true;
    f.has_indirect_a = true;
    return f;
}

TEST(AoRoute, WhichPassesRun) {
    // The blurs alternate between two images, and the set selects the one being read: set 1 reads
    // raw and set 2 reads blurred. Three passes therefore end in blurred, which is why the
    // occlusion's upsample below uses set 2.
    const std::string blurs = "blur 1>blurred | blur 2>raw | blur 1>blurred";
    // The light starts in A and its three passes end in B. The upsample of the light then uses set
    // 4, the same set as the middle pass, which also follows a write to B.
    const std::string light = "light-blur 3>B | light-blur 4>C | light-blur 5>B";
    struct Case {
        const char* name;
        Ao_Chain_Facts facts;
        std::string route;
    };
    std::vector<Case> cases;
    cases.push_back({"no traced resources: the estimate and the blurs", raster_facts(), "estimate 0>raw | " + blurs});
    {
        Ao_Chain_Facts f = raster_facts();
        f.occlusion_active = false;
        cases.push_back({"occlusion off and no traced key shadow: nothing", f, ""});
        f = raster_facts();
        f.raw_image = false;
        cases.push_back({"no raw image: nothing", f, ""});
        f = raster_facts();
        f.prepass_valid = false;
        cases.push_back({"no prepass this frame: nothing", f, ""});
        f = raster_facts();
        f.traced.key_shadow = true;
        cases.push_back({"a traced key shadow without the traced resources: the raster chain", f,
                         "estimate 0>raw | " + blurs});
        f = raster_facts();
        f.reduced = true;
        cases.push_back({"a half-size slot brings the blurred occlusion up to full size", f,
                         "estimate 0>raw | " + blurs + " | upsample 2>up"});
    }
    {
        // Ready, occlusion traced as the request asks (bit 0 clear).
        Ao_Chain_Facts f = traced_facts();
        cases.push_back({"traced occlusion replaces the estimate", f, "traced 0>raw | " + blurs});
        f.traced_gi = true;
        cases.push_back({"traced illumination adds the light and its blur", f,
                         "traced+light 0>raw+A | " + blurs + " | " + light + " | upsample 4>A"});
        // At full size the light's upsample writes back to A, but for a reduced slot it goes to D.
        // The occlusion's own upsample comes after it, so it is the last step of the route.
        f.reduced = true;
        cases.push_back({"a reduced slot upsamples the light into D and the occlusion", f,
                         "traced+light 0>raw+A | " + blurs + " | " + light + " | upsample 4>D | upsample 2>up"});
        // The facts are built afresh, since f still carries the reduced size from the case above.
        f = traced_facts();
        f.traced_gi = true;
        f.has_indirect_a = false;
        cases.push_back({"no image for the light: traced occlusion alone", f, "traced 0>raw | " + blurs});
    }
    {
        // TARNWICK_AO_TRACED "0" and no traced illumination: the traced
        // pass runs only for the key shadow or the specular occlusion.
        Ao_Chain_Facts f = traced_facts();
        f.ao_traced = false;
        cases.push_back({"occlusion not traced and no traced key effect", f, "estimate 0>raw | " + blurs});
        // With an estimate already in raw, the traced pass must combine with it: the step uses the
        // combining program and carries keep. Without keep in the route, the text would not match.
        f.traced.key_shadow = true;
        cases.push_back({"the key shadow traced over the estimate", f,
                         "estimate 0>raw | traced-over 0>raw keep | " + blurs});
        f.traced.key_shadow = false;
        f.traced.specular_occlusion = true;
        cases.push_back({"the specular occlusion traced over the estimate", f,
                         "estimate 0>raw | traced-over 0>raw keep | " + blurs});
        f = traced_facts();
        f.ao_traced = false;
        f.traced.key_shadow = true;
        f.occlusion_active = false;
        // With occlusion off there is no estimate to preserve, so the plain traced program writes
        // raw without keep. The blurs still run.
        f.radius = 0.0f;
        cases.push_back({"the key shadow alone, no radius: the plain traced pass", f, "traced 0>raw | " + blurs});
        f = traced_facts();
        f.ao_traced = false;
        f.traced_gi = true;
        cases.push_back({"traced illumination traces the occlusion even when told not to", f,
                         "traced+light 0>raw+A | " + blurs + " | " + light + " | upsample 4>A"});
        f = traced_facts();
        f.raster_effects = 1;
        cases.push_back({"bit 0 of raster_effects rasterises the occlusion", f, "estimate 0>raw | " + blurs});
        // The bit set for the previous case is still in f, so this shows the explicit setting
        // overriding it. Together the two cases cover ao_traced both unset and set.
        f.ao_traced = true;
        cases.push_back({"a set TARNWICK_AO_TRACED wins over bit 0", f, "traced 0>raw | " + blurs});
    }
    for (const Case& c : cases) {
        const Ao_Route r = ao_route(c.facts);
        EXPECT_EQ(describe(r), c.route) << c.name;
        // The runs flag has to agree with the steps: true exactly when the expected route has any.
        EXPECT_EQ(r.runs, !c.route.empty()) << c.name;
    }
}

TEST(AoRoute, BlurPassesAndTheirSteps) {
    struct Case {
        std::optional<std::string_view> value;
        uint32_t passes;
    };
    // Whole numbers are clamped to 1 through 3, so "-2" and "0" give 1 and "7" gives 3. Text that
    // is not entirely a number, such as "2x" or " 2", and a number too large to hold fall back to
    // 3, the same as unset.
    const Case cases[] = {{std::nullopt, 3}, {"1", 1}, {"2", 2}, {"3", 3}, {"7", 3}, {"abc", 3}, {"-2", 1},
                          {"0", 1},          {"", 3},  {"2x", 3}, {" 2", 3}, {"99999999999999999999", 3}};
    for (const Case& c : cases) {
        const std::string shown = c.value ? "\"" + std::string(*c.value) + "\"" : "unset";
        EXPECT_EQ(ao_atrous_passes(c.value), c.passes) << shown;
        Ao_Chain_Facts f = raster_facts();
        f.atrous_passes = ao_atrous_passes(c.value);
        const Ao_Route r = ao_route(f);
        // One estimate plus the blurs. This is an ASSERT because the loop below indexes up to
        // steps[passes].
        ASSERT_EQ(r.steps.size(), 1 + c.passes) << shown;
        // A blur step carries its sample spacing in the radius field, not the world radius. It
        // doubles with each pass, so two passes use 1 and 2.
        const float steps[3] = {1.0f, 2.0f, 4.0f};
        for (uint32_t i = 0; i < c.passes; ++i) {
            EXPECT_EQ(r.steps[1 + i].radius, steps[i]) << shown;
            EXPECT_EQ(r.steps[1 + i].region, ao_region_denoise) << shown;
        }
        // The shading (or the upsample of a half-size slot) reads the image
        // the last pass wrote.
        EXPECT_EQ(ao_blur_result(c.passes), r.steps.back().target) << shown;
        f.reduced = true;
        const Ao_Route up = ao_route(f);
        ASSERT_EQ(up.steps.back().program, Ao_Program::Upsample) << shown;
        // The upsample has to read whichever image the blurs ended in: set 1 for raw after two
        // passes, otherwise set 2 for blurred.
        EXPECT_EQ(up.steps.back().set, ao_blur_result(c.passes) == Ao_Image::Raw ? 1u : 2u) << shown;
    }
    // The estimate carries R and the intensity; its region is the
    // estimate's.
    const Ao_Route r = ao_route(raster_facts());
    EXPECT_EQ(r.steps[0].radius, 0.5f);
    EXPECT_EQ(r.steps[0].intensity, 1.0f);
    EXPECT_EQ(r.steps[0].region, ao_region_estimate);
}

TEST(AoRoute, UpsamplesPushFourOverTheRadiusAndNeverAnInfinity) {
    Ao_Chain_Facts f = traced_facts();
    f.traced_gi = true;
    f.reduced = true;
    const Ao_Route lit = ao_route(f);
    ASSERT_FALSE(lit.steps.empty());
    // The light's upsample and the occlusion's both get 4 / 0.5 = 8 from the radius in
    // raster_facts.
    for (const Ao_Step& s : lit.steps)
        if (s.program == Ao_Program::Upsample) { EXPECT_FLOAT_EQ(s.intensity, 8.0f); }
    EXPECT_EQ(lit.steps.back().radius, 0.5f);
    EXPECT_EQ(lit.steps.back().size, Ao_Size::Occlusion);

    // The traced key shadow runs the chain with no radius: the upsample
    // pushes 0, not 4 / 0.
    f = traced_facts();
    f.ao_traced = false;
    f.occlusion_active = false;
    f.radius = 0.0f;
    f.traced.key_shadow = true;
    f.reduced = true;
    const Ao_Route shadow = ao_route(f);
    ASSERT_TRUE(shadow.runs);
    ASSERT_EQ(shadow.steps.back().program, Ao_Program::Upsample);
    EXPECT_EQ(shadow.steps.back().intensity, 0.0f);
    // A NaN radius must not leak into any step's constants either, so the whole route is checked,
    // not just the upsample.
    f.radius = std::nanf("");
    for (const Ao_Step& s : ao_route(f).steps) {
        EXPECT_TRUE(std::isfinite(s.radius));
        EXPECT_TRUE(std::isfinite(s.intensity));
    }
}

Request_View request_with(uint32_t raster_effects, float ao_intensity, bool triangles) {
    Request_View r;
    // The eye stands away from the target because a distance of zero gives a world radius of zero,
    // which would switch the occlusion off in every case.
    r.header.camera.eye_z = 4.0f;
    r.header.camera.fov_y_radians = 0.8f;
    r.header.settings.raster_effects = raster_effects;
    r.header.settings.ao_intensity = ao_intensity;
    // Static storage keeps the indices alive after the return, so a view that refers to them stays
    // valid.
    static const uint32_t triangle[3] = {0, 1, 2};
    if (triangles) r.indices = triangle;
    return r;
}

TEST(AoRoute, TracedKeyEffects) {
    struct Case {
        const char* name;
        bool shadowed, ready;
        uint32_t raster;
        float intensity;
        bool key_shadow, specular;
    };
    // Bit value 2 of raster_effects rasterises the key shadow and 4 the specular occlusion. With
    // occlusion on, the two are independent: raster 2 still leaves specular traced. At intensity 0
    // specular goes with the key shadow, so the same raster 2 turns both off. A key without a
    // shadow, or missing traced resources, turns both off as well.
    const Case cases[] = {
        {"both on", true, true, 0, 1.0f, true, true},
        {"the key casts no shadow", false, true, 0, 1.0f, false, false},
        {"no traced resources", true, false, 0, 1.0f, false, false},
        {"the key shadow rasterised", true, true, 2, 1.0f, false, true},
        {"the specular occlusion rasterised", true, true, 4, 1.0f, true, false},
        {"no occlusion: specular follows the key shadow", true, true, 0, 0.0f, true, true},
        {"no occlusion and the key rasterised", true, true, 2, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        const Traced_Key_Effects e = traced_key_effects(request_with(c.raster, c.intensity, true), c.shadowed, c.ready);
        EXPECT_EQ(e.key_shadow, c.key_shadow) << c.name;
        EXPECT_EQ(e.specular_occlusion, c.specular) << c.name;
    }
}

TEST(AoRoute, TheChainsConstants) {
    const Request_View request = request_with(0, 1.0f, true);
    Ao_Key_Inputs key;
    key.direction = {0.0f, -1.0f, 0.0f};
    key.scene_extent = 3.0f;

    // Nothing traced: every effect masked, no reach.
    Ao_Chain_Facts f = raster_facts();
    Ao_Push p = ao_chain_push(request, ao_route(f), key, 64, 32, 0);
    // A set bit in the mask means the effect is not traced, so 1 + 2 + 4 = 7 leaves all three out.
    EXPECT_EQ(p.traced_mask, 7.0f);
    EXPECT_EQ(p.traced_reach, 0.0f);
    EXPECT_EQ(p.key_direction[1], -1.0f);

    // The key shadow traced over the estimate reaches eight times past the
    // scene (a reach of 0 would leave the key unshadowed).
    key.traced.key_shadow = true;
    f = traced_facts();
    f.ao_traced = false;
    // The route reads the traced effects from the facts and the constants read them from the key
    // inputs, so both get the same values.
    f.traced = key.traced;
    p = ao_chain_push(request, ao_route(f), key, 64, 32, 0);
    // Tracing the key shadow clears the 2 from 7. The 1 and the 4 remain for the occlusion and the
    // specular occlusion, which are not traced here.
    EXPECT_EQ(p.traced_mask, 1.0f + 4.0f);
    // The scene extent of 3 times 8.
    EXPECT_EQ(p.traced_reach, 24.0f);

    // Traced occlusion with both key effects.
    key.traced.specular_occlusion = true;
    f = traced_facts();
    f.traced = key.traced;
    p = ao_chain_push(request, ao_route(f), key, 64, 32, 0);
    EXPECT_EQ(p.traced_mask, 0.0f);
    // The facts and the route stay as they were, so only the bad key inputs can change the result.
    // A NaN extent gives no reach and a NaN direction component becomes 0, which keeps NaN out of
    // the shader's constants.
    key.scene_extent = std::nanf("");
    key.direction = {std::nanf(""), 0.0f, 0.0f};
    p = ao_chain_push(request, ao_route(f), key, 64, 32, 0);
    EXPECT_EQ(p.traced_reach, 0.0f);
    EXPECT_EQ(p.key_direction[0], 0.0f);
}

}  // namespace
