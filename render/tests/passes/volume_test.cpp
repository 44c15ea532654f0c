// Volumes: the lighting volumes' sizes and the blackbody colours as tables,
// the frames a volume is refused for, then on the real device a fog grid in
// front of a box (dark fog darkens it, bright fog lights the background),
// and which frames recompute the light and the sky volumes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "passes/ground/ground_veil.h"
#include "passes/volume/volume_pass.h"
#include "sample_pictures.h"
#include "samples.h"
#include "target/target.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::add_box;
using tw_render_test::Built_Request;
using tw_render_test::finish_scene;
using tw_render_test::GpuTest;
using tw_render_test::Picture;

using Side3 = std::array<uint32_t, 3>;

TEST(VolumeSizes, LightVolumesHalveAndTheAmbientStopsAtSixtyFour) {
    struct Case {
        Side3 grid, light;
        std::array<Side3, 4> down;
        Side3 ambient;
    };
    const Case cases[] = {
        {{200, 20, 1}, {200, 20, 1}, {{{100, 10, 1}, {50, 5, 1}, {25, 2, 1}, {12, 1, 1}}}, {64, 20, 1}},
        {{256, 256, 256}, {256, 256, 256}, {{{128, 128, 128}, {64, 64, 64}, {32, 32, 32}, {16, 16, 16}}}, {64, 64, 64}},
        {{1, 1, 1}, {1, 1, 1}, {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}}, {1, 1, 1}},
        {{3, 65, 7}, {3, 65, 7}, {{{1, 32, 3}, {1, 16, 1}, {1, 8, 1}, {1, 4, 1}}}, {3, 64, 7}},
    };
    for (const Case& c : cases) {
        const Volume_Sizes s = volume_sizes_for(c.grid[0], c.grid[1], c.grid[2]);
        EXPECT_EQ(s.light, c.light) << c.grid[0] << " x " << c.grid[1] << " x " << c.grid[2];
        EXPECT_EQ(s.down, c.down) << c.grid[0] << " x " << c.grid[1] << " x " << c.grid[2];
        EXPECT_EQ(s.ambient, c.ambient) << c.grid[0] << " x " << c.grid[1] << " x " << c.grid[2];
    }
}

TEST(VolumeBlackbody, ColoursHaveLuminanceOneAndWarmFromRed) {
    const Blackbody_Table t = volume_blackbody_table();
    int first_blue = -1;
    for (int i = 0; i < 16; ++i) {
        const float r = t[size_t(i) * 4], g = t[size_t(i) * 4 + 1], b = t[size_t(i) * 4 + 2];
        EXPECT_NEAR(0.2126f * r + 0.7152f * g + 0.0722f * b, 1.0f, 1e-5f) << i;
        EXPECT_EQ(t[size_t(i) * 4 + 3], 0.0f);
        if (first_blue < 0 && b > 0.0f) first_blue = i;
    }
    // 700 K and 826.7 K: pure red.
    for (int i : {0, 1}) {
        EXPECT_NEAR(t[size_t(i) * 4], 4.7037f, 1e-3f) << i;
        EXPECT_EQ(t[size_t(i) * 4 + 1], 0.0f) << i;
        EXPECT_EQ(t[size_t(i) * 4 + 2], 0.0f) << i;
    }
    EXPECT_NEAR(t[60], 1.976f, 2e-3f);
    EXPECT_NEAR(t[61], 0.794f, 2e-3f);
    EXPECT_NEAR(t[62], 0.164f, 2e-3f);
    EXPECT_EQ(first_blue, 10);  // about 1966.7 K
}

