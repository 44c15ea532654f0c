// Environment probes on the GPU side: the placement key, the capture's
// clipping and face cameras against the projection that reads the
// captured faces, and a floor scene with a roof rendered with and without
// its probes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "frame_data/frame_math.h"
#include "gpu_test_support.h"
#include "passes/env_probe/env_probe_gpu.h"
#include "sample_pictures.h"
#include "target/target.h"
#include "tarnwick/base/half.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::GpuTest;
using tw_render_test::Picture;

TEST(EnvProbeKey, WhatPlacesTheProbesAgain) {
    Request_View r;
    r.header.settings.flags &= ~(1u << 18);
    Sky_Field sky;
    sky.valid = true;
    sky.geometry_key = 5;
    const Env_Probe_Key base = env_probe_key_of(r, sky, 3, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(base.enabled);
    EXPECT_EQ(base, env_probe_key_of(r, sky, 3, std::numeric_limits<float>::quiet_NaN()));
    struct Case {
        const char* name;
        void (*change)(Request_View&, Sky_Field&);
    };
    const Case cases[] = {
        {"yaw", [](Request_View& q, Sky_Field&) { q.header.settings.env_yaw = 0.5f; }},
        {"intensity", [](Request_View& q, Sky_Field&) { q.header.settings.env_intensity = 2.0f; }},
        {"environment", [](Request_View& q, Sky_Field&) { q.header.settings.env_id = 9; }},
        {"probes off (flags bit 4)", [](Request_View& q, Sky_Field&) { q.header.settings.flags |= 1u << 4; }},
        {"scene", [](Request_View& q, Sky_Field&) { q.header.scene_id = 4; }},
        {"placements", [](Request_View& q, Sky_Field&) { q.placements_hash = 77; }},
        {"floor", [](Request_View& q, Sky_Field&) { q.header.settings.floor_id = 2; }},
        {"field made", [](Request_View&, Sky_Field& f) { f.valid = false; }},
        {"pose", [](Request_View&, Sky_Field& f) { f.pose_hash = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request_View q = r;
        Sky_Field f = sky;
        c.change(q, f);
        EXPECT_NE(env_probe_key_of(q, f, 3, std::numeric_limits<float>::quiet_NaN()), base);
    }
    EXPECT_NE(env_probe_key_of(r, sky, 4, std::numeric_limits<float>::quiet_NaN()), base) << "the light count";
    // The sun turns the yaw only when bit 18 asks for it.
    EXPECT_EQ(env_probe_key_of(r, sky, 3, 1.0f), base);
    Request_View sunny = r;
    sunny.header.settings.flags |= 1u << 18;
    EXPECT_NEAR(env_probe_key_of(sunny, sky, 3, 1.0f).env_yaw, 1.0f - 2.2455373f, 1e-6f);
    EXPECT_FALSE(env_probe_key_of(sunny, sky, 3, 1.0f).enabled == false);
}

TEST(EnvProbeCapture, ClippingDistances) {
    const auto point = env_probe_depth_range({1, 2, 3, 1, 2, 3});
    EXPECT_EQ(point[1], std::ldexp(1.0f, -10)) << "a scene that is a single point";
    EXPECT_EQ(point[0], std::ldexp(1.0f, -20));
    const auto box = env_probe_depth_range({-1, 0, -2, 1, 3, 2});
    EXPECT_EQ(box[1], 16.0f);
    EXPECT_EQ(box[0], 16.0f / 1024.0f);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(env_probe_depth_range({0, 0, 0, inf, 1, 1})[1], 4.0f) << "a non-finite extent counts for nothing";
}

// A face's camera is the 90-degree cone from the site, whatever the site:
// a point as far to the side as ahead lands on the face's edge, and the
// clipping distances give depths 0 and 1.
TEST(EnvProbeCapture, AFaceSeesNinetyDegreesFromItsSite) {
    const float site[3] = {1, 2, 3};
    const auto vp = env_probe_face_view_projection(site, 0, 0.5f, 8.0f);
    Mat4 m;
    std::copy(vp.begin(), vp.end(), m.m);
    auto ndc = [&](float ahead, float side, float up) {
        const Vec4 c = mat4_apply(m, {site[0] + ahead, site[1] + up, site[2] + side, 1.0f});
        return std::array<float, 3>{c.x / c.w, c.y / c.w, c.z / c.w};
    };
    for (float d : {0.5f, 2.0f, 8.0f}) {
        EXPECT_NEAR(std::fabs(ndc(d, d, 0)[0]), 1.0f, 1e-4f) << "the side edge at distance " << d;
        EXPECT_NEAR(std::fabs(ndc(d, 0, d)[1]), 1.0f, 1e-4f) << "the top edge at distance " << d;
    }
    EXPECT_NEAR(ndc(0.5f, 0, 0)[2], 0.0f, 1e-4f) << "the near distance";
    EXPECT_NEAR(ndc(8.0f, 0, 0)[2], 1.0f, 1e-4f) << "the far distance";
}

// Which faces of a site at (1, 2, 3) draw a batch with a given world box:
// a face draws what lies in its 90-degree cone between the clipping
// distances, boxes across a cone's edge or around the site on every face
// it touches, and an empty (unknown) box on all.
TEST(EnvProbeCapture, AFaceDrawsOnlyTheBatchesInItsCone) {
    const float site[3] = {1, 2, 3};
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::array<float, 6> box;  // relative to the site, but for the empty box
        unsigned faces;            // bit f: face f draws it
    };
    const Case cases[] = {
        {"ahead along +x", {4, -0.5f, -0.5f, 5, 0.5f, 0.5f}, 0b000001},
        {"ahead along -x", {-5, -0.5f, -0.5f, -4, 0.5f, 0.5f}, 0b000010},
        {"above", {-0.5f, 4, -0.5f, 0.5f, 5, 0.5f}, 0b000100},
        {"below", {-0.5f, -5, -0.5f, 0.5f, -4, 0.5f}, 0b001000},
        {"ahead along +z", {-0.5f, -0.5f, 4, 0.5f, 0.5f, 5}, 0b010000},
        {"ahead along -z", {-0.5f, -0.5f, -5, 0.5f, 0.5f, -4}, 0b100000},
        {"across the +x/+y edge", {3, 3, -0.5f, 5, 5, 0.5f}, 0b000101},
        {"around the site", {-1, -1, -1, 1, 1, 1}, 0b111111},
        {"beyond the far distance along +x", {20, -0.5f, -0.5f, 21, 0.5f, 0.5f}, 0},
        {"empty", {inf, inf, inf, -inf, -inf, -inf}, 0b111111},
    };
    for (const Case& c : cases) {
        std::array<float, 6> box = c.box;
        if (box[0] <= box[3])
            for (size_t a = 0; a < 6; ++a) box[a] += site[a % 3];
        unsigned faces = 0;
        for (uint32_t f = 0; f < 6; ++f)
            if (env_probe_face_sees(env_probe_face_planes(env_probe_face_view_projection(site, f, 0.01f, 10.0f)), box))
                faces |= 1u << f;
        EXPECT_EQ(faces, c.faces) << c.what;
    }
}

// The faces in the capture's pixels: the direction through a face's pixel
// (column s, row t; row 0 at the top, as the flipped viewport draws it).
Vec3 direction_of(uint32_t face, float s, float t) {
    const float site[3] = {0, 0, 0};
    const auto vp = env_probe_face_view_projection(site, face, 0.01f, 10.0f);
    Mat4 m;
    std::copy(vp.begin(), vp.end(), m.m);
    const Mat4 inverse = matrix_inverse(m);
    const float x = 2.0f * (s + 0.5f) / 128.0f - 1.0f, y = 1.0f - 2.0f * (t + 0.5f) / 128.0f;
    const Vec4 p = mat4_apply(inverse, {x, y, 0.5f, 1.0f});
    const Vec3 d{p.x / p.w, p.y / p.w, p.z / p.w};
    const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / n, d.y / n, d.z / n};
}

// A cube drawn through the capture's own face cameras, lit only in the
// quadrant x > 0, z > 0: its irradiance must be found there and not in
// the mirrored quadrants, which a face read the other way round gives.
TEST(EnvProbeCapture, FacesAreReadAsTheyAreDrawn) {
    std::vector<uint16_t> faces(6 * env_probe_face_halves, 0);
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t t = 0; t < env_probe_face; ++t)
            for (uint32_t s = 0; s < env_probe_face; ++s) {
                const Vec3 d = direction_of(f, float(s), float(t));
                const float v = d.x > 0.0f && d.z > 0.0f ? 1.0f : 0.0f;
                for (size_t c = 0; c < 3; ++c)
                    faces[f * env_probe_face_halves + 4 * (size_t(t) * env_probe_face + s) + c] = float_to_half(v);
            }
    // Each face's centre looks along its axis.
    const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (uint32_t f = 0; f < 6; ++f) {
        const Vec3 d = direction_of(f, 63.5f, 63.5f);
        EXPECT_NEAR(d.x * axes[f][0] + d.y * axes[f][1] + d.z * axes[f][2], 1.0f, 1e-4f) << "face " << f;
    }
    const std::array<float, 27> sh = env_probe_irradiance(faces);
    auto irradiance = [&](float x, float y, float z) {
        const float n = std::sqrt(x * x + y * y + z * z);
        x /= n, y /= n, z /= n;
        const float basis[9] = {0.282095f, 0.488603f * y, 0.488603f * z, 0.488603f * x, 1.092548f * x * y,
                                1.092548f * y * z, 1.092548f * x * z, 0.315392f * (3 * z * z - 1),
                                0.546274f * (x * x - y * y)};
        float e = 0.0f;
        for (int k = 0; k < 9; ++k) e += sh[size_t(k) * 3] * basis[k];
        return e;
    };
    EXPECT_GT(sh[6 * 3], 0.05f) << "the xz coefficient";
    EXPECT_NEAR(sh[1 * 3], 0.0f, 1e-3f) << "nothing differs up and down";
    const float lit = irradiance(1, 0, 1);
    EXPECT_GT(lit, 2.0f * irradiance(-1, 0, 1));
    EXPECT_GT(lit, 2.0f * irradiance(1, 0, -1));
    EXPECT_GT(lit, 4.0f * std::max(irradiance(-1, 0, -1), 0.01f));
}

