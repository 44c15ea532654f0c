// The per-sample sequences: Halton pairs, lens samples and pixel jitter.
#include <gtest/gtest.h>

#include <cmath>

#include "frame_data/samples.h"

namespace tarnwick::render {
namespace {

// Recomputes in double the shift that halton_pair adds to a dimension. The product wraps modulo
// 2^32, which unsigned arithmetic defines, and dividing the 32-bit hash by 2^32 lands in [0, 1).
// The constants and the order of steps must match those behind halton_pair, or the comparisons
// below fail.
double offset_of(uint32_t k) {
    uint32_t h = (k ^ 3291323695u) * 668265263u;
    h = (h >> 15) ^ h;
    return double(h) / 4294967296.0;
}

// Wraps a point plus its offset back into [0, 1): 0.5 + 0.7 becomes 0.2.
double frac(double x) { return x - std::floor(x); }

TEST(HaltonPair, BasesByDimensionAndTheHashedOffsets) {
    struct Case {
        uint32_t dimension, base_u, base_v;
    };
    // The bases are consecutive primes: dimension d takes primes number d - 1 and d, counting 2 as
    // the first. Dimension 14 gives the 13th and 14th, 41 and 43.
    const Case cases[] = {{2, 2, 3}, {14, 41, 43}, {16, 47, 53}, {20, 67, 71}, {46, 197, 199}};
    for (const Case& c : cases) {
        // Index i uses digits of i + 1: index 0 is 1 / base.
        const Vec2 first = halton_pair(0, c.dimension);
        EXPECT_NEAR(first.x, frac(1.0 / c.base_u + offset_of(c.dimension)), 1e-6) << c.dimension;
        // The second coordinate hashes dimension + 1, so the two axes of a pair get different
        // shifts.
        EXPECT_NEAR(first.y, frac(1.0 / c.base_v + offset_of(c.dimension + 1)), 1e-6) << c.dimension;
        // Index base - 1 is the two-digit number 10 in that base: 1 / base^2.
        const Vec2 later = halton_pair(int32_t(c.base_u - 1), c.dimension);
        // With base 41, index 40 is reversed to 1 / 1681. The y coordinate is left out because the
        // same index has other digits in base_v.
        EXPECT_NEAR(later.x, frac(1.0 / (c.base_u * c.base_u) + offset_of(c.dimension)), 1e-6) << c.dimension;
        // Index -1 carries the offsets alone.
        const Vec2 none = halton_pair(-1, c.dimension);
        EXPECT_NEAR(none.x, offset_of(c.dimension), 1e-6);
        EXPECT_NEAR(none.y, offset_of(c.dimension + 1), 1e-6);
    }
    // The ends of the index range need not match a known value, just repeat and stay in [0, 1).
    // For 2147483647 a signed 32-bit i + 1 would overflow, and a double just under 1 can round up
    // to 1.0f, which the strict upper bound rules out.
    for (int32_t i : {-7, 0, 1, 1000, 2147483647}) {
        const Vec2 a = halton_pair(i, 9), b = halton_pair(i, 9);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_GE(a.x, 0.0f);
        EXPECT_LT(a.x, 1.0f);
        EXPECT_GE(a.y, 0.0f);
        EXPECT_LT(a.y, 1.0f);
    }
    // radical_inverse takes the number itself, without the + 1 and without the offset: 0.011 in
    // binary is 1/4 + 1/8, and 0.21 in base 3 is 2/3 + 1/9.
    EXPECT_NEAR(radical_inverse(6, 2), 0.375, 1e-12);   // 110 -> 0.011
    EXPECT_NEAR(radical_inverse(5, 3), 7.0 / 9.0, 1e-12);  // 12 -> 0.21
}

TEST(PixelJitter, HaltonTwoThreeAboutThePixelCentre) {
    Request_View r;
    r.header.settings.flags = 2;
    // Index 0 is point 1, (1/2, 1/3), with no hashed offset. x sits on the centre; y is -2 * (1/3
    // - 1/2) / 60 = 1/180, the sign being flipped on that axis.
    Vec2 j = pixel_jitter(r, 0, 100, 60);
    EXPECT_NEAR(j.x, 0.0f, 1e-7f);
    EXPECT_NEAR(j.y, 1.0f / (3 * 60), 1e-7f);
    // Index -1 is point 0, (0, 0), the pixel's corner. NDC is 2 wide, so half a pixel is 1 /
    // width, the largest shift there is.
    j = pixel_jitter(r, -1, 100, 60);
    EXPECT_NEAR(j.x, -1.0f / 100, 1e-7f);
    EXPECT_NEAR(j.y, 1.0f / 60, 1e-7f);
    j = pixel_jitter(r, 1, 100, 60);  // point 2: (1/4, 2/3)
    EXPECT_NEAR(j.x, 2 * (0.25f - 0.5f) / 100, 1e-7f);
    EXPECT_NEAR(j.y, -2 * (2.0f / 3 - 0.5f) / 60, 1e-7f);
    // Index 3 has x = 1/8, off the centre, so dividing by the zero width would give an infinity.
    EXPECT_EQ(pixel_jitter(r, 3, 0, 60).x, 0.0f);
    r.header.settings.flags = 0;
    // Point 4 has y = 4/9, which would shift the pixel, so the zero comes from the cleared flag.
    EXPECT_EQ(pixel_jitter(r, 3, 100, 60).y, 0.0f);
}

// A request whose lens is on: the eye 10 units out on z, y up, an aspect of 2 and a round
// aperture. The tests change single fields from here, so what they see follows from that change.
Request_View lens_request() {
    Request_View r;
    r.width = 200;
    r.height = 100;
    wire::CameraRecord& c = r.header.camera;
    c.eye_z = 10;
    c.up_y = 1;
    c.fov_y_radians = 1.0f;
    r.header.settings.heavy_effects = 8;
    r.header.settings.accum_flags = 1;
    r.header.settings.accum_aperture = 0.1f;
    r.header.settings.accum_blades = 0;
    return r;
}

TEST(Lens, SetupRulesForApertureBladesAndFocus) {
    Request_View r = lens_request();
    Lens lens = lens_setup(r);
    ASSERT_TRUE(lens.enabled);
    EXPECT_FLOAT_EQ(lens.aperture, 0.1f);
    // No focus distance was set, so the lens focuses at the eye's distance of 10.
    EXPECT_FLOAT_EQ(lens.focus_distance, 10.0f);
    EXPECT_EQ(lens.blades, 0);

    struct Case {
        uint32_t blades;
        int32_t expected;
    };
    // One or two blades enclose no area and are raised to a triangle; 20 is cut to 11. Zero stays
    // zero above, meaning a round lens.
    for (Case c : {Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{7, 7}, Case{20, 11}}) {
        r.header.settings.accum_blades = c.blades;
        EXPECT_EQ(lens_setup(r).blades, c.expected) << c.blades;
    }
    r.header.settings.accum_aperture = 1.0f;
    r.header.settings.accum_focus_distance = 9.0f;
    lens = lens_setup(r);
    // Both settings hit their upper limits. The focus setting acts as a factor on the eye's
    // distance: 9 is held to 4, and 4 * 10 = 40.
    EXPECT_FLOAT_EQ(lens.aperture, 0.25f);
    EXPECT_FLOAT_EQ(lens.focus_distance, 40.0f);

    Request_View off = lens_request();
    off.header.camera.projection = 1;
    // Each of these three changes switches the lens off by itself, which is why the request is
    // built anew in between.
    EXPECT_FALSE(lens_setup(off).enabled);
    off = lens_request();
    off.header.camera.eye_z = 0;
    EXPECT_FALSE(lens_setup(off).enabled);
    off = lens_request();
    off.header.settings.accum_flags = 0;
    EXPECT_FALSE(lens_setup(off).enabled);
    // A disabled lens may still be sampled and leaves the eye where it is.
    EXPECT_EQ(lens_sample(off, lens_setup(off), 3).eye_offset.x, 0.0f);
}

TEST(Lens, SamplesStayOnTheLensAndKeepTheFocusPlane) {
    Request_View r = lens_request();
    for (uint32_t blades : {0u, 3u, 6u}) {
        r.header.settings.accum_blades = blades;
        const Lens lens = lens_setup(r);
        const float radius = std::tan(0.5f) * lens.focus_distance * lens.aperture;
        // A polygon around a circle of radius r has its corners at r / cos(pi / n), so three
        // blades allow 2r and six about 1.15r. Here r is about 0.546.
        const float limit = blades ? radius / std::cos(3.14159265f / float(blades)) : radius;
        for (int32_t i = 0; i < 64; ++i) {
            const Lens_Sample s = lens_sample(r, lens, i);
            // The camera looks down -z: the offset lies in the lens plane.
            EXPECT_NEAR(s.eye_offset.z, 0.0f, 1e-6f);
            EXPECT_LE(std::hypot(s.eye_offset.x, s.eye_offset.y), limit * 1.0001f) << blades << " " << i;
            // The shift in NDC matches the eye offset seen at the focus plane:
            // offset / (focus half-height) per axis, x over the aspect.
            const float half_height = std::tan(0.5f) * lens.focus_distance;
            // The half-height is about 5.46 and the aspect 200 / 100 = 2. An eye offset of 0.546
            // along y shifts the image by 0.1, the aperture, and along x by half that. This
            // pairing keeps points on the focus plane still while the eye moves.
            EXPECT_NEAR(s.projection_shift.x, s.eye_offset.x / half_height / 2.0f, 1e-5f);
            EXPECT_NEAR(s.projection_shift.y, s.eye_offset.y / half_height, 1e-5f);
        }
    }
    // Looking straight down the up vector still gives a lens frame.
    r.header.camera.up_y = 0;
    r.header.camera.up_z = 1;
    r.header.settings.accum_blades = 0;
    // With up parallel to the view their cross product is zero, and normalising it would give NaN.
    // The offset must also be non-zero, so another axis has to stand in.
    const Lens_Sample s = lens_sample(r, lens_setup(r), 5);
    EXPECT_TRUE(std::isfinite(s.eye_offset.x) && std::isfinite(s.eye_offset.y) && std::isfinite(s.eye_offset.z));
    EXPECT_GT(std::hypot(s.eye_offset.x, s.eye_offset.y), 0.0f);
}

TEST(SampleSwitches, MotionBlurTaaAndOverlap) {
    Request_View r;
    wire::BoneRecord bones[1];
    wire::ClipRecord clips[2];
    r.header.settings.heavy_effects = 8;
    r.header.settings.accum_flags = 4;
    r.header.settings.accum_shutter = 180;
    r.header.settings.anim_clip = 1;
    // The conditions are met one at a time, so each false result is due to the next one still
    // being absent.
    EXPECT_FALSE(motion_blur_wanted(r));  // no bones
    r.bones = bones;
    EXPECT_FALSE(motion_blur_wanted(r));  // no clip 1
    r.clips = clips;
    EXPECT_TRUE(motion_blur_wanted(r));   // and no vertices
    r.vertex_count = 3;
    // A mesh without flag bit 27 keeps its bind pose, so the clip moves nothing that could blur.
    EXPECT_FALSE(motion_blur_wanted(r));
    r.header.settings.flags |= 1u << 27;
    EXPECT_TRUE(motion_blur_wanted(r));
    r.header.settings.accum_shutter = 0;
    // A closed shutter spans no time, whatever the clip does.
    EXPECT_FALSE(motion_blur_wanted(r));

    Helper_Options options;
    EXPECT_TRUE(taa_wanted(r, options));
    options.taa = false;
    EXPECT_FALSE(taa_wanted(r, options));
    options.taa = true;
    r.splats.stream_path = "cloud.spz";
    // The option is on again, so the splat stream alone turns TAA off.
    EXPECT_FALSE(taa_wanted(r, options));
}

TEST(SampleWeights, EffectiveCountAndReprojectedHistory) {
    // Zero samples count as one, which keeps a division by the result finite.
    EXPECT_FLOAT_EQ(effective_sample_count(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(effective_sample_count(4, 0), 4.0f);
    EXPECT_FLOAT_EQ(effective_sample_count(4, 0.5f), 16.0f / 5.0f);
    EXPECT_FLOAT_EQ(history_weight_after_reprojection(0.2f), 1.0f / 0.82f);
    // The result is bounded here: 0.2 gives about 1.22, while 81 gives 50.
    EXPECT_FLOAT_EQ(history_weight_after_reprojection(81.0f), 1.0f / 0.02f);
}

}  // namespace
}  // namespace tarnwick::render