// A request view holding only a volume head (the frame's procedures read
// the head and the settings).
Request_View volume_view(const Mat4& placement) {
    Request_View v;
    std::memcpy(v.volume.head + 16, placement.m, 64);
    const float albedo[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    std::memcpy(v.volume.head + 80, albedo, 16);
    v.header.settings.key_light_dir_x = 0.3f;
    v.header.settings.key_light_dir_y = 1.0f;
    v.header.settings.key_light_dir_z = 0.2f;
    return v;
}

Mat4 scaled(float sx, float sy, float sz) {
    Mat4 m;
    m.m[0] = sx;
    m.m[5] = sy;
    m.m[10] = sz;
    return m;
}

TEST(VolumePlacement, ZeroScaleOrAVanishingLightGivesNoVolume) {
    const Side3 light = {32, 32, 32};
    struct Case {
        Mat4 placement;
        bool drawable;
    };
    Mat4 flat_along_light = scaled(1, 1, 1);
    // Columns x and y only: the light's direction has no image along z.
    flat_along_light.m[10] = 0.0f;
    const Case cases[] = {{scaled(2, 2, 2), true}, {scaled(0, 0, 0), false}, {scaled(1, 0, 1), false},
                          {flat_along_light, false}, {scaled(1e-8f, 1e-8f, 1e-8f), false}};
    for (const Case& c : cases) {
        Request_View v = volume_view(c.placement);
        const Volume_Key key = volume_key_of(v);
        const Volume_Placement p = volume_placement_of(v, key, light);
        EXPECT_EQ(p.drawable, c.drawable) << c.placement.m[0] << " " << c.placement.m[5] << " " << c.placement.m[10];
        if (!p.drawable) continue;
        // A step is two voxels of the longest side in volume space, and its
        // world length is the step factor (the light direction is a unit).
        const float uvw = std::sqrt(p.light_step.x * p.light_step.x + p.light_step.y * p.light_step.y +
                                    p.light_step.z * p.light_step.z);
        EXPECT_NEAR(uvw, 2.0f / 32.0f, 1e-6f);
        EXPECT_TRUE(std::isfinite(p.step));
    }
}

TEST(VolumeUniforms, StayFiniteForEveryAlbedoAndDroplet) {
    const Side3 light = {16, 16, 16};
    for (float albedo : {0.0f, 0.5f, 1.0f}) {
        for (float droplet : {0.0f, 5.0f, 20.0f, 50.0f, 1000.0f}) {
            Request_View v = volume_view(scaled(2, 1, 4));
            v.header.settings.volume_flags = 1;
            for (float& a : v.header.settings.volume_albedo) a = albedo;
            v.header.settings.volume_droplet_um = droplet;
            const Volume_Key key = volume_key_of(v);
            const Volume_Placement p = volume_placement_of(v, key, light);
            ASSERT_TRUE(p.drawable);
            const Volume_Uniforms u = volume_uniforms_of(v, p, key, light, {});
            const float* words = reinterpret_cast<const float*>(&u);
            for (size_t i = 0; i < sizeof u / 4; ++i)
                ASSERT_TRUE(std::isfinite(words[i])) << "word " << i << " albedo " << albedo << " droplet " << droplet;
            EXPECT_LE(u.scatter_albedo, albedo + 1e-6f);
            EXPECT_GT(u.phase[0], 0.0f);
            EXPECT_LT(u.phase[0], 1.0f);
            // The voxel size is the mean of the axes' lengths over their voxels.
            EXPECT_NEAR(u.voxel_size, (2.0f / 16 + 1.0f / 16 + 4.0f / 16) / 3.0f, 1e-6f);
        }
    }
    // Without a key direction the fixed one is taken, unit length.
    Request_View v = volume_view(scaled(1, 1, 1));
    v.header.settings.key_light_dir_x = v.header.settings.key_light_dir_y = v.header.settings.key_light_dir_z = 0;
    const Volume_Key key = volume_key_of(v);
    EXPECT_NEAR(key.k.x * key.k.x + key.k.y * key.k.y + key.k.z * key.k.z, 1.0f, 1e-5f);
}

const std::vector<wire::LightRecord>& tw_render_test_rig() {
    static const auto rig = wire::default_light_rig();
    static const std::vector<wire::LightRecord> lights(rig.begin(), rig.end());
    return lights;
}

class VolumePicture : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    static wire::RenderSettings settings() {
        wire::RenderSettings s;
        s.output_width = s.output_height = 64;
        s.flags = 0x00740000;  // no floor, no jitter
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        s.ao_intensity = 0.0f;
        s.background_r = s.background_g = s.background_b = 0.0f;
        s.background_a = 1.0f;
        return s;
    }
    Picture render(Built_Request& req) {
        Picture p;
        p.w = p.h = 64;
        if (req.size) p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
    }
};

