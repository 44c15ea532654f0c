// Cartoon shading in the lit surfaces, rendered on the real device: a
// sphere of draco's test data (fetched by tools/fetch-model-samples.sh;
// skipped when absent) under the key light, each cartoon setting against
// the frame without it (the halftone against the bands alone), on the
// presentation floor and as a blended surface. The settings that shade
// nothing leave the frame as it was, to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "sample_pictures.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::Built_Request;
using tw_render_test::GpuTest;
using tw_render_test::Picture;

const Scene* sphere() { return tw_render_test::draco_sample("sphere.obj"); }

#define TW_NEED_SPHERE()                                                                               \
    if (!sphere())                                                                                     \
    GTEST_SKIP() << "draco's sphere.obj not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)"

using Change = std::function<void(wire::RenderSettings&)>;

float luminance(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

// The sphere's pixels: where the frame differs from its corner, the
// background; `inset` pixels in from its outline.
std::vector<bool> sphere_pixels(const Picture& p, int inset = 0) {
    std::vector<bool> on(size_t(p.w) * size_t(p.h), false);
    const float* corner = p.at(0, 0);
    auto shows = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= p.w || y >= p.h) return false;
        const float* q = p.at(x, y);
        return std::abs(q[0] - corner[0]) + std::abs(q[1] - corner[1]) + std::abs(q[2] - corner[2]) > 1e-4f;
    };
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            bool all = shows(x, y);
            for (int d = 1; all && d <= inset; ++d)
                all = shows(x - d, y) && shows(x + d, y) && shows(x, y - d) && shows(x, y + d);
            on[size_t(y) * size_t(p.w) + size_t(x)] = all;
        }
    return on;
}

// The sphere's pixels within `width` of its outline.
std::vector<bool> outline_ring(const Picture& p, int width) {
    std::vector<bool> ring = sphere_pixels(p);
    const std::vector<bool> in = sphere_pixels(p, width);
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = ring[i] && !in[i];
    return ring;
}

// The mean rise from one frame to another over some pixels, of one channel
// or of the brightness (channel 3).
double mean_rise(const Picture& from, const Picture& to, const std::vector<bool>& where, int channel = 3) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 0; i < where.size(); ++i) {
        if (!where[i]) continue;
        const float* a = &from.pixels[i * 4];
        const float* b = &to.pixels[i * 4];
        sum += channel < 3 ? b[channel] - a[channel] : luminance(b) - luminance(a);
        ++n;
    }
    return sum / double(std::max<size_t>(n, 1));
}

// The share of the sphere's pixels the six most common brightness levels
// (1/256 steps of the display's gamma) hold: small for a smooth gradient,
// nearly all for bands.
double share_of_six_levels(const Picture& p, const std::vector<bool>& sphere) {
    std::map<int, size_t> counts;
    size_t total = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            if (!sphere[size_t(y) * size_t(p.w) + size_t(x)]) continue;
            const float l = std::clamp(luminance(p.at(x, y)), 0.0f, 1.0f);
            ++counts[int(std::lround(std::pow(l, 1.0f / 2.2f) * 256.0f))];
            ++total;
        }
    std::vector<size_t> sizes;
    for (const auto& [level, n] : counts) sizes.push_back(n);
    std::sort(sizes.rbegin(), sizes.rend());
    size_t held = 0;
    for (size_t i = 0; i < std::min<size_t>(6, sizes.size()); ++i) held += sizes[i];
    return double(held) / double(std::max<size_t>(total, 1));
}

// The brightness's mean and spread (standard deviation) over the sphere.
std::pair<double, double> brightness_spread(const Picture& p, const std::vector<bool>& sphere) {
    double sum = 0.0, squares = 0.0;
    size_t n = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            if (!sphere[size_t(y) * size_t(p.w) + size_t(x)]) continue;
            const double l = luminance(p.at(x, y));
            sum += l;
            squares += l * l;
            ++n;
        }
    const double mean = sum / double(std::max<size_t>(n, 1));
    return {mean, std::sqrt(std::max(squares / double(std::max<size_t>(n, 1)) - mean * mean, 0.0))};
}

// How much light the halftone left at each pixel of the sphere (the
// frame's brightness over the frame's without it, 1 without ink), and
// where that is measured: sphere pixels bright enough without it.
struct Ink {
    std::vector<float> kept;
    std::vector<bool> measured;
    int w = 0, h = 0;
};
Ink ink_of(const Picture& without, const Picture& with, const std::vector<bool>& sphere) {
    Ink ink{std::vector<float>(sphere.size(), 1.0f), std::vector<bool>(sphere.size(), false), with.w, with.h};
    for (size_t i = 0; i < sphere.size(); ++i) {
        const float before = luminance(&without.pixels[i * 4]);
        ink.measured[i] = sphere[i] && before > 0.02f;
        if (ink.measured[i]) ink.kept[i] = luminance(&with.pixels[i * 4]) / before;
    }
    return ink;
}

