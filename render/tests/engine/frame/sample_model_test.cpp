// A real textured model through request placement: the Duck of draco's
// test data (a Debian source package, fetched by tools/fetch-model-samples.sh;
// skipped with a message when absent), rendered on the real device.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "frame_data/frame_math.h"
#include "gpu_test_support.h"
#include "passes/forward/scene_upload.h"
#include "passes/ground/ground_plan.h"
#include "samples.h"
#include "target/target.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/text.h"
#include "tarnwick/wire/writer/writer.h"
#include "test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::Built_Request;
using tw_render_test::GpuTest;

// A model of draco's test data, decoded; empty when not at hand.
std::optional<Scene> decode_sample(const char* relative) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    if (dir.empty()) return std::nullopt;
    std::vector<uint8_t> bytes = tw_test::read_sample(dir / relative);
    if (bytes.empty()) return std::nullopt;
    MeshDecodeOptions options;
    options.extension = ".glb";
    Result<Scene> r = mesh_decoders().decode(bytes, "", nullptr, nullptr, options);
    if (!r.ok()) return std::nullopt;
    return std::move(r.value());
}

// The Duck decoded once for the whole program; empty when not at hand.
const Scene* duck() {
    static const std::optional<Scene> scene = decode_sample("KhronosSampleModels/Duck/glTF_Binary/Duck.glb");
    return scene ? &*scene : nullptr;
}

#define TW_NEED_DUCK()                                                                                  \
    if (!duck())                                                                                        \
    GTEST_SKIP() << "draco's Duck not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)"

// The viewer's default framing of the Duck, square.
Camera duck_camera() { return frame_bounds_default(duck()->bounds, duck()->z_up != 0, 1.0f, 0.6981317f, 0); }

// An 8-bit sRGB level of a linear value.
int srgb_level(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return int(e * 255.0f + 0.5f);
}

// A small picture on no floor, without jitter or glow, in one display mode:
// the model's outline, not a glow, tells its pixels.
wire::RenderSettings view_settings(uint32_t display_mode) {
    wire::RenderSettings settings;
    settings.output_width = settings.output_height = 96;
    settings.flags = 0x00740000;  // no floor, no jitter
    settings.supersample = 1;
    settings.bloom_intensity = 0.0f;
    settings.display_mode = display_mode;
    return settings;
}

class SampleModel : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    std::vector<float> render(const wire::RenderSettings& settings, uint32_t* fallback = nullptr) {
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, *duck(), duck_camera(), settings));
        if (req.size == 0) return {};
        return tw_render_test::render_picture(device(), req.view, fallback);
    }
};

// The Duck's head (eye, beak and the yellow around them) sampled through the
// mip chain looks like the same frame sampled at mip 0 only: no texel of a
// finer level is replaced by a coarse one.
TEST_F(SampleModel, TheDucksHeadThroughTheMipChainMatchesMipZero) {
    TW_NEED_DUCK();
    wire::RenderSettings settings;
    settings.output_width = settings.output_height = 256;
    const std::vector<float> chain = render(settings);
    placed_destroy();
    device().options.material_max_lod = 0.0f;
    const std::vector<float> level0 = render(settings);
    ASSERT_EQ(chain.size(), level0.size());
    ASSERT_FALSE(chain.empty());
    // The head, in the upper middle of the default framing.
    const uint32_t w = settings.output_width;
    std::vector<int> differences;
    for (uint32_t y = w * 25 / 100; y < w * 55 / 100; ++y)
        for (uint32_t x = w * 40 / 100; x < w * 80 / 100; ++x)
            for (uint32_t ch = 0; ch < 3; ++ch) {
                const size_t i = (size_t(y) * w + x) * 4 + ch;
                differences.push_back(std::abs(srgb_level(chain[i]) - srgb_level(level0[i])));
            }
    std::sort(differences.begin(), differences.end());
    const int median = differences[differences.size() / 2];
    const size_t far = size_t(std::count_if(differences.begin(), differences.end(), [](int d) { return d > 16; }));
    // A coarse level in a quad's pixels (the fault this guards) put the
    // texture's average colour over one pixel in three; the chain's own
    // blur shows only along the eye's sharp outline.
    EXPECT_LE(median, 1);
    EXPECT_LT(double(far) / double(differences.size()), 0.02) << far << " of " << differences.size();
}