Camera front_camera() {
    Camera c;
    c.eye = {0.0f, 0.0f, 4.0f};
    c.target = {0.0f, 0.0f, 0.0f};
    c.up = {0.0f, 1.0f, 0.0f};
    c.fov_y_radians = 0.7f;
    c.near_z = 0.1f;
    c.far_z = 100.0f;
    return c;
}

// A white box and, when `fog` is set, a slab of uniform fog in front of it
// covering the left half of the picture's middle.
Scene box_behind_fog(bool fog, float albedo, float density) {
    Scene scene;
    Material white;
    white.base_color_r = white.base_color_g = white.base_color_b = 0.8f;
    scene.materials.push_back(white);
    add_box(scene, {-0.6f, -0.6f, -0.5f}, {0.6f, 0.6f, 0.0f}, 0);
    finish_scene(scene);
    if (fog) {
        SceneVolume& v = scene.volume;
        v.width = v.height = v.depth = 8;
        v.density.resize(512);
        for (size_t i = 0; i < 512; ++i) v.density.mutable_data()[i] = density;
        Mat4 m = scaled(1.2f, 1.6f, 0.8f);
        m.m[12] = -1.2f;
        m.m[13] = -0.8f;
        m.m[14] = 0.3f;
        v.placement = m;
        v.albedo[0] = v.albedo[1] = v.albedo[2] = albedo;
        v.albedo[3] = 1.0f;
    }
    return scene;
}

TEST_F(VolumePicture, DarkFogDarkensTheBoxAndBrightFogShowsOverTheBackground) {
    Built_Request plain, dark, bright;
    ASSERT_TRUE(tw_render_test::write_built(plain, box_behind_fog(false, 0, 0), front_camera(), settings()));
    ASSERT_TRUE(tw_render_test::write_built(dark, box_behind_fog(true, 0.0f, 3.0f), front_camera(), settings(), tw_render_test_rig(), 2));
    ASSERT_TRUE(
        tw_render_test::write_built(bright, box_behind_fog(true, 1.0f, 3.0f), front_camera(), settings(), tw_render_test_rig(), 3));
    const Picture a = render(plain), b = render(dark), c = render(bright);
    ASSERT_FALSE(a.pixels.empty());
    ASSERT_FALSE(b.pixels.empty());
    ASSERT_FALSE(c.pixels.empty());
    tw_render_test::keep_picture(a, "volume_none");
    tw_render_test::keep_picture(b, "volume_dark_fog");
    tw_render_test::keep_picture(c, "volume_bright_fog");
    for (float v : b.pixels) ASSERT_TRUE(std::isfinite(v));
    for (float v : c.pixels) ASSERT_TRUE(std::isfinite(v));
    // The box's left part lies behind the fog, its right part does not.
    const float* box_left = a.at(24, 32);
    const float* fogged_left = b.at(24, 32);
    ASSERT_GT(box_left[1], 0.05f) << "the box is lit";
    EXPECT_LT(fogged_left[1], box_left[1] * 0.5f) << "dark fog in front of the box";
    EXPECT_NEAR(b.at(44, 32)[1], a.at(44, 32)[1], 1e-3f) << "the box beside the fog";
    // Bright fog over the background (left edge, outside the box) shows the
    // light it scatters; outside the fog the background stays black.
    EXPECT_GT(c.at(8, 32)[1], 0.01f);
    EXPECT_NEAR(c.at(60, 4)[1], 0.0f, 1e-4f);
}

