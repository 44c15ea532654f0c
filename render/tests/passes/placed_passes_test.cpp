// The passes that draw the scene's own triangles besides the forward pass
// (the pick, the selection outline and the thin-wall measurement) find an
// object where the forward pass draws it: a plate moved and scaled by its
// placement, and a plate posed away by its one bone, are picked, outlined
// and measured there, and not where the plate's vertices were sent. A wide
// box behind holds the scene's box over both places.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "frame_data/frame_math.h"
#include "gpu_test_support.h"
#include "tarnwick/render/engine/modes/png_out.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::Built_Request;
using tw_render_test::GpuTest;

constexpr uint32_t width = 96, height = 64;

// The plate as sent: 1.2 x 1.2, 0.04 thick, about the origin (where the
// picture's centre is).
constexpr Vec3 plate_lo{-0.6f, -0.6f, -0.02f}, plate_hi{0.6f, 0.6f, 0.02f};

// The bone that carries the plate: its rest key, then the main clip's one
// frame, moving it by `shift` (translation, rotation quaternion, scale).
struct One_Bone {
    std::vector<wire::SkinVertex> skin;
    wire::BoneRecord bone;
    wire::ClipRecord clip;
    std::array<float, 20> keys{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    One_Bone(size_t vertices, Vec3 shift) {
        wire::SkinVertex v;
        v.weights[0] = 255;
        skin.assign(vertices, v);
        const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::memcpy(bone.inverse_bind, identity, sizeof identity);
        clip.frame_rate = 30.0f;
        clip.first_key_byte = wire::POSE_KEY_BYTES;
        clip.frame_count = 1;
        clip.bone_count = 1;
        keys[10] = shift.x, keys[11] = shift.y, keys[12] = shift.z;
    }
    void pose(Request_View& view, uint64_t skin_id) const {
        view.skin = skin;
        view.bones = std::span(&bone, 1);
        view.clips = std::span(&clip, 1);
        view.pose_keys = std::span(reinterpret_cast<const uint8_t*>(keys.data()), sizeof keys);
        view.rest_pose = view.pose_keys.first(wire::POSE_KEY_BYTES);
        view.header.skin_id = skin_id;
        view.header.settings.anim_clip = 0;
        view.header.settings.flags |= 1u << 27;  // the main clip poses the mesh
    }
};

struct Case {
    const char* name;
    float scale;      // the placement's scale about the origin
    Vec3 move;        // then its move
    Vec3 bone_shift;  // the pose's move of the plate (none: not skinned)
};

class PlacedPasses : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    struct Frame {
        std::vector<uint8_t> bgra;
        Pick_Report pick;
    };
    // The case's plate drawn once with these settings' changes, picked at
    // output pixel (x, y) (from 0) when `pick_at` is given.
    Frame draw(const Case& c, const wire::RenderSettings& settings, const std::array<int, 2>* pick_at,
               Request_View* view_out = nullptr) {
        Scene scene;
        Material grey;
        grey.base_color_r = grey.base_color_g = grey.base_color_b = 0.7f;
        scene.materials.push_back(grey);
        tw_render_test::add_box(scene, plate_lo, plate_hi, 0);
        tw_render_test::add_box(scene, {-3.0f, -1.0f, -3.5f}, {3.0f, 1.0f, -2.5f}, 0);
        tw_render_test::finish_scene(scene);
        Mat4& m = scene.nodes[0].pending_transform;
        m.m[0] = m.m[5] = m.m[10] = c.scale;
        m.m[12] = c.move.x, m.m[13] = c.move.y, m.m[14] = c.move.z;
        Camera camera;
        camera.eye = {0.0f, 0.0f, 5.0f};
        camera.target = {0.0f, 0.0f, 0.0f};
        camera.up = {0.0f, 1.0f, 0.0f};
        camera.fov_y_radians = 0.7f;
        camera.near_z = 0.1f;
        camera.far_z = 50.0f;
        wire::RenderSettings s = settings;
        s.output_width = width;
        s.output_height = height;
        s.flags = 0x00740000;  // no floor, no jitter
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        s.ao_intensity = 0.0f;
        if (pick_at) s.pick_pixel = uint32_t((*pick_at)[0] + 1) | (uint32_t((*pick_at)[1] + 1) << 16);
        Built_Request req;
        const auto rig = wire::default_light_rig();
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s, rig, ++scene_id));
        const bool skinned = c.bone_shift.x != 0.0f || c.bone_shift.y != 0.0f || c.bone_shift.z != 0.0f;
        // The plate's vertices come first; the box behind has no weights.
        One_Bone bone(req.view.positions.size() / 3, c.bone_shift);
        for (size_t v = scene.nodes[0].vertex_count; v < bone.skin.size(); ++v) bone.skin[v].weights[0] = 0;
        if (skinned) bone.pose(req.view, scene_id);
        Frame f;
        f.bgra.assign(size_t(width) * height * 4, 0);
        f.pick.kind = 99;
        Place_Outputs out;
        out.picture_bgra = f.bgra;
        if (pick_at) out.pick = &f.pick;
        EXPECT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        if (view_out) *view_out = req.view;
        return f;
    }
    uint64_t scene_id = 40;
};