// The floor's grid lines, one sample at each pixel centre: a floor pixel
// whose ground point lies well away from every line shows no grid. (The
// lines used to be drawn wide along every edge where a quad of the grid was
// partly covered: light dotted lines round the model and along the ground's
// own triangles.)
TEST_F(SampleModel, GridLinesAreOnlyWhereTheLinesAre) {
    TW_NEED_DUCK();
    wire::RenderSettings settings;
    settings.output_width = settings.output_height = 512;
    settings.supersample = 1;
    Built_Request req;
    auto frame = [&](uint32_t flags) {
        settings.flags = flags;
        EXPECT_TRUE(tw_render_test::write_built(req, *duck(), duck_camera(), settings));
        return tw_render_test::render_picture(device(), req.view);
    };
    // Bits 1 and 2 clear: no jitter, no sample index. Floor and grid, the
    // floor alone, nothing.
    const std::vector<float> plain = frame(0x00740060), bare = frame(0x00740000), grid = frame(0x007400E0);
    ASSERT_FALSE(grid.empty());
    ASSERT_EQ(grid.size(), plain.size());
    ASSERT_EQ(grid.size(), bare.size());
    Render_Target* target = nullptr;
    ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
    const Ground_Plan plan = ground_plan_of(scene_box(target->forward), req.view, device().report.tier, device().options);
    ASSERT_TRUE(plan.grid);
    const int w = int(settings.output_width), h = int(settings.output_height);
    const Mat4 inverse = matrix_inverse(view_projection_of(req.view));
    // The ground point seen through a pixel centre, in the ground's axes.
    auto ground_at = [&](float x, float y, std::array<double, 2>& out) {
        const float nx = x / float(w) * 2.0f - 1.0f, ny = 1.0f - y / float(h) * 2.0f;
        const Vec4 a = mat4_apply(inverse, {nx, ny, 0.0f, 1.0f}), b = mat4_apply(inverse, {nx, ny, 1.0f, 1.0f});
        double p[3], q[3];
        const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
        for (int k = 0; k < 3; ++k) p[k] = pa[k] / a.w, q[k] = pb[k] / b.w;
        double dn = 0, pn = 0;
        for (int k = 0; k < 3; ++k) {
            dn += (q[k] - p[k]) * plan.normal[size_t(k)];
            pn += (plan.point[size_t(k)] - p[k]) * plan.normal[size_t(k)];
        }
        if (!(std::abs(dn) > 1e-12)) return false;
        const double t = pn / dn;
        if (!(t > 0)) return false;
        // Lines run along the two axes other than the normal.
        int j = 0;
        for (int k = 0; k < 3; ++k)
            if (plan.normal[size_t(k)] == 0.0f) out[size_t(j++)] = p[k] + t * (q[k] - p[k]) - plan.point[size_t(k)];
        return j == 2;
    };
    auto model = [&](int x, int y) {
        const float* p = &bare[(size_t(y) * w + x) * 4];
        return std::abs(p[0] - settings.background_r) + std::abs(p[1] - settings.background_g) +
                   std::abs(p[2] - settings.background_b) > 0.01f;
    };
    size_t away = 0, lit_away = 0;
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            if (model(x, y)) continue;
            std::array<double, 2> g, gx, gy;
            if (!ground_at(x + 0.5f, y + 0.5f, g) || !ground_at(x + 1.5f, y + 0.5f, gx) ||
                !ground_at(x + 0.5f, y + 1.5f, gy))
                continue;
            bool near = false;
            for (int k = 0; k < 2; ++k) {
                const double footprint = std::abs(gx[size_t(k)] - g[size_t(k)]) + std::abs(gy[size_t(k)] - g[size_t(k)]);
                const double u = g[size_t(k)] / plan.grid_spacing;
                const double d = std::abs(u - std::round(u)) * plan.grid_spacing;
                // The widest (major) line's half width and two footprints of
                // anti-aliasing, doubled.
                near = near || d < 2.0 * (0.02 * plan.line_width + 2.0 * footprint);
            }
            if (near) continue;
            ++away;
            const size_t i = (size_t(y) * w + x) * 4;
            if (srgb_level(grid[i + 1]) > srgb_level(plain[i + 1]) + 2) ++lit_away;
        }
    ASSERT_GT(away, 2000u);
    EXPECT_LE(lit_away, away / 1000) << lit_away << " of " << away << " floor pixels away from the lines";
}