// Bit 1 of the volume flags, the inner glow, adds the light the medium
// scatters more than once: the bright fog over the box and the background
// is lighter with it and keeps its single scattering without it, and the
// pixels the fog does not cover are the same either way.
TEST_F(VolumePicture, TheInnerGlowLightensTheFogAndNothingBesideIt) {
    Built_Request plain, glowing, flat;
    wire::RenderSettings off = settings();
    off.volume_flags = 0;
    ASSERT_EQ(settings().volume_flags, 2u);
    ASSERT_TRUE(tw_render_test::write_built(plain, box_behind_fog(false, 0, 0), front_camera(), settings()));
    ASSERT_TRUE(tw_render_test::write_built(glowing, box_behind_fog(true, 1.0f, 3.0f), front_camera(), settings(),
                                            tw_render_test_rig(), 2));
    ASSERT_TRUE(
        tw_render_test::write_built(flat, box_behind_fog(true, 1.0f, 3.0f), front_camera(), off, tw_render_test_rig(), 3));
    const Picture none = render(plain), on = render(glowing), without = render(flat);
    ASSERT_FALSE(none.pixels.empty());
    ASSERT_FALSE(on.pixels.empty());
    ASSERT_FALSE(without.pixels.empty());
    tw_render_test::keep_picture(on, "volume_inner_glow_on");
    tw_render_test::keep_picture(without, "volume_inner_glow_off");
    size_t covered = 0, lighter = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float* n = none.at(x, y);
            const float* a = on.at(x, y);
            const float* b = without.at(x, y);
            for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(b[c]));
            const bool fogged = std::fabs(a[1] - n[1]) > 1e-4f;
            if (!fogged) {
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(b[c], a[c], 1e-4f) << x << " " << y << " beside the fog";
                continue;
            }
            ++covered;
            EXPECT_GT(b[1], 0.0f) << x << " " << y << " the single scattering stays";
            lighter += a[1] > b[1] * 1.05f + 1e-4f;
        }
    ASSERT_GT(covered, 300u) << "the fog covers the picture's left middle";
    EXPECT_GT(lighter, covered * 9 / 10) << "the inner glow lightens the fog";
    EXPECT_GT(on.at(8, 32)[1], without.at(8, 32)[1] * 1.2f) << "over the background";
    EXPECT_GT(on.at(24, 32)[1], without.at(24, 32)[1] * 1.2f) << "over the box";
}

// A fog cube with no mesh beside it: the ground is placed under the cube's
// own bounds, as under a mesh's, so the grid asked for shows below it (a
// volume alone had no box, and with it no floor, grid or backdrop), and the
// cube itself shows over the background.
TEST_F(VolumePicture, AVolumeAloneIsGroundedByItsOwnBounds) {
    Scene scene;
    SceneVolume& v = scene.volume;
    v.width = v.height = v.depth = 8;
    v.density.resize(512);
    for (size_t i = 0; i < 512; ++i) v.density.mutable_data()[i] = 3.0f;
    Mat4 cube = scaled(1.0f, 1.0f, 1.0f);
    cube.m[12] = cube.m[13] = cube.m[14] = -0.5f;
    v.placement = cube;
    v.albedo[0] = v.albedo[1] = v.albedo[2] = 1.0f;
    scene.bounds = Bounds{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    scene.revision = 1;
    Camera camera = front_camera();
    camera.eye = {0.0f, 1.2f, 3.0f};
    camera.target = {0.0f, -0.2f, 0.0f};
    auto shoot = [&](bool grid, const char* name) {
        wire::RenderSettings s = settings();
        if (grid) s.flags |= 1u << 7;
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s));
        placed_destroy();
        Picture p = render(req);
        tw_render_test::keep_picture(p, name);
        return p;
    };
    const Picture bare = shoot(false, "volume_alone"), grid = shoot(true, "volume_alone_grid");
    ASSERT_FALSE(bare.pixels.empty());
    ASSERT_FALSE(grid.pixels.empty());
    // The cube's middle scatters light; the background above it is black.
    EXPECT_GT(bare.at(32, 30)[1], 0.02f);
    EXPECT_NEAR(bare.at(32, 2)[1], 0.0f, 1e-4f);
    // The grid's lines in the rows under the cube.
    float changed = 0.0f;
    for (int y = 52; y < 64; ++y)
        for (int x = 0; x < 64; ++x) changed = std::max(changed, std::fabs(grid.at(x, y)[1] - bare.at(x, y)[1]));
    EXPECT_GT(changed, 0.05f) << "no grid under the volume";
}