// A white box under a roof on four posts, on the presentation floor under
// the sky of testdata/render/env.
Scene roofed_box(float box_height = 0.6f) {
    Scene scene;
    Material white;
    white.base_color_r = white.base_color_g = white.base_color_b = 0.85f;
    white.roughness_factor = 0.8f;
    Material roof;
    roof.base_color_r = 0.9f;
    roof.base_color_g = 0.35f;
    roof.base_color_b = 0.2f;
    roof.roughness_factor = 0.9f;
    scene.materials = {white, roof};
    tw_render_test::add_box(scene, {-0.45f, 0.0f, -0.45f}, {0.45f, box_height, 0.45f}, 0);
    tw_render_test::add_box(scene, {-1.8f, 1.5f, -1.8f}, {1.8f, 1.7f, 1.8f}, 1);
    for (float x : {-1.7f, 1.5f})
        for (float z : {-1.7f, 1.5f}) tw_render_test::add_box(scene, {x, 0.0f, z}, {x + 0.2f, 1.5f, z + 0.2f}, 1);
    tw_render_test::finish_scene(scene);
    return scene;
}

class EnvProbePicture : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        device().options.env_dir = tw_test::testdata("render/env").string();
    }
    void TearDown() override {
        device().options.env_probes = true;
        placed_destroy();
        GpuTest::TearDown();
    }
    static void build(tw_render_test::Built_Request& req, uint64_t scene_id, bool tall = false) {
        static const Scene low = roofed_box(), high = roofed_box(1.2f);
        const Scene& scene = tall ? high : low;
        Camera camera;
        camera.eye = {0.6f, 1.6f, 6.0f};
        camera.target = {0.0f, 0.55f, 0.0f};
        camera.up = {0.0f, 1.0f, 0.0f};
        camera.fov_y_radians = 0.7f;
        camera.near_z = 0.1f;
        camera.far_z = 100.0f;
        wire::RenderSettings s;
        s.output_width = 160;
        s.output_height = 120;
        s.flags = 0x00740000;  // no jitter
        s.flags |= (1u << 5) | (1u << 6);  // the presentation floor
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        s.ao_intensity = 0.0f;
        s.background_r = s.background_g = s.background_b = 0.3f;
        s.background_a = 1.0f;
        s.env_id = 1;
        s.env_intensity = 1.0f;
        s.key_light_dir_x = -1.0f;
        s.key_light_dir_y = 1.4f;
        s.key_light_dir_z = 0.3f;
        s.key_light_intensity = 2.0f;
        const auto rig = wire::default_light_rig();
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s, rig, scene_id));
    }
    Picture render(uint64_t scene_id, uint32_t* probes = nullptr, bool tall = false, uint32_t* captured = nullptr) {
        tw_render_test::Built_Request req;
        build(req, scene_id, tall);
        if (const auto out = sys_getenv("TW_WRITE_PROBE_REQUEST"); out && !out->empty()) {
            // The request as a file, for the helper's own --render.
            std::ofstream f(*out, std::ios::binary);
            f.write(reinterpret_cast<const char*>(req.bytes().data()), std::streamsize(req.size));
        }
        const wire::RenderSettings& s = req.view.header.settings;
        Picture p;
        p.w = int(s.output_width);
        p.h = int(s.output_height);
        p.pixels = tw_render_test::render_picture(device(), req.view);
        Render_Target* target = nullptr;
        if (probes && render_target_create(device(), target) == Vk_Error::None && target)
            *probes = target->frame.probes.count;
        if (captured && target) *captured = target->frame.probes.next_site;
        placed_destroy();
        return p;
    }
};