// The correlation of the ink with itself `dx`, `dy` pixels away: near 1
// along the screen's period, negative half a cell off.
double correlation(const Ink& ink, int dx, int dy) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    size_t n = 0;
    for (int y = 0; y < ink.h; ++y)
        for (int x = 0; x < ink.w; ++x) {
            const int x2 = x + dx, y2 = y + dy;
            if (x2 < 0 || y2 < 0 || x2 >= ink.w || y2 >= ink.h) continue;
            const size_t i = size_t(y) * size_t(ink.w) + size_t(x), j = size_t(y2) * size_t(ink.w) + size_t(x2);
            if (!ink.measured[i] || !ink.measured[j]) continue;
            const double a = ink.kept[i], b = ink.kept[j];
            sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
            ++n;
        }
    if (n == 0) return 0.0;
    const double cov = sab / double(n) - sa * sb / double(n * n);
    const double va = saa / double(n) - sa * sa / double(n * n), vb = sbb / double(n) - sb * sb / double(n * n);
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0.0;
}

class CartoonPicture : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    // The sphere at the viewer's default framing, without glow, with
    // `change` made to the settings.
    Picture render(const Change& change, bool floor = false, const Scene* scene = sphere()) {
        wire::RenderSettings s;
        s.output_width = s.output_height = 160;
        // No jitter, the key light alone (its bands are the picture's), no
        // floor unless asked for.
        s.flags = (floor ? 0x00740060 : 0x00740000) | 1u << 16;
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        change(s);
        const Camera camera = frame_bounds_default(scene->bounds, scene->z_up != 0, 1.0f, 0.6981317f, 0);
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, *scene, camera, s));
        Picture p;
        p.w = int(s.output_width);
        p.h = int(s.output_height);
        if (req.size) p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
    }
};

// The shape of each effect (band softness, rim width and colour, the
// halftone's size, angle and pattern) without a strength to show it, and a
// halftone without bands (the helper keeps it off), change no bit.
TEST_F(CartoonPicture, SettingsThatShadeNothingLeaveTheFrameAsItWas) {
    TW_NEED_SPHERE();
    const Picture plain = render([](wire::RenderSettings&) {});
    ASSERT_FALSE(plain.pixels.empty());
    struct Case {
        const char* name;
        Change change;
    };
    const Case cases[] = {
        {"shapes alone",
         [](wire::RenderSettings& s) {
             s.cartoon_band_softness = 0.8f;
             s.cartoon_rim_width = 0.9f;
             s.cartoon_rim_color_r = 1.0f, s.cartoon_rim_color_g = 0.0f, s.cartoon_rim_color_b = 0.0f;
             s.cartoon_halftone_scale = 20.0f;
             s.cartoon_halftone_angle = 10.0f;
             s.cartoon_flags = 2;
         }},
        {"halftone without bands",
         [](wire::RenderSettings& s) {
             s.cartoon_halftone_strength = 1.0f;
             s.cartoon_flags = 1;
         }},
    };
    for (const Case& c : cases) {
        const Picture on = render(c.change);
        ASSERT_EQ(on.pixels.size(), plain.pixels.size()) << c.name;
        EXPECT_TRUE(on.pixels == plain.pixels) << c.name << ": largest change "
                                               << tw_render_test::difference(plain, on, 0.0f).largest;
    }
}