// The same request with one float of the volume's placement record (record
// 0, columns x, y, z axis, then the translation) changed, as a host that
// moves or scales the volume's node sends.
void patch_placement(const Built_Request& from, Built_Request& to, uint32_t word, float factor, float add) {
    std::vector<uint8_t> bytes(from.bytes().begin(), from.bytes().end());
    ASSERT_GE(from.view.placements.size(), 1u);
    const size_t at = size_t(reinterpret_cast<const uint8_t*>(&from.view.placements[0]) - from.bytes().data()) + 4 * word;
    float v = 0.0f;
    std::memcpy(&v, bytes.data() + at, 4);
    v = v * factor + add;
    std::memcpy(bytes.data() + at, &v, 4);
    ASSERT_TRUE(tw_render_test::read_built(to, bytes));
}

TEST_F(VolumePicture, TheKeyLightRelightsOnlyTheLightVolumeAndAMoveNeither) {
    // The volume hangs from the box's node (placement 0): a move of the node
    // moves both.
    const Scene scene = box_behind_fog(true, 0.9f, 1.0f);
    wire::RenderSettings turned = settings();
    turned.key_light_dir_x += 0.5f;
    Built_Request first, again, lit, moved, grown;
    ASSERT_TRUE(tw_render_test::write_built(first, scene, front_camera(), settings()));
    ASSERT_TRUE(tw_render_test::write_built(again, scene, front_camera(), settings()));
    ASSERT_TRUE(tw_render_test::write_built(lit, scene, front_camera(), turned));
    patch_placement(lit, moved, 9, 1.0f, 0.25f);  // the x translation
    patch_placement(moved, grown, 0, 1.5f, 0.0f);  // the x axis's length
    ASSERT_FALSE(render(first).pixels.empty());
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    const Volume_Pass& pass = t->frame.volume;
    ASSERT_TRUE(volume_ready(pass));
    EXPECT_EQ(pass.light_runs, 1u);
    EXPECT_EQ(pass.ambient_runs, 1u);
    struct Step {
        const char* what;
        Built_Request* request;
        uint64_t light, ambient;  // the runs so far
    };
    const Step steps[] = {{"the same request", &again, 1, 1},
                          {"the key light turned", &lit, 2, 1},
                          {"the volume moved", &moved, 2, 1},
                          {"the volume scaled", &grown, 3, 2}};
    for (const Step& s : steps) {
        ASSERT_FALSE(render(*s.request).pixels.empty()) << s.what;
        EXPECT_EQ(pass.light_runs, s.light) << s.what;
        EXPECT_EQ(pass.ambient_runs, s.ambient) << s.what;
    }
}

TEST_F(VolumePicture, AZeroScalePlacementDrawsNoVolumeAndWarnsOnce) {
    Scene scene = box_behind_fog(true, 0.0f, 3.0f);
    scene.volume.placement = scaled(0, 0, 0);
    Built_Request req, plain;
    ASSERT_TRUE(tw_render_test::write_built(req, scene, front_camera(), settings()));
    ASSERT_TRUE(tw_render_test::write_built(plain, box_behind_fog(false, 0, 0), front_camera(), settings(), tw_render_test_rig(), 2));
    tw_render_test::clear_log();
    const Picture a = render(req);
    const Picture again = render(req);
    const Picture b = render(plain);
    ASSERT_FALSE(a.pixels.empty());
    ASSERT_FALSE(b.pixels.empty());
    EXPECT_EQ(tw_render_test::difference(a, b, 1e-4f).changed, 0u);
    size_t warnings = 0;
    for (const std::string& line : tw_render_test::log_lines())
        warnings += line.find("volume: its placement cannot be inverted") != std::string::npos;
    EXPECT_EQ(warnings, 1u) << tw_render_test::log_text();
}

}  // namespace