// One request in every display mode, on no floor: the data views show
// something other than the lit picture, the lit ones show it. The lit
// frames compile the forward variants without the views' code, and the lit
// frame drawn after the views is the first one again.
TEST_F(SampleModel, EveryDisplayModeShowsWhatItNames) {
    TW_NEED_DUCK();
    // The lit frame is the reference (data views go without post effects).
    wire::RenderSettings settings = view_settings(0);
    const int w = int(settings.output_width);
    auto variants_with_views = [&] {
        Render_Target* target = nullptr;
        EXPECT_EQ(render_target_create(device(), target), Vk_Error::None);
        size_t n = 0;
        if (target)
            for (const auto& [key, pipeline] : target->forward.variants) n += key.display_views;
        return n;
    };
    std::vector<std::vector<float>> frames;
    for (uint32_t mode = 0; mode <= 23; ++mode) {
        settings.display_mode = mode;
        frames.push_back(render(settings));
        ASSERT_EQ(frames.back().size(), size_t(w) * w * 4) << mode;
        if (mode == 1) {
            EXPECT_EQ(variants_with_views(), 0u) << "the shaded and wireframe frames";
        }
    }
    EXPECT_GT(variants_with_views(), 0u);
    settings.display_mode = 0;
    EXPECT_TRUE(render(settings) == frames[0]) << "the lit frame after the data views";
    const std::vector<float>& shaded = frames[0];
    auto model = [&](size_t px) {
        const float* p = &shaded[px * 4];
        return std::abs(p[0] - settings.background_r) + std::abs(p[1] - settings.background_g) +
                   std::abs(p[2] - settings.background_b) > 0.01f;
    };
    // The lit modes: back faces (none show on the closed Duck) and thin
    // walls (none thinner than a zero minimum).
    const std::vector<uint32_t> lit = {14, 22};
    for (uint32_t mode = 1; mode <= 23; ++mode) {
        double sum = 0;
        size_t n = 0;
        for (size_t px = 0; px < size_t(w) * w; ++px) {
            if (!model(px)) continue;
            for (int ch = 0; ch < 3; ++ch) sum += std::abs(frames[mode][px * 4 + ch] - shaded[px * 4 + ch]);
            ++n;
        }
        ASSERT_GT(n, 500u);
        const double mean = sum / double(3 * n);
        if (std::find(lit.begin(), lit.end(), mode) != lit.end())
            EXPECT_LT(mean, 1e-3) << "mode " << mode;
        else
            EXPECT_GT(mean, 0.05) << "mode " << mode;
    }
    // Uv: u in red, v in green, nothing in blue. Occlusion: grey from 0 to
    // 1, white in the open and darker in the creases (where the head meets
    // the body). Weights: the Duck has no skin, so every pixel shows the
    // weight 0 (blue).
    size_t open = 0, creased = 0;
    for (size_t px = 0; px < size_t(w) * w; ++px) {
        if (!model(px)) continue;
        const float* p = &frames[3][px * 4];
        ASSERT_TRUE(p[0] >= 0.0f && p[0] <= 1.0f && p[1] >= 0.0f && p[1] <= 1.0f) << px;
        ASSERT_LT(p[2], 1e-5f) << px;
        const float* o = &frames[20][px * 4];
        ASSERT_TRUE(o[0] >= 0.0f && o[0] <= 1.0f && o[1] == o[0] && o[2] == o[0]) << px;
        open += o[0] > 0.97f;
        creased += o[0] < 0.93f;
        const float* g = &frames[23][px * 4];
        ASSERT_TRUE(g[0] < 1e-5f && g[1] < 1e-5f && g[2] > 0.3f) << px;
    }
    EXPECT_GT(open, 200u);
    EXPECT_GT(creased, 5u);
    // Albedo is unlit: the same with the key light off.
    settings.display_mode = 4;
    settings.key_light_intensity = 0.0f;
    const std::vector<float> dark = render(settings);
    ASSERT_EQ(dark.size(), frames[4].size());
    for (size_t i = 0; i < dark.size(); ++i) ASSERT_NEAR(dark[i], frames[4][i], 1e-3f) << i;
}