// The probe under the roof lights the box from what it saw there (the
// roof's red underside, no open sky overhead): the box's pixels change;
// the open floor and the backdrop beside the roof keep theirs. With the
// probes kept out of the shading the frame is the one without them.
TEST_F(EnvProbePicture, ARoofedBoxIsLitFromItsProbe) {
    device().options.env_probes = false;
    uint32_t hidden = 0;
    const Picture off = render(11, &hidden);
    device().options.env_probes = true;
    uint32_t placed = 0;
    const Picture on = render(12, &placed);
    ASSERT_FALSE(on.pixels.empty());
    ASSERT_FALSE(off.pixels.empty());
    tw_render_test::keep_picture(off, "env_probes_off");
    tw_render_test::keep_picture(on, "env_probes_on");
    EXPECT_GE(hidden, 1u) << "the probes are computed and stored also when kept out of the shading";
    EXPECT_GE(placed, 1u) << "a probe under the roof";
    // The box's front face, seen under the roof, and a patch of open floor
    // and the backdrop far to the side.
    tw_render_test::Built_Request view;
    build(view, 12);
    auto pixel = [&](Vec3 p) {
        const Vec4 c = mat4_apply(view_projection_of(view.view), {p.x, p.y, p.z, 1.0f});
        return std::pair{int((c.x / c.w + 1.0f) * 0.5f * float(on.w)), int((1.0f - c.y / c.w) * 0.5f * float(on.h))};
    };
    auto luminance = [](const float* v) { return 0.2126f * v[0] + 0.7152f * v[1] + 0.0722f * v[2]; };
    size_t changed = 0;
    for (float y : {0.1f, 0.3f, 0.5f})
        for (float x : {-0.3f, 0.0f, 0.3f}) {
            const auto [px, py] = pixel({x, y, 0.451f});
            ASSERT_TRUE(px >= 0 && px < on.w && py >= 0 && py < on.h);
            const float a = luminance(off.at(px, py)), b = luminance(on.at(px, py));
            changed += std::fabs(a - b) > 0.01f;
        }
    EXPECT_GE(changed, 7u) << "the box's face is lit from the probe";
    // Every pixel that changed lies on the box: the roof's top, the posts,
    // the floor and its mirror image keep theirs.
    int x0 = on.w, y0 = on.h, x1 = -1, y1 = -1;
    for (int k = 0; k < 8; ++k) {
        const auto [px, py] = pixel({k & 1 ? 0.46f : -0.46f, k & 2 ? 0.61f : -0.01f, k & 4 ? 0.46f : -0.46f});
        x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
    }
    size_t elsewhere = 0, on_box = 0;
    for (int y = 0; y < on.h; ++y)
        for (int x = 0; x < on.w; ++x) {
            if (std::fabs(luminance(off.at(x, y)) - luminance(on.at(x, y))) < 0.004f) continue;
            const bool box = x >= x0 - 1 && x <= x1 + 1 && y >= y0 - 1 && y <= y1 + 1;
            ++(box ? on_box : elsewhere);
        }
    EXPECT_GT(on_box, 100u);
    EXPECT_EQ(elsewhere, 0u) << "changed pixels off the box (" << x0 << ", " << y0 << ") - (" << x1 << ", " << y1
                             << ")";
    const float* corner_off = off.at(2, 2);
    const float* corner_on = on.at(2, 2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(corner_off[k], corner_on[k], 1e-4f) << "the backdrop";
    for (size_t i = 0; i < on.pixels.size(); ++i) ASSERT_TRUE(std::isfinite(on.pixels[i]));
}

// A box reaching above the roof's half height holds the probe's site: the
// coverage capture sees only the box's inner faces, so the site is dropped
// and nothing is lit from it.
TEST_F(EnvProbePicture, ASiteInsideTheModelIsDropped) {
    uint32_t placed = 99, captured = 0;
    const Picture p = render(21, &placed, true, &captured);
    ASSERT_FALSE(p.pixels.empty());
    EXPECT_EQ(captured, 1u) << "the covered region's site was captured";
    EXPECT_EQ(placed, 0u) << "and dropped";
}

}  // namespace