namespace {

// Which grid form a frame draws, for each pipeline the device made.
TEST(GridForm, GlassNeedsAVeilAndTheLayersAndFallsBackToTheVeilThenThePlainGrid) {
    Ground_Veils made;
    made.glass = {VkPipeline(uintptr_t(1)), VkPipeline(uintptr_t(2))};
    made.veil = {VkPipeline(uintptr_t(3)), VK_NULL_HANDLE};
    Ground_Veils veil_only;
    veil_only.veil = made.veil;
    struct Case {
        bool veil, glass;
        const Ground_Veils* veils;
        Grid_Form form;
    };
    const Ground_Veils none;
    const Case cases[] = {
        {false, false, &made, Grid_Form::Plain}, {false, true, &made, Grid_Form::Plain},
        {true, false, &made, Grid_Form::Veil},   {true, true, &made, Grid_Form::Glass},
        {true, true, &veil_only, Grid_Form::Veil}, {true, true, &none, Grid_Form::Plain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid_form_for(c.veil, c.glass, *c.veils, false), c.form) << c.veil << c.glass;
    // The soft form is taken where it was made; the veil's soft form was
    // not, so the soft veil request falls back to the plain grid's form 0.
    EXPECT_EQ(grid_form_for(true, true, made, true), Grid_Form::Glass);
}

// A grid under a slab of dark fog on its left: with the veil the lines
// under the fog fade with it; with TARNWICK_GRID_VEIL off they are drawn
// over the fog at full strength. Lines away from the fog stay as they are.
TEST_F(VolumePicture, TheGridFadesUnderTheFogUnlessTheVeilIsOff) {
    Scene scene = box_behind_fog(true, 0.0f, 3.0f);
    Mat4 slab = scaled(2.2f, 0.9f, 6.0f);
    slab.m[12] = -3.0f;
    slab.m[13] = -0.7f;
    slab.m[14] = -3.0f;
    scene.volume.placement = slab;
    Camera camera = front_camera();
    camera.eye = {0.0f, 3.0f, 5.0f};
    camera.target = {0.0f, -0.6f, 0.0f};
    wire::RenderSettings s = settings();
    s.output_width = s.output_height = 128;
    s.flags |= 1u << 7;  // the grid alone
    Built_Request req;
    ASSERT_TRUE(tw_render_test::write_built(req, scene, camera, s));
    auto render_big = [&](bool veil) {
        device().options.grid_veil = veil;
        Picture p;
        p.w = p.h = 128;
        p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
    };
    // The target is made anew for the second frame, so that it is drawn
    // rather than taken from the finished samples.
    const Picture veiled = render_big(true);
    placed_destroy();
    const Picture plain = render_big(false);
    ASSERT_FALSE(veiled.pixels.empty());
    ASSERT_FALSE(plain.pixels.empty());
    tw_render_test::keep_picture(veiled, "volume_grid_veiled");
    tw_render_test::keep_picture(plain, "volume_grid_veil_off");
    auto pixel = [&](Vec3 p) {
        const Vec4 c = mat4_apply(view_projection_of(req.view), {p.x, p.y, p.z, 1.0f});
        return std::pair<int, int>{int((c.x / c.w + 1.0f) * 0.5f * 128.0f), int((1.0f - c.y / c.w) * 0.5f * 128.0f)};
    };
    // The strongest line pixel near a point of the line z = 0 (a major line
    // through the box's centre).
    auto brightest = [&](const Picture& p, Vec3 at) {
        const auto [x, y] = pixel(at);
        float best = 0.0f;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) best = std::max(best, p.at(x + dx, y + dy)[1]);
        return best;
    };
    const Vec3 fogged{-1.8f, -0.6f, 0.0f}, open{1.8f, -0.6f, 0.0f};
    EXPECT_GT(brightest(plain, fogged), 0.1f) << "the line drawn over the fog";
    EXPECT_LT(brightest(veiled, fogged), brightest(plain, fogged) * 0.3f) << "the line under the veil";
    EXPECT_NEAR(brightest(veiled, open), brightest(plain, open), 1e-3f) << "a line away from the fog";
    EXPECT_GT(brightest(veiled, open), 0.1f);
}

}  // namespace