// Each effect against the frame without it (or, for the band softness and
// the halftone, against the bands alone), judged the way a user sees it.
TEST_F(CartoonPicture, EachEffectShadesTheSphereAsItsControlSays) {
    TW_NEED_SPHERE();
    const Picture plain = render([](wire::RenderSettings&) {});
    ASSERT_FALSE(plain.pixels.empty());
    const std::vector<bool> sphere = sphere_pixels(plain);
    // Within the outline, whose pixels are part background.
    const std::vector<bool> inside = sphere_pixels(plain, 2);
    const std::vector<bool> inner = sphere_pixels(plain, 12);
    const std::vector<bool> outer = outline_ring(plain, 3);
    auto bands = [](float n, float softness) {
        return [n, softness](wire::RenderSettings& s) {
            s.cartoon_bands = n;
            s.cartoon_band_softness = softness;
        };
    };
    auto halftone = [&](uint32_t pattern, float angle) {
        return [=](wire::RenderSettings& s) {
            bands(3.0f, 0.05f)(s);
            s.cartoon_halftone_strength = 1.0f;
            s.cartoon_halftone_scale = 8.0f;
            s.cartoon_halftone_angle = angle;
            s.cartoon_flags = pattern;
        };
    };
    auto rim = [](float strength, float width, float r, float g, float b) {
        return [=](wire::RenderSettings& s) {
            s.cartoon_rim_strength = strength;
            s.cartoon_rim_width = width;
            s.cartoon_rim_color_r = r, s.cartoon_rim_color_g = g, s.cartoon_rim_color_b = b;
        };
    };
    using Check = std::function<void(const Picture& reference, const Picture& on)>;
    struct Case {
        const char* name;
        Change reference;  // the frame the effect is judged against
        Change change;
        Check check;
    };
    const Change none = [](wire::RenderSettings&) {};
    const Case cases[] = {
        {"three bands", none, bands(3.0f, 0.12f),
         [&](const Picture& ref, const Picture& on) {
             EXPECT_LT(share_of_six_levels(ref, inside), 0.3);
             EXPECT_GT(share_of_six_levels(on, inside), 0.85);
         }},
        {"a band softness of 1 spreads the steps back into a ramp", bands(3.0f, 0.05f), bands(3.0f, 1.0f),
         [&](const Picture& ref, const Picture& on) {
             EXPECT_LT(share_of_six_levels(on, inside), 0.5 * share_of_six_levels(ref, inside));
         }},
        {"a rim light raises the outline and leaves the middle", none, rim(2.0f, 0.35f, 1.0f, 1.0f, 1.0f),
         [&](const Picture& ref, const Picture& on) {
             EXPECT_GT(mean_rise(ref, on, outer), 0.3);
             EXPECT_EQ(mean_rise(ref, on, inner), 0.0);
         }},
        {"a wider rim reaches further in", rim(2.0f, 0.2f, 1.0f, 1.0f, 1.0f), rim(2.0f, 0.9f, 1.0f, 1.0f, 1.0f),
         [&](const Picture& ref, const Picture& on) {
             EXPECT_GT(mean_rise(ref, on, inner), 0.05);
         }},
        {"the rim takes its colour", none, rim(2.0f, 0.35f, 1.0f, 0.0f, 0.0f),
         [&](const Picture& ref, const Picture& on) {
             EXPECT_GT(mean_rise(ref, on, outer, 0), 0.3);
             EXPECT_NEAR(mean_rise(ref, on, outer, 1), 0.0, 1e-6);
             EXPECT_NEAR(mean_rise(ref, on, outer, 2), 0.0, 1e-6);
         }},
        {"halftone dots repeat every cell both ways", bands(3.0f, 0.05f), halftone(0, 0.0f),
         [&](const Picture& ref, const Picture& on) {
             const Ink ink = ink_of(ref, on, sphere);
             EXPECT_GT(correlation(ink, 8, 0), 0.5);
             EXPECT_GT(correlation(ink, 0, 8), 0.5);
             // Half a cell along both axes lies between the dots.
             EXPECT_LT(correlation(ink, 4, 4), 0.0);
         }},
        {"halftone lines run along the screen and repeat across it", bands(3.0f, 0.05f), halftone(1, 0.0f),
         [&](const Picture& ref, const Picture& on) {
             const Ink ink = ink_of(ref, on, sphere);
             EXPECT_GT(correlation(ink, 4, 0), 0.8);
             EXPECT_GT(correlation(ink, 0, 8), 0.5);
             EXPECT_LT(correlation(ink, 0, 4), 0.0);
         }},
        {"a screen angle of 90 turns the lines upright", bands(3.0f, 0.05f), halftone(1, 90.0f),
         [&](const Picture& ref, const Picture& on) {
             const Ink ink = ink_of(ref, on, sphere);
             EXPECT_GT(correlation(ink, 0, 4), 0.8);
             EXPECT_GT(correlation(ink, 8, 0), 0.5);
             EXPECT_LT(correlation(ink, 4, 0), 0.0);
         }},
        {"a supersampled frame keeps the cell in output pixels",
         [&](wire::RenderSettings& s) {
             bands(3.0f, 0.05f)(s);
             s.supersample = 2;
         },
         [&](wire::RenderSettings& s) {
             halftone(1, 0.0f)(s);
             s.supersample = 2;
         },
         [&](const Picture& ref, const Picture& on) {
             const Ink ink = ink_of(ref, on, sphere);
             EXPECT_GT(correlation(ink, 0, 8), 0.5);
             EXPECT_LT(correlation(ink, 0, 4), 0.0);
         }},
        {"crossed lines repeat both ways and ink more than dots or lines", bands(3.0f, 0.05f), halftone(2, 0.0f),
         [&](const Picture& ref, const Picture& on) {
             const Ink ink = ink_of(ref, on, sphere);
             EXPECT_GT(correlation(ink, 8, 0), 0.5);
             EXPECT_GT(correlation(ink, 0, 8), 0.5);
             for (uint32_t pattern : {0u, 1u})
                 EXPECT_LT(brightness_spread(on, sphere).first,
                           brightness_spread(render(halftone(pattern, 0.0f)), sphere).first - 0.01)
                     << pattern;
         }},
        {"flattening takes the shading away and keeps the brightness", none,
         [](wire::RenderSettings& s) { s.cartoon_flatten = 1.0f; },
         [&](const Picture& ref, const Picture& on) {
             const auto [mean_before, spread_before] = brightness_spread(ref, inner);
             const auto [mean_after, spread_after] = brightness_spread(on, inner);
             EXPECT_LT(spread_after, 0.25 * spread_before);
             EXPECT_GT(mean_after, 0.6 * mean_before);
             EXPECT_LT(mean_after, 1.6 * mean_before);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture reference = render(c.reference);
        const Picture on = render(c.change);
        ASSERT_FALSE(on.pixels.empty());
        tw_render_test::keep_picture(on, std::string("cartoon ") + c.name);
        c.check(reference, on);
    }
}

// The presentation floor follows the key light's bands: away from the
// sphere it faces the key at n.l = 0.8, which two bands take up to the top
// level and five down to 0.75.
TEST_F(CartoonPicture, TheFloorTakesTheKeysBandsToo) {
    TW_NEED_SPHERE();
    const Picture plain = render([](wire::RenderSettings&) {}, true);
    ASSERT_FALSE(plain.pixels.empty());
    struct Case {
        float bands;
        int sign;  // of the floor's change
    };
    for (const Case c : {Case{2.0f, 1}, Case{5.0f, -1}}) {
        const Picture on = render([&](wire::RenderSettings& s) { s.cartoon_bands = c.bands; }, true);
        ASSERT_FALSE(on.pixels.empty());
        tw_render_test::keep_picture(on, "cartoon floor " + std::to_string(int(c.bands)) + " bands");
        for (const auto& [x, y] : {std::pair{2, plain.h - 3}, std::pair{plain.w - 3, plain.h - 3}}) {
            const float change = luminance(on.at(x, y)) - luminance(plain.at(x, y));
            EXPECT_GT(float(c.sign) * change, 0.01f) << c.bands << " bands at " << x << "," << y;
        }
    }
}

// A blended surface (drawn into the transparency layers after the opaque
// scene) is shaded the same way: the bands change its shading and the rim
// lights its outline.
TEST_F(CartoonPicture, ABlendedSphereTakesTheBandsAndTheRimToo) {
    TW_NEED_SPHERE();
    // The sphere has no material of its own: it takes the first.
    Scene glass = *sphere();
    ASSERT_TRUE(glass.materials.empty());
    Material m;
    m.alpha_mode = 2;
    m.base_color_a = 0.6f;
    glass.materials.push_back(m);
    glass.alpha_from_base_texture.push_back(0);
    const Picture plain = render([](wire::RenderSettings&) {}, false, &glass);
    ASSERT_FALSE(plain.pixels.empty());
    const std::vector<bool> inner = sphere_pixels(plain, 12), outer = outline_ring(plain, 3);
    const Picture banded = render([](wire::RenderSettings& s) { s.cartoon_bands = 2.0f; }, false, &glass);
    const Picture rimmed = render([](wire::RenderSettings& s) { s.cartoon_rim_strength = 2.0f; }, false, &glass);
    ASSERT_FALSE(banded.pixels.empty());
    ASSERT_FALSE(rimmed.pixels.empty());
    tw_render_test::keep_picture(banded, "cartoon blended bands");
    tw_render_test::keep_picture(rimmed, "cartoon blended rim");
    EXPECT_GT(tw_render_test::difference(plain, banded, 0.02f).changed, size_t(plain.w * plain.h / 100));
    EXPECT_GT(mean_rise(plain, rimmed, outer), 0.1);
    EXPECT_EQ(mean_rise(plain, rimmed, inner), 0.0);
}

}  // namespace