// The overhang view of the Duck seen from below: its underside faces down
// past the 45 degrees of the default overhang angle and shows red; at an
// angle of 90 degrees nothing overhangs, and the surfaces within ten degrees
// of it show amber.
TEST_F(SampleModel, TheOverhangViewMarksWhatFacesDownPastTheAngle) {
    TW_NEED_DUCK();
    wire::RenderSettings settings = view_settings(18);
    Camera below = duck_camera();
    below.eye.y = 2.0f * below.target.y - below.eye.y;
    const auto count = [&](float threshold) {
        settings.overhang_threshold_deg = threshold;
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, *duck(), below, settings));
        const std::vector<float> picture = tw_render_test::render_picture(device(), req.view);
        std::array<size_t, 3> n{};  // model, red, amber
        for (size_t px = 0; px * 4 < picture.size(); ++px) {
            const float* p = &picture[px * 4];
            if (std::abs(p[0] - settings.background_r) + std::abs(p[1] - settings.background_g) +
                    std::abs(p[2] - settings.background_b) < 0.01f)
                continue;
            ++n[0];
            n[1] += p[0] > 0.8f && p[1] < 0.1f && p[2] < 0.1f;
            n[2] += p[0] > 0.9f && std::abs(p[1] - 0.6f) < 0.05f && p[2] < 0.15f;
        }
        return n;
    };
    const std::array<size_t, 3> usual = count(45.0f), flat = count(90.0f);
    ASSERT_GT(usual[0], 500u);
    EXPECT_GT(usual[1], usual[0] / 8);
    EXPECT_EQ(flat[1], 0u);
    EXPECT_GT(flat[2], 20u);
}

// The print cut takes off what lies above its height over the model's
// base: the Duck cut at half its height keeps its lower half, and its
// inside shows through the cut. The cut comes out alike whether the
// depth-normal prepass (whose depth the main pass starts from) ran or not.
TEST_F(SampleModel, ThePrintCutTakesOffWhatLiesAboveItsHeight) {
    TW_NEED_DUCK();
    const Bounds& b = duck()->bounds;
    const float height = duck()->z_up ? b.max_z - b.min_z : b.max_y - b.min_y;
    ASSERT_GT(height, 0.0f);
    struct Picture {
        size_t model = 0;  // pixels that are not the background
        uint32_t top = 0;  // the first row that holds one
    };
    const auto look = [&](float print_cut, float ao_intensity, const Scene& scene = *duck(),
                          const Camera& camera = duck_camera()) {
        wire::RenderSettings settings = view_settings(0);
        settings.print_cut = print_cut;
        settings.ao_intensity = ao_intensity;
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, settings));
        const std::vector<float> picture = tw_render_test::render_picture(device(), req.view);
        Picture out;
        out.top = settings.output_height;
        for (size_t px = 0; px * 4 < picture.size(); ++px) {
            const float* p = &picture[px * 4];
            if (std::abs(p[0] - settings.background_r) + std::abs(p[1] - settings.background_g) +
                    std::abs(p[2] - settings.background_b) < 0.01f)
                continue;
            ++out.model;
            out.top = std::min(out.top, uint32_t(px / settings.output_width));
        }
        return out;
    };
    struct Case {
        const char* name;
        float ao_intensity;
        bool reflections;  // with occlusion or reflections the prepass runs
    };
    std::vector<size_t> cut_pixels;
    for (const Case& c : {Case{"with the prepass", 1.0f, true}, Case{"without it", 0.0f, false}}) {
        SCOPED_TRACE(c.name);
        device().options.ssr = c.reflections;
        const Picture whole = look(0.0f, c.ao_intensity);
        const Picture cut = look(0.5f * height, c.ao_intensity);
        ASSERT_GT(whole.model, 500u);
        // The head and the upper back are gone, the lower half stays.
        EXPECT_GT(cut.top, whole.top + 10) << whole.top << " " << cut.top;
        EXPECT_LT(cut.model, whole.model * 9 / 10) << whole.model << " " << cut.model;
        EXPECT_GT(cut.model, whole.model / 4) << whole.model << " " << cut.model;
        cut_pixels.push_back(cut.model);
    }
    // The inside seen through the cut is drawn in both: a prepass that kept
    // the cut-off surfaces would hide it behind their depth.
    EXPECT_NEAR(double(cut_pixels[0]), double(cut_pixels[1]), 0.02 * double(cut_pixels[1]));

    // The height is counted from the model's base, not from the world's
    // origin: a block standing from 2 to 4 cut at 1 loses its upper half.
    Scene block;
    block.materials.push_back(Material{});
    tw_render_test::add_box(block, {-1.0f, 2.0f, -1.0f}, {1.0f, 4.0f, 1.0f}, 0);
    tw_render_test::finish_scene(block);
    Camera front;
    front.eye = {0.0f, 3.0f, 7.0f};
    front.target = {0.0f, 3.0f, 0.0f};
    front.up = {0.0f, 1.0f, 0.0f};
    front.fov_y_radians = 0.7f;
    front.near_z = 0.1f;
    front.far_z = 50.0f;
    const Picture whole = look(0.0f, 1.0f, block, front), cut = look(1.0f, 1.0f, block, front);
    ASSERT_GT(whole.model, 500u);
    EXPECT_NEAR(double(cut.model), 0.5 * double(whole.model), 0.1 * double(whole.model));
    EXPECT_GT(cut.top, whole.top + 10) << whole.top << " " << cut.top;
}

