// A ball on the presentation floor under an environment: the environment
// lights the ball (its top takes the sky's colour, its underside the
// ground's), the key light's shadow and the covered sky darken the floor
// beside the ball, the ball shows in the floor's reflection, and each
// ground mode draws what it should. Soft shadows widen the shadow's edge on
// the ground and on the scene's own surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/frame/place_request.h"
#include "env/gallery.h"
#include "env/gobo.h"
#include "frame_data/frame_lights.h"
#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"
#include "gpu/platform.h"
#include "gpu_test_support.h"
#include "passes/ground/ground_pass.h"
#include "sample_pictures.h"
#include "target/target.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/text.h"
#include "tarnwick/wire/writer/writer.h"
#include "test_support.h"
#include "wire/request_reader.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::GpuTest;

// A ball of radius 1 resting on y = 0, white and fairly smooth.
Scene ball() {
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> indices;
    const int rings = 24, segments = 32;
    for (int r = 0; r <= rings; ++r)
        for (int k = 0; k <= segments; ++k) {
            const float theta = 3.14159265f * float(r) / rings, phi = 6.2831853f * float(k) / segments;
            const Vec3 n{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            positions.push_back({n.x, n.y + 1.0f, n.z});
            normals.push_back(n);
        }
    for (int r = 0; r < rings; ++r)
        for (int k = 0; k < segments; ++k) {
            const uint32_t a = uint32_t(r * (segments + 1) + k), b = a + uint32_t(segments + 1);
            indices.insert(indices.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
    Scene s;
    Material m;
    m.base_color_r = m.base_color_g = m.base_color_b = 0.9f;
    m.roughness_factor = 0.35f;
    m.metallic_factor = 0.0f;
    s.materials.push_back(m);
    s.triangle_materials = std::vector<uint32_t>(indices.size() / 3, 0);
    s.positions = positions;
    s.normals = normals;
    s.indices = indices;
    s.bounds = Bounds{-1, 0, -1, 1, 2, 1};
    s.has_normals = 1;
    s.revision = 1;
    return s;
}

Camera camera() {
    Camera c;
    c.eye = {0.0f, 2.2f, 6.5f};
    c.target = {0.0f, 0.6f, 0.0f};
    c.up = {0.0f, 1.0f, 0.0f};
    c.fov_y_radians = 0.7f;
    c.near_z = 0.1f;
    c.far_z = 100.0f;
    return c;
}

constexpr uint32_t ground_bit = 1u << 5, floor_bit = 1u << 6, grid_bit = 1u << 7;

wire::RenderSettings settings(uint32_t ground_flags) {
    wire::RenderSettings s;
    s.output_width = 200;
    s.output_height = 150;
    s.background_r = 0.3f;
    s.background_g = 0.3f;
    s.background_b = 0.3f;
    s.background_a = 1.0f;
    s.backdrop_source = 0;
    s.flags |= 1u << 16;  // the key light alone
    s.flags &= ~(ground_bit | floor_bit | grid_bit);
    s.flags |= ground_flags;
    s.key_light_dir_x = -1.0f;
    s.key_light_dir_y = 1.4f;
    s.key_light_dir_z = 0.3f;
    s.key_light_intensity = 2.0f;
    s.shadow_samples = 1;
    s.env_id = 1;
    s.env_intensity = 1.0f;
    return s;
}

using Built = tw_render_test::Built_Request;

void build_of(Built& out, const Scene& scene, const Camera& view, const wire::RenderSettings& s) {
    ASSERT_TRUE(tw_render_test::write_built(out, scene, view, s));
}

void build(Built& out, const wire::RenderSettings& s) {
    static const Scene scene = ball();
    build_of(out, scene, camera(), s);
}

std::pair<int, int> pixel_of(const Request_View& r, Vec3 p) {
    const Vec4 c = mat4_apply(view_projection_of(r), {p.x, p.y, p.z, 1.0f});
    return {int((c.x / c.w + 1.0f) * 0.5f * float(r.width)), int((1.0f - c.y / c.w) * 0.5f * float(r.height))};
}

// Where the key light puts the shadow of the point at this height above
// the origin (by default the ball's centre) on the floor.
Vec3 key_shadow_point(const Request_View& r, float height = 1.0f) {
    Frame_Light_List list;
    light_list_into(list, r);
    const Vec3 d{list.backing[0].direction[0], list.backing[0].direction[1], list.backing[0].direction[2]};
    EXPECT_LT(d.y, -0.1f) << "the key must shine downwards";
    const float t = -height / d.y;  // from that point down to the floor
    return {d.x * t, 0.0f, d.z * t};
}

struct Rgb {
    float r, g, b;
    float luminance() const { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }
};

class GroundPicture : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // testdata/render/env holds one 64 x 32 sky: blue above the horizon,
        // a warm brown below it, no sun.
        device().options.env_dir = tw_test::testdata("render/env").string();
    }
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    std::vector<float> render(Request_View& r, uint32_t* fallback = nullptr) {
        return tw_render_test::render_picture(device(), r, fallback);
    }
    static Rgb at(const std::vector<float>& px, const Request_View& r, std::pair<int, int> p) {
        const float* q = &px[(size_t(p.second) * r.width + size_t(p.first)) * 4];
        return {q[0], q[1], q[2]};
    }
};

TEST_F(GroundPicture, ABallOnTheFloorUnderAnEnvironment) {
    Built req;
    ASSERT_NO_FATAL_FAILURE(build(req, settings(ground_bit | floor_bit)));
    ASSERT_NE(environment_for_id(device().options, 1).find("sky.hdr"), std::string::npos);
    uint32_t fallback = 0;
    const std::vector<float> px = render(req.view, &fallback);
    EXPECT_EQ(fallback & wire::Degraded_Environment, 0u) << "the environment did not load";

    // The environment lights the ball: the sky's blue from above, the warm
    // ground's red from below (seen at the ball's sides, away from the key).
    const Rgb top = at(px, req.view, pixel_of(req.view, {0.0f, 1.95f, 0.3f}));
    const Rgb low = at(px, req.view, pixel_of(req.view, {0.0f, 0.35f, 0.9f}));
    EXPECT_GT(top.b, top.r) << "top " << top.r << " " << top.g << " " << top.b;
    EXPECT_GT(low.r / std::max(low.b, 1e-4f), top.r / std::max(top.b, 1e-4f));

    // The key light's shadow falls on the floor beyond the ball, away from
    // the light; the floor as far on the lit side is brighter.
    const Vec3 shadowed = key_shadow_point(req.view);
    const Vec3 lit{-shadowed.x, 0.0f, -shadowed.z};
    const float dark = at(px, req.view, pixel_of(req.view, shadowed)).luminance();
    const float bright = at(px, req.view, pixel_of(req.view, lit)).luminance();
    EXPECT_LT(dark, 0.6f * bright) << "shadowed " << dark << ", lit " << bright;
    // The covered sky darkens the floor where the ball meets it, compared
    // with the open floor further out at the same side.
    const float contact = at(px, req.view, pixel_of(req.view, {-1.05f, 0.0f, 0.4f})).luminance();
    const float open = at(px, req.view, pixel_of(req.view, {-2.6f, 0.0f, 0.4f})).luminance();
    EXPECT_LT(contact, open) << "contact " << contact << ", open " << open;

    // The ball shows in the floor in front of it: the floor point where the
    // eye sees the mirror image of the ball's front (0, 0.5, 0.87) changes
    // when the reflection is turned off; a floor point that mirrors only
    // the empty backdrop does not.
    const Vec3 eye{0.0f, 2.2f, 6.5f}, image{0.0f, -0.5f, 0.87f};
    const float along = eye.y / (eye.y - image.y);
    const Vec3 mirror_point{0.0f, 0.0f, eye.z + along * (image.z - eye.z)};
    const Vec3 empty_point{2.4f, 0.0f, 1.9f};
    // Another request (a new time of the still ball), so the frame is drawn
    // again rather than resolved from the samples already taken.
    Built again;
    wire::RenderSettings later = settings(ground_bit | floor_bit);
    later.anim_time = 0.5f;
    ASSERT_NO_FATAL_FAILURE(build(again, later));
    device().options.floor_reflect = false;
    const std::vector<float> plain = render(again.view);
    device().options.floor_reflect = true;
    const Rgb with = at(px, req.view, pixel_of(req.view, mirror_point));
    const Rgb without = at(plain, req.view, pixel_of(req.view, mirror_point));
    EXPECT_GT(std::fabs(with.luminance() - without.luminance()), 0.03f)
        << "with " << with.luminance() << ", without " << without.luminance();
    EXPECT_NEAR(at(px, req.view, pixel_of(req.view, empty_point)).luminance(),
                at(plain, req.view, pixel_of(req.view, empty_point)).luminance(), 0.01f);

    if (const auto out = sys_getenv("TW_WRITE_GROUND_FIXTURE"); out && !out->empty()) {
        std::ofstream f(*out, std::ios::binary);
        f.write(reinterpret_cast<const char*>(req.bytes().data()), std::streamsize(req.size));
        const auto s = pixel_of(req.view, shadowed), l = pixel_of(req.view, lit);
        std::printf("shadowed pixel %d,%d lit pixel %d,%d\n", s.first, s.second, l.first, l.second);
    }
    if (const auto out = sys_getenv("TW_WRITE_GROUND_PICTURE"); out && !out->empty()) {
        // A plain PPM of the picture, for looking at it.
        std::ofstream f(*out, std::ios::binary);
        f << "P6\n" << req.view.width << " " << req.view.height << "\n255\n";
        for (size_t i = 0; i < size_t(req.view.width) * req.view.height; ++i)
            for (int c = 0; c < 3; ++c) {
                const float v = std::clamp(px[i * 4 + size_t(c)], 0.0f, 1.0f);
                f.put(char(uint8_t(std::lround(std::pow(v, 1.0f / 2.2f) * 255.0f))));
            }
    }
}

TEST_F(GroundPicture, EachGroundModeOnce) {
    // Far out on the floor, where no shadow falls: what each mode leaves
    // there against the plain backdrop (0.3 grey).
    const struct {
        const char* what;
        uint32_t flags;
        float background_a;
    } cases[] = {
        {"none", 0, 1.0f},
        {"shadow catcher", ground_bit, 1.0f},
        {"presentation floor", ground_bit | floor_bit, 1.0f},
        {"grid only", grid_bit, 1.0f},
    };
    std::vector<Rgb> open_floor, grid_line, shadow;
    for (const auto& c : cases) {
        Built req;
        wire::RenderSettings s = settings(c.flags);
        s.background_a = c.background_a;
        s.env_id = 0;
        ASSERT_NO_FATAL_FAILURE(build(req, s));
        const std::vector<float> px = render(req.view);
        open_floor.push_back(at(px, req.view, pixel_of(req.view, {2.2f, 0.0f, 1.3f})));
        // A major grid line (every 5 x 0.5 units: x = 0) in front of the ball.
        grid_line.push_back(at(px, req.view, pixel_of(req.view, {0.0f, 0.0f, 2.4f})));
        shadow.push_back(at(px, req.view, pixel_of(req.view, key_shadow_point(req.view))));
    }
    const float backdrop = open_floor[0].luminance();
    EXPECT_NEAR(open_floor[0].r, 0.3f, 0.01f);
    // The catcher leaves the open floor as the backdrop and darkens it in
    // the ball's shadow.
    EXPECT_NEAR(open_floor[1].luminance(), backdrop, 0.02f);
    EXPECT_LT(shadow[1].luminance(), 0.7f * shadow[0].luminance());
    // The presentation floor is a lit grey floor of its own.
    EXPECT_GT(std::fabs(open_floor[2].luminance() - backdrop), 0.02f);
    // The grid alone draws lines over the backdrop.
    EXPECT_GT(grid_line[3].luminance(), grid_line[0].luminance() + 0.02f);
}

TEST_F(GroundPicture, TheGridDarkensInTheKeyLightsShadow) {
    // The major line along z = 0 crosses the ball's shadow (around x = 1.3)
    // and leaves it (x = 2.2): the brightest pixel a few rows about each
    // point. Over the floor the shadow darkens the line as it darkens the
    // floor (drawn at full brightness there, it read at about three quarters
    // of its lit self); over the plain backdrop, where no shadow is drawn,
    // the line keeps its brightness.
    for (const uint32_t mode : {grid_bit, ground_bit | floor_bit | grid_bit}) {
        wire::RenderSettings s = settings(mode);
        s.env_id = 0;
        Built req;
        ASSERT_NO_FATAL_FAILURE(build(req, s));
        const std::vector<float> px = render(req.view);
        const auto line = [&](Vec3 point) {
            const std::pair<int, int> p = pixel_of(req.view, point);
            float most = 0.0f;
            for (int dy = -3; dy <= 3; ++dy)
                most = std::max(
                    most,
                    at(px, req.view, {p.first, std::clamp(p.second + dy, 0, int(req.view.height) - 1)}).luminance());
            return most;
        };
        const float shadowed = line({1.3f, 0.0f, 0.0f}), lit = line({2.2f, 0.0f, 0.0f});
        const char* what = mode & floor_bit ? "over the floor" : "over the backdrop";
        std::printf("%s: the line reads %.3f in the shadow, %.3f in the light\n", what, shadowed, lit);
        if (mode & floor_bit) EXPECT_LT(shadowed, 0.6f * lit) << what;
        else EXPECT_GT(shadowed, 0.8f * lit) << what;
    }
}

TEST_F(GroundPicture, TheKeyLightsGoboShadesTheFloorAndTheCatcher) {
    // The striped gobo over the ground around the ball, as a share of the
    // same ground without it: some points lie under a dark stripe, others
    // between stripes keep their light.
    for (const uint32_t mode : {ground_bit | floor_bit, ground_bit}) {
        wire::RenderSettings plain = settings(mode);
        plain.env_id = 0;
        wire::RenderSettings striped = plain;
        striped.flags |= uint32_t(Gobo_Kind::Stripes) << 8;
        Built without, with;
        ASSERT_NO_FATAL_FAILURE(build(without, plain));
        ASSERT_NO_FATAL_FAILURE(build(with, striped));
        const std::vector<float> base = render(without.view);
        const std::vector<float> patterned = render(with.view);
        float darkest = 1e30f, brightest = 0.0f;
        for (float x = -3.0f; x <= 3.0f; x += 0.25f)
            for (float z = -3.0f; z <= 3.0f; z += 0.25f) {
                if (x * x + z * z < 1.5f * 1.5f) continue;  // the ball and its contact darkening
                const std::pair<int, int> p = pixel_of(without.view, {x, 0.0f, z});
                if (p.first < 0 || p.second < 0 || p.first >= int(without.view.width) ||
                    p.second >= int(without.view.height))
                    continue;
                const float lit = at(base, without.view, p).luminance();
                if (lit < 0.05f) continue;
                const float ratio = at(patterned, with.view, p).luminance() / lit;
                darkest = std::min(darkest, ratio);
                brightest = std::max(brightest, ratio);
            }
        const char* what = mode & floor_bit ? "presentation floor" : "shadow catcher";
        EXPECT_LT(darkest, 0.6f) << what;
        EXPECT_GT(brightest, 0.95f) << what;
        EXPECT_LT(brightest, 1.05f) << what;
    }
}

// From the point where the ground is darkest along a line outwards, the
// distance over which it brightens from 10 % to 90 % of the way to the
// open ground (world units, sampled every 0.01).
float edge_band(const std::vector<float>& px, const Request_View& r, Vec3 from, Vec3 along, float reach) {
    std::vector<float> v;
    for (float t = 0.0f; t <= reach; t += 0.01f) {
        const auto p = pixel_of(r, {from.x + along.x * t, 0.0f, from.z + along.z * t});
        const float* q = &px[(size_t(p.second) * r.width + size_t(p.first)) * 4];
        v.push_back(0.2126f * q[0] + 0.7152f * q[1] + 0.0722f * q[2]);
    }
    const float dark = *std::min_element(v.begin(), v.end()), bright = v.back();
    float t10 = -1.0f, t90 = -1.0f;
    for (size_t i = 0; i < v.size(); ++i) {
        if (t10 < 0.0f && v[i] > dark + 0.1f * (bright - dark)) t10 = 0.01f * float(i);
        if (t90 < 0.0f && v[i] > dark + 0.9f * (bright - dark)) t90 = 0.01f * float(i);
    }
    return t90 - t10;
}

// An axis-aligned box from lo to hi, every face turned outwards.
void add_box(Scene& s, Vec3 lo, Vec3 hi, std::vector<Vec3>& positions, std::vector<Vec3>& normals,
             std::vector<uint32_t>& indices) {
    const float low[3] = {lo.x, lo.y, lo.z}, high[3] = {hi.x, hi.y, hi.z};
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            Vec3 q[4];
            for (int k = 0; k < 4; ++k) {
                float pt[3];
                pt[axis] = sign < 0 ? low[axis] : high[axis];
                pt[u] = corners[k][0] > 0 ? high[u] : low[u];
                pt[v] = corners[k][1] > 0 ? high[v] : low[v];
                q[k] = {pt[0], pt[1], pt[2]};
            }
            float n[3] = {0, 0, 0};
            n[axis] = float(sign);
            // Counter-clockwise seen from outside.
            const Vec3 e1{q[1].x - q[0].x, q[1].y - q[0].y, q[1].z - q[0].z};
            const Vec3 e2{q[2].x - q[0].x, q[2].y - q[0].y, q[2].z - q[0].z};
            const float facing = (e1.y * e2.z - e1.z * e2.y) * n[0] + (e1.z * e2.x - e1.x * e2.z) * n[1] +
                                 (e1.x * e2.y - e1.y * e2.x) * n[2];
            if (facing < 0) std::swap(q[1], q[3]);
            const uint32_t base = uint32_t(positions.size());
            for (const Vec3& c : q) {
                positions.push_back(c);
                normals.push_back({n[0], n[1], n[2]});
            }
            indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    s.bounds = Bounds{std::min(s.bounds.min_x, lo.x), std::min(s.bounds.min_y, lo.y), std::min(s.bounds.min_z, lo.z),
                      std::max(s.bounds.max_x, hi.x), std::max(s.bounds.max_y, hi.y), std::max(s.bounds.max_z, hi.z)};
}

// A box 0.8 wide and 2 tall (its middle where the ball's centre is) on a
// slab 10 x 10 whose top is y = 0: a scene whose receiver the forward pass
// draws, not the ground.
Scene box_on_slab() {
    Scene s;
    s.bounds = Bounds{1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> indices;
    add_box(s, {-5.0f, -0.2f, -5.0f}, {5.0f, 0.0f, 5.0f}, positions, normals, indices);
    add_box(s, {-0.4f, 0.0f, -0.4f}, {0.4f, 2.0f, 0.4f}, positions, normals, indices);
    Material m;
    m.base_color_r = m.base_color_g = m.base_color_b = 0.8f;
    s.materials.push_back(m);
    s.triangle_materials = std::vector<uint32_t>(indices.size() / 3, 0);
    s.positions = positions;
    s.normals = normals;
    s.indices = indices;
    s.has_normals = 1;
    s.revision = 1;
    return s;
}

// Soft and hard shadow settings for a receiver: no environment, a key light
// of some angular size (0.15 rad), soft-shadow bits 1-3 of shadow_flags as
// the level.
wire::RenderSettings shadow_settings(uint32_t ground_flags, uint32_t level) {
    wire::RenderSettings s = settings(ground_flags);
    s.env_id = 0;
    s.shadow_softness = 0.15f;
    s.shadow_flags = level << 1;
    return s;
}

TEST_F(GroundPicture, SoftShadowsWidenTheShadowEdge) {
    // The ball on the ground's shadow catcher, and the box on a slab drawn
    // by the forward pass; each with soft shadows off, at level 1 and at
    // level 3. The edges are measured on the whole cascade layer, as a
    // pane draws it (these small frames are quick renders, whose layer is
    // otherwise drawn at the texels a thumbnail needs).
    device().options.thumbnail_shadow = false;
    static const Scene round = ball(), boxes = box_on_slab();
    // Across the side edge of the shadow of a point this high above the
    // origin: the ball's centre, the box's upper part (where the box's
    // foot is not near).
    const struct {
        const char* what;
        const Scene* scene;
        uint32_t ground;
        float height;
    } receivers[] = {
        {"the ground's shadow catcher", &round, ground_bit, 1.0f},
        {"a slab of the scene", &boxes, 0, 1.6f},
    };
    for (const auto& r : receivers) {
        SCOPED_TRACE(r.what);
        Built a, b, c;
        ASSERT_NO_FATAL_FAILURE(build_of(a, *r.scene, camera(), shadow_settings(r.ground, 0)));
        ASSERT_NO_FATAL_FAILURE(build_of(b, *r.scene, camera(), shadow_settings(r.ground, 1)));
        ASSERT_NO_FATAL_FAILURE(build_of(c, *r.scene, camera(), shadow_settings(r.ground, 3)));
        ASSERT_FALSE(soft_shadow_wanted(a.view, device().options));
        ASSERT_TRUE(soft_shadow_wanted(b.view, device().options));
        uint32_t fallback = 0;
        const std::vector<float> sharp = render(a.view);
        const std::vector<float> widest = render(c.view, &fallback);
        EXPECT_EQ(fallback & wire::Degraded_Soft_Shadows, 0u) << "the soft-shadow pipelines are missing";
        const std::vector<float> blurred = render(b.view, &fallback);
        EXPECT_EQ(fallback & wire::Degraded_Soft_Shadows, 0u) << "the soft-shadow pipelines are missing";

        // The soft forms exist beside the plain ones: the ground's, and
        // every batch's forward pipelines, which the draws then take.
        Render_Target* t = nullptr;
        ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
        const Ground_Pass& g = t->forward.ground;
        for (const auto* table : {&g.catcher, &g.floor, &g.grid}) {
            EXPECT_NE((*table)[0][0], VK_NULL_HANDLE);
            EXPECT_NE((*table)[0][1], VK_NULL_HANDLE);
            EXPECT_NE((*table)[0][0], (*table)[0][1]);
        }
        ASSERT_FALSE(t->forward.scene.batches.empty());
        for (const Draw_Batch& batch : t->forward.scene.batches)
            for (uint32_t side = 0; side < 2; ++side) {
                EXPECT_NE(batch.pipelines[Single_Sided_Soft + side], VK_NULL_HANDLE);
                EXPECT_NE(batch.pipelines[Single_Sided_Soft + side], batch.pipelines[Single_Sided + side]);
            }

        // Across the side edge of the shadow (outwards from its middle,
        // square to the light), the soft shadow brightens over a wider band,
        // wider again at level 3; at level 1 it is as dark in the middle.
        const Vec3 centre = key_shadow_point(a.view, r.height);
        Frame_Light_List list;
        light_list_into(list, a.view);
        const Vec3 d{list.backing[0].direction[0], 0.0f, list.backing[0].direction[2]};
        const float l = std::sqrt(d.x * d.x + d.z * d.z);
        const Vec3 side{-d.z / l, 0.0f, d.x / l};
        const float hard_band = edge_band(sharp, a.view, centre, side, 2.0f);
        const float soft_band = edge_band(blurred, b.view, centre, side, 2.0f);
        const float widest_band = edge_band(widest, c.view, centre, side, 2.0f);
        EXPECT_LT(hard_band, 0.06f) << "hard " << hard_band;
        EXPECT_GT(soft_band, hard_band + 0.15f) << "soft " << soft_band << ", hard " << hard_band;
        EXPECT_GT(widest_band, 1.3f * soft_band) << "level 3 " << widest_band << ", level 1 " << soft_band;
        EXPECT_NEAR(at(sharp, a.view, pixel_of(a.view, centre)).luminance(),
                    at(blurred, b.view, pixel_of(b.view, centre)).luminance(), 0.02f);
        placed_destroy();
    }
}

TEST_F(GroundPicture, AMissingSoftFormKeepsThePlainOnesAndMarksTheFrame) {
    static const Scene boxes = box_on_slab();
    Built hard, soft, later;
    ASSERT_NO_FATAL_FAILURE(build_of(hard, boxes, camera(), shadow_settings(0, 0)));
    ASSERT_NO_FATAL_FAILURE(build_of(soft, boxes, camera(), shadow_settings(0, 1)));
    wire::RenderSettings again = shadow_settings(0, 1);
    again.anim_time = 0.5f;
    ASSERT_NO_FATAL_FAILURE(build_of(later, boxes, camera(), again));
    uint32_t fallback = 0;
    render(hard.view, &fallback);
    EXPECT_EQ(fallback & wire::Degraded_Soft_Shadows, 0u);
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    const Vec3 shadowed = key_shadow_point(hard.view);
    const Vec3 lit{-shadowed.x, 0.0f, -shadowed.z};
    {
        // Without the forward shader no soft form can be made: the frame
        // still draws, with the plain forms, and says it is degraded.
        tw_render_test::ShaderFolder folder(device(), true, {"forward.frag"});
        const std::vector<float> px = render(soft.view, &fallback);
        EXPECT_EQ(fallback & wire::Degraded_Soft_Shadows, wire::Degraded_Soft_Shadows);
        for (const Draw_Batch& batch : t->forward.scene.batches) {
            EXPECT_EQ(batch.pipelines[Single_Sided_Soft], VK_NULL_HANDLE);
            EXPECT_EQ(batch.pipelines[Two_Sided_Soft], VK_NULL_HANDLE);
        }
        const float bright = at(px, soft.view, pixel_of(soft.view, lit)).luminance();
        EXPECT_GT(bright, 0.1f);
        EXPECT_LT(at(px, soft.view, pixel_of(soft.view, shadowed)).luminance(), 0.5f * bright);
    }
    // With the shader back the next frame makes them.
    render(later.view, &fallback);
    EXPECT_EQ(fallback & wire::Degraded_Soft_Shadows, 0u);
    for (const Draw_Batch& batch : t->forward.scene.batches)
        EXPECT_NE(batch.pipelines[Single_Sided_Soft], VK_NULL_HANDLE);
}

// The ground's pipelines compile on worker threads from the pass's
// creation: the plain forms are there when first asked, and a form started
// and never asked for is waited for and destroyed with the pass (the
// validation layer reports a pipeline left behind when the device goes).
TEST_F(GroundPicture, StartedPipelinesAreTakenWhenAskedAndDestroyedWithThePassWhenNot) {
    Ground_Pass pass;
    ASSERT_EQ(ground_create(device(), pass), Vk_Error::None);
    EXPECT_EQ(pass.catcher[0][0], VK_NULL_HANDLE);
    ground_pipelines_start(pass, 1, 1);
    ground_pipelines_start(pass, 1, 1);
    EXPECT_EQ(pass.started.size(), 2u);
    ASSERT_EQ(ground_pipelines(pass, 1, 0), Vk_Error::None);
    EXPECT_NE(pass.catcher[0][0], VK_NULL_HANDLE);
    EXPECT_NE(pass.floor[0][0], VK_NULL_HANDLE);
    EXPECT_NE(pass.grid[0][0], VK_NULL_HANDLE);
    EXPECT_EQ(pass.started.size(), 1u);
    ground_destroy(pass);
}

// The same scene written with +Z up: every position and direction with y
// and z exchanged (the world mirrored), so every triangle's winding is
// turned back to face the same way.
Vec3 swapped(Vec3 v) { return {v.x, v.z, v.y}; }
Scene written_z_up(const Scene& y_up) {
    Scene z = y_up;
    for (Vec3& p : z.positions.write()) p = swapped(p);
    for (Vec3& n : z.normals.write()) n = swapped(n);
    std::vector<uint32_t>& indices = z.indices.write();
    for (size_t t = 0; t + 2 < indices.size(); t += 3) std::swap(indices[t + 1], indices[t + 2]);
    z.bounds = Bounds{y_up.bounds.min_x, y_up.bounds.min_z, y_up.bounds.min_y,
                      y_up.bounds.max_x, y_up.bounds.max_z, y_up.bounds.max_y};
    z.z_up = 1;
    z.revision = y_up.revision + 1;
    return z;
}
Camera written_z_up(const Camera& y_up) {
    Camera z = y_up;
    z.eye = swapped(y_up.eye);
    z.target = swapped(y_up.target);
    z.up = swapped(y_up.up);
    return z;
}

// A 128 x 64 Radiance sky whose quarters of the compass have their own
// colours, a brown ground, and a sun: one very bright pixel 49 degrees up.
std::string compass_sky() {
    auto rgbe = [](float r, float g, float b) {
        const float m = std::max({r, g, b});
        int e = 0;
        const float f = std::frexp(m, &e) * 256.0f / m;
        return std::string{char(uint8_t(r * f)), char(uint8_t(g * f)), char(uint8_t(b * f)), char(uint8_t(e + 128))};
    };
    const float quarters[4][3] = {{0.2f, 0.3f, 0.9f}, {0.9f, 0.5f, 0.2f}, {0.2f, 0.8f, 0.3f}, {0.7f, 0.2f, 0.7f}};
    std::string s = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 64 +X 128\n";
    for (int row = 0; row < 64; ++row)
        for (int col = 0; col < 128; ++col) {
            if (row == 14 && col == 80)
                s += rgbe(3000.0f, 2800.0f, 2500.0f);
            else if (row < 32)
                s += rgbe(quarters[col / 32][0], quarters[col / 32][1], quarters[col / 32][2]);
            else
                s += rgbe(0.35f, 0.25f, 0.15f);
        }
    return s;
}

TEST_F(GroundPicture, AZUpSceneSeesTheSameEnvironmentAsItsYUpSelf) {
    tw_test::TempDir dir;
    std::ofstream(dir / "compass.hdr", std::ios::binary) << compass_sky();
    device().options.env_dir = dir.path().string();
    uint32_t id = 0;
    for (uint32_t i = 1; i < 64 && id == 0; ++i)
        if (environment_for_id(device().options, i).find("compass.hdr") != std::string::npos) id = i;
    ASSERT_NE(id, 0u);

    // The ball on the presentation floor, the environment as the backdrop
    // and lighting, the key light following its sun (turned by the
    // automatic yaw and a yaw of its own).
    wire::RenderSettings s = settings(ground_bit | floor_bit);
    s.env_id = id;
    s.backdrop_source = 2;
    s.env_yaw = 0.4f;
    s.flags |= 1u << 18;
    const Scene y_scene = ball();
    const Scene z_scene = written_z_up(y_scene);
    Built y, z;
    ASSERT_NO_FATAL_FAILURE(build_of(y, y_scene, camera(), s));
    ASSERT_NO_FATAL_FAILURE(build_of(z, z_scene, written_z_up(camera()), s));
    ASSERT_EQ(z.view.header.camera.up_axis, 1u);
    uint32_t fallback = 0;
    const std::vector<float> py = render(y.view, &fallback);
    EXPECT_EQ(fallback & wire::Degraded_Environment, 0u) << "the environment did not load";
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    ASSERT_TRUE(t->forward.ibl.environment.has_sun);
    ASSERT_EQ(t->forward.light_list.sun, 1);
    const Frame_Light y_key = t->forward.light_list.backing[0];
    const std::vector<float> pz = render(z.view);
    const Frame_Light z_key = t->forward.light_list.backing[0];
    // The key follows the sun into the Z-up world with y and z exchanged.
    EXPECT_NEAR(z_key.direction[0], y_key.direction[0], 1e-5f);
    EXPECT_NEAR(z_key.direction[1], y_key.direction[2], 1e-5f);
    EXPECT_NEAR(z_key.direction[2], y_key.direction[1], 1e-5f);

    // The mirrored world shows the mirrored picture: pixel (x, y) of the
    // Z-up picture is pixel (W - 1 - x, y) of the Y-up one, backdrop,
    // environment lighting, floor, reflection and shadow alike.
    const uint32_t w = y.view.width, h = y.view.height;
    double sum = 0.0;
    size_t off = 0;
    for (uint32_t row = 0; row < h; ++row)
        for (uint32_t col = 0; col < w; ++col) {
            const Rgb a = at(pz, z.view, {int(col), int(row)});
            const Rgb b = at(py, y.view, {int(w - 1 - col), int(row)});
            const float d = std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
            sum += d;
            if (d > 0.06f) ++off;
        }
    const double mean = sum / double(w * h);
    EXPECT_LT(mean, 0.01) << "mean difference " << mean;
    EXPECT_LT(double(off) / double(w * h), 0.01) << off << " pixels differ";

    // Looking from above the ball towards where the key light comes from,
    // both worlds see the sun in the middle of the backdrop.
    for (const bool z_up : {false, true}) {
        const Frame_Light& key = z_up ? z_key : y_key;
        Camera look = camera();
        look.eye = {0.0f, 4.0f, 0.0f};
        look.target = {look.eye.x - 10.0f * key.direction[0], look.eye.y - 10.0f * key.direction[1],
                       look.eye.z - 10.0f * key.direction[2]};
        if (z_up) {
            look.eye = swapped(look.eye);
            look.up = swapped(look.up);
            look.target = {look.eye.x - 10.0f * key.direction[0], look.eye.y - 10.0f * key.direction[1],
                           look.eye.z - 10.0f * key.direction[2]};
        }
        look.fov_y_radians = 0.25f;
        Built sun;
        ASSERT_NO_FATAL_FAILURE(build_of(sun, z_up ? z_scene : y_scene, look, s));
        const std::vector<float> px = render(sun.view);
        const float middle = at(px, sun.view, {int(sun.view.width / 2), int(sun.view.height / 2)}).luminance();
        const float aside = at(px, sun.view, {int(sun.view.width / 8), int(sun.view.height / 2)}).luminance();
        EXPECT_GT(middle, 5.0f * aside) << (z_up ? "Z-up" : "Y-up") << ": middle " << middle << ", aside " << aside;
    }
}

// The presentation floor is drawn into the depth-normal prepass: occlusion
// darkens the ball where it meets the floor (a lone ball, being convex,
// hides nothing from itself), while its top keeps its light.
TEST_F(GroundPicture, OcclusionDarkensTheBallWhereItMeetsTheFloor) {
    auto frame = [&](float intensity, float time) {
        wire::RenderSettings s = settings(ground_bit | floor_bit);
        s.ao_intensity = intensity;
        s.ao_radius = 0.3f;
        s.ao_samples = 16;
        s.anim_time = time;  // a new request each time, drawn afresh
        Built req;
        build(req, s);
        return std::pair{render(req.view), pixel_of(req.view, {0.0f, 0.0f, 0.0f})};
    };
    const auto [off, unused] = frame(0.0f, 0.25f);
    const auto [on, origin] = frame(1.0f, 0.75f);
    tw_render_test::keep_picture({off, 200, 150}, "ball_floor_ao_off");
    tw_render_test::keep_picture({on, 200, 150}, "ball_floor_ao_on");
    Built view;
    ASSERT_NO_FATAL_FAILURE(build(view, settings(ground_bit | floor_bit)));
    // The ball's front low down, facing the floor, and its top.
    const float low_off = at(off, view.view, pixel_of(view.view, {0.0f, 0.4f, 0.8f})).luminance();
    const float low_on = at(on, view.view, pixel_of(view.view, {0.0f, 0.4f, 0.8f})).luminance();
    const float top_off = at(off, view.view, pixel_of(view.view, {0.0f, 1.9f, 0.4f})).luminance();
    const float top_on = at(on, view.view, pixel_of(view.view, {0.0f, 1.9f, 0.4f})).luminance();
    EXPECT_LT(low_on, 0.97f * low_off) << "the ball at the floor, off " << low_off << " on " << low_on;
    EXPECT_NEAR(top_on, top_off, 0.01f) << "the ball's top";
    for (float v : on) ASSERT_TRUE(std::isfinite(v));
}

// The mirror in the floor shares the scene's forward variants, so a frame
// whose lights stop being all directional asks its pipelines again: the
// ball under the rig and a point light, drawn after a frame of the rig
// alone, is the picture a fresh target draws of it, mirror and all.
TEST_F(GroundPicture, APointLightAfterARigOnlyFrameLightsTheMirrorToo) {
    const auto rig = wire::default_light_rig();
    std::vector<wire::LightRecord> with_point(rig.begin(), rig.end());
    wire::LightRecord point;
    point.type = 2;
    point.flags = 1;
    point.object = wire::LIGHT_NO_OBJECT;
    point.position[0] = 0.0f, point.position[1] = 0.15f, point.position[2] = 1.6f;
    point.color[0] = point.color[1] = point.color[2] = 1.0f;
    point.intensity = 4.0f;
    point.falloff = 1;
    auto frame = [&](std::span<const wire::LightRecord> lights, float time, std::vector<float>& out) {
        wire::RenderSettings s = settings(ground_bit | floor_bit);
        s.anim_time = time;  // a new request each time, drawn afresh
        static const Scene scene = ball();
        Built req;
        ASSERT_TRUE(tw_render_test::write_built(req, scene, camera(), s, lights, 1));
        out = render(req.view);
    };
    with_point.push_back(point);
    std::vector<float> fresh, rig_only, after;
    ASSERT_NO_FATAL_FAILURE(frame(with_point, 0.25f, fresh));
    placed_destroy();
    ASSERT_NO_FATAL_FAILURE(frame(rig, 0.5f, rig_only));
    ASSERT_NO_FATAL_FAILURE(frame(with_point, 0.75f, after));
    EXPECT_NE(rig_only, fresh) << "the point light shows";
    EXPECT_TRUE(after == fresh) << "the point light's frame after the rig's";
}

// An accumulated still smooths the floor's edge as it smooths the model's:
// each jittered sample moves the floor with the scene, so where the edge
// crosses a pixel its samples fall on both sides of it. The camera stands
// just above the floor, looking level and away from the ball with a slight
// roll, so the floor's far edge runs across the frame against the backdrop
// as a slanted line, its fade narrower than a tenth of a pixel. Without the
// jitter each pixel there is floor or backdrop.
TEST_F(GroundPicture, AnAccumulatedStillSmoothsTheFloorsEdge) {
    Camera level;
    level.eye = {0.0f, 0.001f, 1.6f};
    level.target = {-10.0f, 0.001f, 1.6f};
    level.up = {0.0f, 1.0f, 0.15f};
    level.fov_y_radians = 0.7f;
    level.near_z = 0.1f;
    level.far_z = 100.0f;
    static const Scene scene = ball();
    // The pixels where the floor's first row in each column lies between the
    // backdrop and the floor a few rows further down.
    const auto blended_edge_pixels = [&](bool jitter) {
        wire::RenderSettings s = settings(ground_bit | floor_bit);
        s.env_id = 0;
        if (!jitter) s.flags &= ~2u;
        Built req;
        build_of(req, scene, level, s);
        req.view.header.sample_budget = 16;
        const std::vector<float> px = render(req.view);
        const Request_View& r = req.view;
        const float backdrop = Rgb{0.3f, 0.3f, 0.3f}.luminance();
        int blended = 0, columns = 0;
        for (int x = 0; x < int(r.width); ++x) {
            int y = 0;
            while (y < int(r.height) && std::fabs(at(px, r, {x, y}).luminance() - backdrop) < 0.01f) ++y;
            if (y + 4 >= int(r.height)) continue;
            ++columns;
            const float floor = at(px, r, {x, y + 4}).luminance() - backdrop;
            const float edge = at(px, r, {x, y}).luminance() - backdrop;
            if (std::fabs(floor) > 0.05f && edge / floor > 0.1f && edge / floor < 0.9f) ++blended;
        }
        EXPECT_GT(columns, int(r.width) / 2) << "the floor's edge is not in the frame";
        return std::pair{blended, columns};
    };
    const auto [jittered, jittered_columns] = blended_edge_pixels(true);
    const auto [plain, plain_columns] = blended_edge_pixels(false);
    EXPECT_GT(jittered, jittered_columns / 2) << "jittered " << jittered << " of " << jittered_columns;
    EXPECT_LT(plain, plain_columns / 5) << "unjittered " << plain << " of " << plain_columns;
}

}  // namespace