// teem's NRRD scalar field (fmob-c4h.nrrd, 32 x 40 x 16 doubles, fetched by
// tools/fetch-model-samples.sh) opens as the surface its reader finds, and
// the same samples behind a .dat descriptor give the same picture.
class RealVolumePicture : public VolumePicture {
protected:
    Picture render_model(const Scene& scene, uint64_t id) {
        wire::RenderSettings s = settings();
        s.output_width = s.output_height = 128;
        const Camera camera = frame_bounds_default(scene.bounds, scene.z_up != 0, 1.0f, 0.6981317f, 0);
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s, tw_render_test_rig(), id));
        Picture p;
        p.w = p.h = 128;
        if (req.size) p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
    }
};

TEST_F(RealVolumePicture, TeemsNrrdFieldDrawsAndItsSamplesBehindADatDescriptorDrawAlike) {
    const Scene* nrrd = tw_render_test::sample_model("samples-teem-data", "fmob-c4h.nrrd");
    if (!nrrd) GTEST_SKIP() << "teem's data/fmob-c4h.nrrd not found (run tools/fetch-model-samples.sh)";
    ASSERT_FALSE(nrrd->positions.empty()) << "the field's surface";
    // The attached samples follow the header's blank line.
    const std::filesystem::path source =
        tw_test::sample_folder("samples-teem-data", "fetch-model-samples.sh") / "fmob-c4h.nrrd";
    const std::vector<uint8_t> bytes = tw_test::read_sample(source);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t blank = text.find("\n\n");
    ASSERT_NE(blank, std::string_view::npos);
    ASSERT_EQ(bytes.size() - (blank + 2), size_t(32) * 40 * 16 * 8);
    const tw_test::TempDir dir;
    {
        std::ofstream raw(dir.path() / "fmob.raw", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(bytes.data() + blank + 2), std::streamsize(bytes.size() - blank - 2));
        std::ofstream(dir.path() / "fmob.dat") << "ObjectFileName: fmob.raw\r\nResolution: 32 40 16\r\n"
                                                "SliceThickness: 1 1 1\r\nFormat: DOUBLE\r\n";
    }
    const std::optional<Scene> dat = tw_render_test::decode_sample_file(dir.path() / "fmob.dat");
    ASSERT_TRUE(dat) << "the .dat descriptor";
    EXPECT_EQ(dat->positions.size(), nrrd->positions.size());

    const Picture a = render_model(*nrrd, 1), b = render_model(*dat, 2);
    ASSERT_FALSE(a.pixels.empty());
    ASSERT_FALSE(b.pixels.empty());
    tw_render_test::keep_picture(a, "volume_teem_nrrd");
    tw_render_test::keep_picture(b, "volume_teem_dat");
    for (float v : a.pixels) ASSERT_TRUE(std::isfinite(v));
    Picture empty = a;
    std::fill(empty.pixels.begin(), empty.pixels.end(), 0.0f);
    const size_t drawn = tw_render_test::difference(a, empty, 0.02f).changed;
    EXPECT_GT(drawn, 128u * 128u / 10) << "the surface covers a good part of the framed picture";
    EXPECT_LT(drawn, 128u * 128u * 9 / 10) << "the framing leaves background around it";
    EXPECT_EQ(tw_render_test::difference(a, b, 1e-3f).changed, 0u);
}