// The weights view of a skinned model: the pixels its shown bone does not
// move are blue, the ones it moves warm towards red as its share grows; a
// bone that moves nothing leaves the whole model blue.
TEST_F(SampleModel, TheWeightsViewShowsTheBonesShare) {
    static const std::optional<Scene> man = decode_sample("CesiumMan/glTF_Binary/CesiumMan.glb");
    if (!man) GTEST_SKIP() << "draco's CesiumMan not found under ~/.cache/tarnwick/src";
    wire::RenderSettings settings = view_settings(23);
    const Camera camera = frame_bounds_default(man->bounds, man->z_up != 0, 1.0f, 0.6981317f, 0);
    size_t most_warm = 0;
    for (uint32_t bone = 0; bone < 8; ++bone) {
        settings.weight_bone = bone;
        Built_Request req;
        ASSERT_TRUE(tw_render_test::write_built(req, *man, camera, settings));
        const std::vector<float> picture = tw_render_test::render_picture(device(), req.view);
        size_t warm = 0, blue = 0;
        for (size_t px = 0; px * 4 < picture.size(); ++px) {
            const float* p = &picture[px * 4];
            warm += p[0] > 0.3f && p[2] < 0.05f;
            blue += p[2] > 0.4f && p[0] < 0.05f && p[1] < 0.2f;
        }
        EXPECT_GT(blue, 100u) << bone;
        if (bone == 0) { EXPECT_EQ(warm, 0u); }
        most_warm = std::max(most_warm, warm);
    }
    EXPECT_GT(most_warm, 30u);
}

// A presentation floor seen from low down, its horizon in the picture: the
// floor reaches the bottom of the picture and fades into the background
// toward the horizon, never ending in a hard line across it. (The camera's
// planes used to cut it: the far plane before the fade, the near one under
// the camera.)
TEST_F(SampleModel, TheFloorFadesIntoTheBackgroundAtTheHorizon) {
    TW_NEED_DUCK();
    wire::RenderSettings settings;
    settings.output_width = settings.output_height = 512;
    settings.flags = 0x00740060;  // the presentation floor, no grid, no jitter
    settings.supersample = 1;
    settings.backdrop_source = 1;  // the colour backdrop
    Camera camera = duck_camera();
    // Lower the eye to just above the floor, looking level.
    const Bounds& b = duck()->bounds;
    const float floor_y = b.min_y, size = b.max_y - b.min_y;
    camera.eye.y = floor_y + 0.4f * size;
    camera.target.y = camera.eye.y;
    Built_Request req;
    ASSERT_TRUE(tw_render_test::write_built(req, *duck(), camera, settings));
    const std::vector<float> picture = tw_render_test::render_picture(device(), req.view);
    ASSERT_FALSE(picture.empty());
    const int w = int(settings.output_width), h = int(settings.output_height);
    auto green = [&](int x, int y) { return picture[(size_t(y) * w + x) * 4 + 1]; };
    // Columns clear of the Duck, at both sides.
    for (const int x : {4, w - 5}) {
        const float floor = green(x, h - 1), sky = green(x, 0);
        ASSERT_GT(std::abs(floor - sky), 0.05f) << x << ": no floor at the bottom";
        float worst = 0.0f;
        for (int y = 1; y < h; ++y) worst = std::max(worst, std::abs(green(x, y) - green(x, y - 1)));
        EXPECT_LT(worst, 0.5f * std::abs(floor - sky)) << "a hard edge in column " << x;
    }
}