// Where the plate is drawn: the pixel rectangle (x0, y0, x1, y1) its drawn
// box projects into.
std::array<int, 4> projected(const Request_View& r, Vec3 lo, Vec3 hi) {
    std::array<int, 4> box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    const Mat4 vp = view_projection_of(r);
    for (int k = 0; k < 8; ++k) {
        const Vec4 c = mat4_apply(vp, {(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z, 1.0f});
        const int x = int((c.x / c.w + 1.0f) * 0.5f * float(width));
        const int y = int((1.0f - c.y / c.w) * 0.5f * float(height));
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
    return box;
}

Vec3 drawn(const Case& c, Vec3 p) {
    const Vec3 posed{p.x + c.bone_shift.x, p.y + c.bone_shift.y, p.z + c.bone_shift.z};
    return {c.scale * posed.x + c.move.x, c.scale * posed.y + c.move.y, c.scale * posed.z + c.move.z};
}

TEST_F(PlacedPasses, PickOutlineAndThinWallsFindThePlateWhereItIsDrawn) {
    if (!device().geometry_shader) GTEST_SKIP() << "the scene pick needs geometry shaders";
    const Case cases[] = {
        {"moved and scaled by its placement", 0.5f, {1.3f, 0.4f, 0.0f}, {}},
        {"posed away by its bone", 1.0f, {}, {1.5f, 0.0f, 0.0f}},
        {"posed, then placed", 0.5f, {0.0f, 0.4f, 0.0f}, {2.4f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 lo = drawn(c, plate_lo), hi = drawn(c, plate_hi);
        Request_View view;
        const wire::RenderSettings plain;
        const Frame base = draw(c, plain, nullptr, &view);
        const std::array<int, 4> at = projected(view, lo, hi), sent = projected(view, plate_lo, plate_hi);
        ASSERT_GT(sent[2] + 1, 0);
        ASSERT_LT(sent[2] + 2, at[0]) << "the drawn plate lies clear of where its vertices were sent";
        const std::array<int, 2> centre{(at[0] + at[2]) / 2, (at[1] + at[3]) / 2};
        const std::array<int, 2> origin{(sent[0] + sent[2]) / 2, (sent[1] + sent[3]) / 2};

        // The pick: the plate (object 0, index + 1) at its drawn centre,
        // its front face at the drawn depth; the box behind where it was
        // sent.
        const Pick_Report hit = draw(c, plain, &centre).pick;
        EXPECT_EQ(hit.word2, 1u);
        float point[3];
        std::memcpy(point, hit.data, sizeof point);
        EXPECT_NEAR(point[0], 0.5f * (lo.x + hi.x), 0.1f * (hi.x - lo.x));
        EXPECT_NEAR(point[2], hi.z, 0.01f);
        EXPECT_EQ(draw(c, plain, &origin).pick.word2, 2u);

        // The outline: a band around the drawn plate, all of the change
        // within a few pixels of it.
        wire::RenderSettings outlined;
        for (uint32_t& w : outlined.outline_ranges) w = 0xFFFFFFFFu;
        outlined.outline_ranges[0] = 0u | (1u << 16);
        const Frame band = draw(c, outlined, nullptr);
        int changed = 0;
        std::array<int, 4> span{1 << 30, 1 << 30, -1, -1};
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t *a = &base.bgra[(size_t(y) * width + x) * 4], *b = &band.bgra[(size_t(y) * width + x) * 4];
                if (std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])}) <= 2) continue;
                ++changed;
                span = {std::min(span[0], int(x)), std::min(span[1], int(y)), std::max(span[2], int(x)),
                        std::max(span[3], int(y))};
            }
        EXPECT_GT(changed, 20);
        EXPECT_GE(span[0], at[0] - 4);
        EXPECT_GE(span[1], at[1] - 4);
        EXPECT_LE(span[2], at[2] + 4);
        EXPECT_LE(span[3], at[3] + 4);

        // The thin-wall view: the plate (thinner than the least wall) is
        // coloured where it is drawn.
        wire::RenderSettings thin;
        thin.display_mode = 22;
        thin.thin_wall_min = 0.1f;
        const Frame walls = draw(c, thin, nullptr);
        const uint8_t* p = &walls.bgra[(size_t(centre[1]) * width + size_t(centre[0])) * 4];
        EXPECT_GT(p[2], 2 * p[1]) << "red " << int(p[2]) << ", green " << int(p[1]);
        // TW_PICTURE_DIR names a folder to keep the pictures in, for looking at them.
        if (const char* dir = std::getenv("TW_PICTURE_DIR"); dir && *dir) {
            const std::string stem = std::string(dir) + "/placed_passes_" + std::to_string(&c - cases);
            write_png_bgra8(stem + "_outline.png", band.bgra, width, height);
            write_png_bgra8(stem + "_thin_walls.png", walls.bgra, width, height);
        }
    }
}

}  // namespace