// The same low view, row by row across the horizon: on every row the floor
// shows as much as the plan's fade gives its floor point (whole nearer than
// the fade start, gone beyond the fade end, smoothly between), with the
// distances the horizon rule widened for this eye, measured from the
// ground point along the floor. The rule's band lies between about 1/57
// and 1/115 radian below the horizon whatever the eye's height, a few rows
// of the picture: the floor meets the backdrop in a narrow fade.
TEST_F(SampleModel, TheHorizonFadeLiesBetweenThePlansFadeDistances) {
    TW_NEED_DUCK();
    wire::RenderSettings settings;
    settings.output_width = settings.output_height = 512;
    settings.supersample = 1;
    settings.backdrop_source = 1;
    settings.bloom_intensity = 0.0f;
    Camera camera = duck_camera();
    const Bounds& b = duck()->bounds;
    camera.eye.y = b.min_y + 0.4f * (b.max_y - b.min_y);
    camera.target.y = camera.eye.y;
    Built_Request req;
    auto frame = [&](uint32_t flags) {
        settings.flags = flags;
        EXPECT_TRUE(tw_render_test::write_built(req, *duck(), camera, settings));
        return tw_render_test::render_picture(device(), req.view);
    };
    // The presentation floor without its grid, and no floor; no jitter.
    const std::vector<float> floor = frame(0x00740060), bare = frame(0x00740000);
    ASSERT_FALSE(floor.empty());
    ASSERT_EQ(floor.size(), bare.size());
    Render_Target* target = nullptr;
    ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
    settings.flags = 0x00740060;
    ASSERT_TRUE(tw_render_test::write_built(req, *duck(), camera, settings));
    const Ground_Plan plan = ground_plan_of(scene_box(target->forward), req.view, device().report.tier, device().options);
    ASSERT_GT(plan.fade_end, 9.0f * (b.max_y - b.min_y)) << "the horizon rule did not widen the fade";
    const int w = int(settings.output_width), h = int(settings.output_height);
    const Mat4 inverse = matrix_inverse(view_projection_of(req.view));
    // How far along the floor from the ground point the floor point seen
    // through a pixel centre lies; negative above the horizon.
    auto reach_at = [&](int x, int y) {
        const float nx = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f, ny = 1.0f - (float(y) + 0.5f) / float(h) * 2.0f;
        const Vec4 a = mat4_apply(inverse, {nx, ny, 0.0f, 1.0f}), c = mat4_apply(inverse, {nx, ny, 1.0f, 1.0f});
        const double p[3] = {a.x / a.w, a.y / a.w, a.z / a.w}, q[3] = {c.x / c.w, c.y / c.w, c.z / c.w};
        double dn = 0, pn = 0;
        for (int k = 0; k < 3; ++k) {
            dn += (q[k] - p[k]) * plan.normal[size_t(k)];
            pn += (plan.point[size_t(k)] - p[k]) * plan.normal[size_t(k)];
        }
        const double t = pn / dn;
        if (!(std::abs(dn) > 1e-12) || !(t > 0)) return -1.0;
        double along = 0;
        for (int k = 0; k < 3; ++k) {
            if (plan.normal[size_t(k)] != 0.0f) continue;
            const double d = p[k] + t * (q[k] - p[k]) - plan.point[size_t(k)];
            along += d * d;
        }
        return std::sqrt(along);
    };
    auto green = [&](const std::vector<float>& pic, int x, int y) { return pic[(size_t(y) * w + x) * 4 + 1]; };
    for (const int x : {4, w - 5}) {
        SCOPED_TRACE(x);
        // The floor's own level in this column: its rows nearer than the
        // fade start (the floor is lit alike all over, no sky in it).
        std::vector<float> near;
        for (int y = 0; y < h; ++y)
            if (const double r = reach_at(x, y); r >= 0 && r < plan.fade_start) near.push_back(green(floor, x, y));
        ASSERT_FALSE(near.empty());
        std::nth_element(near.begin(), near.begin() + near.size() / 2, near.end());
        const float level = near[near.size() / 2];
        int fading = 0;
        for (int y = 0; y < h; ++y) {
            const double r = reach_at(x, y);
            if (r < 0) continue;
            const float without = green(bare, x, y);
            ASSERT_GT(level - without, 0.05f) << "no floor to fade at row " << y;
            const double t = std::clamp((r - plan.fade_start) / (plan.fade_end - plan.fade_start), 0.0, 1.0);
            const double wanted = 1.0 - t * t * (3.0 - 2.0 * t);
            const double seen = (green(floor, x, y) - without) / (level - without);
            EXPECT_NEAR(seen, wanted, 0.1) << "row " << y << ", " << r << " along the floor";
            fading += wanted > 0.02 && wanted < 0.98;
        }
        // The rule's band is a few rows of the picture.
        EXPECT_GE(fading, 2);
        EXPECT_LE(fading, 12);
    }
}

// A shadow catcher over a transparent background, through --render and
// --tonemap (each mode brings its own device, so no fixture holds one)
// as a user runs them: the PNG keeps the frame's alpha, opaque on
// the Duck, clear around it and partly covered only where its shadow falls
// under it.
TEST(SampleModelModes, ACatchersPngKeepsTheShadowInItsAlpha) {
    TW_NEED_DUCK();
    wire::RenderSettings settings;
    settings.output_width = settings.output_height = 256;
    settings.flags = 0x00740020;  // the ground as a shadow catcher (bit 5), no jitter
    settings.supersample = 1;
    settings.background_a = 0.0f;
    const auto rig = wire::default_light_rig();
    const std::vector<uint8_t> bytes = wire::write_request(
        {.scene = *duck(), .camera = duck_camera(), .settings = settings, .lights = rig, .request_id = 1,
         .sample_budget = 1});
    ASSERT_FALSE(bytes.empty());
    tw_test::TempDir dir;
    tw_test::write_all(dir / "catcher.twire", bytes);
    const std::string dump = (dir / "catcher.f32").string(), png = (dir / "catcher.png").string();
    const auto rendered = tw_render_test::run_helper({"--render", (dir / "catcher.twire").string(), "--out", dump});
    ASSERT_EQ(rendered.code, 0) << rendered.err;
    const auto toned = tw_render_test::run_helper({"--tonemap", dump, "--out", png});
    ASSERT_EQ(toned.code, 0) << toned.err;
    const std::vector<uint8_t> file = tw_test::read_all(png);
    const DecodeOutcome decoded = image_decoders().decode(ByteView(file.data(), file.size()));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const Image& image = decoded.value();
    const int w = int(image.width), h = int(image.height);
    ASSERT_EQ(w, 256);
    auto alpha = [&](int x, int y) { return image.pixels[(size_t(y) * w + x) * 4 + 3]; };
    int x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (alpha(x, y) > 0.996f) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    ASSERT_LT(x0, x1) << "no opaque Duck";
    size_t partial = 0;
    const int margin = (x1 - x0) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float a = alpha(x, y);
            if (a <= 0.004f || a > 0.996f) continue;
            ++partial;
            ASSERT_GE(y, (y0 + y1) / 2) << x << "," << y << " above the Duck's middle";
            ASSERT_TRUE(x >= x0 - margin && x <= x1 + margin) << x << "," << y << " beside the Duck";
        }
    EXPECT_GT(partial, 20u) << "no shadow in the alpha";
    for (int x = 0; x < w; ++x) ASSERT_LE(alpha(x, 0), 0.004f) << x;  // the top row is clear
}

// 4x multisampling, as the viewer asks for it (bits 30 and 31 hold the rung
// minus one), on a device whose multisample probe failed: the frame is
// delivered at one sample and says so. (Whether a device can multisample at
// all is measured by the helper, in a process of its own: lavapipe before
// Mesa 23 ends the process in the resolve.)
TEST_F(SampleModel, AFrameOfADeviceThatCannotMultisampleIsDeliveredAndMarkedDegraded) {
    TW_NEED_DUCK();
    Render_Target* target = nullptr;
    ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
    target->multisample_refused = true;
    wire::RenderSettings settings;
    settings.output_width = settings.output_height = 128;
    settings.flags = 0x807400E6;
    uint32_t fallback = 0;
    const std::vector<float> picture = render(settings, &fallback);
    target->multisample_refused = false;
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(target->pool.contexts[0].sample_count, 1u);
    EXPECT_NE(fallback & wire::Degraded_Multisamples, 0u);
    // Every pixel was written, and the Duck is in the middle.
    for (float v : picture) ASSERT_TRUE(std::isfinite(v) && v >= 0.0f);
    const float* centre = &picture[(size_t(64) * 128 + 64) * 4];
    EXPECT_GT(centre[0], centre[2] + 0.05f);  // yellow
}

}  // namespace
