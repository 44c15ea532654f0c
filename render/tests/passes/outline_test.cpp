// The selection outline: which batches the outline ranges draw, the mask's
// scale against the device's image side and the memory budget, and the
// outline drawn into the tone-mapped frame around exactly the listed boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "frame_data/frame_math.h"
#include "gpu_test_support.h"
#include "passes/outline/outline.h"
#include "sample_pictures.h"
#include "tarnwick/render/engine/modes/png_out.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::add_box;
using tw_render_test::finish_scene;
using tw_render_test::GpuTest;

using Spans = std::vector<std::array<uint32_t, 2>>;

constexpr uint32_t range(uint32_t first, uint32_t count, uint32_t group = 0) {
    return first | (count << 16) | (group << 31);
}

TEST(OutlineRanges, BatchesOfEachGroup) {
    // Five objects; object 2 has no batch; 9 batches in all.
    const std::vector<uint32_t> first_batch{0, 2, 5, 5, 7};
    const struct Case {
        const char* name;
        std::array<uint32_t, 8> words;
        uint32_t group;
        Spans spans;
    } cases[] = {
        {"nothing listed", {}, 0, {}},
        {"one object", {range(1, 1)}, 0, {{2, 5}}},
        {"the last object runs to the batch count", {range(4, 1)}, 0, {{7, 9}}},
        {"a range past the last object stops there", {range(3, 100)}, 0, {{5, 9}}},
        {"an object without batches draws nothing", {range(2, 1)}, 0, {}},
        {"count 0 is no range, whatever its first object", {range(1, 0), range(3, 0, 1)}, 0, {}},
        {"a first object past the end is no range", {range(5, 3), 0xFFFFFFFFu}, 1, {}},
        {"group 1 ranges stay out of layer 0", {range(0, 1, 1), range(4, 1)}, 0, {{7, 9}}},
        {"and are layer 1's", {range(0, 1, 1), range(4, 1)}, 1, {{0, 2}}},
        {"several ranges of a group", {range(0, 2), 0, range(3, 1)}, 0, {{0, 5}, {5, 7}}},
    };
    for (const Case& c : cases) {
        uint32_t words[8];
        std::copy(c.words.begin(), c.words.end(), words);
        EXPECT_EQ(outline_batch_spans(words, c.group, first_batch, 9), c.spans) << c.name;
    }
    uint32_t none[8] = {};
    EXPECT_FALSE(outline_wanted(none));
    none[7] = range(0, 0, 1);
    EXPECT_FALSE(outline_wanted(none));
    none[7] = range(0, 1, 1);
    EXPECT_TRUE(outline_wanted(none));
}

TEST(OutlineMask, ScaleAgainstImageSideAndBudget) {
    const struct Case {
        uint32_t w, h, side;
        uint64_t budget;
        uint32_t scale;
    } cases[] = {
        {512, 512, 16384, 0, 2},
        {1920, 1080, 16384, uint64_t(1) << 30, 2},
        {8193, 100, 16384, 0, 1},      // twice the width is past the image side
        {100, 8192, 16384, 0, 2},      // exactly at it
        {16385, 16, 16384, 0, 0},      // not even the frame fits
        {4096, 4096, 16384, 256u << 20, 1},  // 768 MiB at twice the size: over the budget, 192 MiB fits
        {4096, 4096, 16384, 100u << 20, 0},
        {65535, 65535, 0xFFFFFFFFu, 0, 2},   // sized in 64 bits: no wrap
        {0, 64, 16384, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outline_mask_scale(c.w, c.h, c.side, c.budget), c.scale) << c.w << " x " << c.h;
    EXPECT_EQ(outline_mask_bytes(65535, 65535, 2), uint64_t(131070) * 131070 * 12);
}

Scene three_boxes() {
    Scene scene;
    for (int i = 0; i < 3; ++i) {
        Material m;
        m.base_color_r = m.base_color_g = m.base_color_b = 0.5f;
        scene.materials.push_back(m);
    }
    add_box(scene, {-2.1f, -0.5f, -0.5f}, {-1.1f, 0.5f, 0.5f}, 0);
    add_box(scene, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 1);
    add_box(scene, {1.1f, -0.5f, -0.5f}, {2.1f, 0.5f, 0.5f}, 2);
    finish_scene(scene);
    return scene;
}

struct Frame_Bytes {
    std::vector<uint8_t> bgra;
    uint32_t w = 0, h = 0;
    const uint8_t* at(uint32_t x, uint32_t y) const { return &bgra[(size_t(y) * w + x) * 4]; }
};

// The pixel rectangle (x0, y0, x1, y1) a world box projects into.
std::array<int, 4> projected(const Request_View& r, Vec3 lo, Vec3 hi) {
    std::array<int, 4> box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    const Mat4 vp = view_projection_of(r);
    for (int k = 0; k < 8; ++k) {
        const Vec4 c = mat4_apply(vp, {(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z, 1.0f});
        const int x = int((c.x / c.w + 1.0f) * 0.5f * float(r.width));
        const int y = int((1.0f - c.y / c.w) * 0.5f * float(r.height));
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
    return box;
}

class OutlinePicture : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    Frame_Bytes render(std::array<uint32_t, 8> words, Request_View* view_out = nullptr) {
        static const Scene scene = three_boxes();
        Camera camera;
        camera.eye = {0.0f, 0.0f, 7.0f};
        camera.target = {0.0f, 0.0f, 0.0f};
        camera.up = {0.0f, 1.0f, 0.0f};
        camera.fov_y_radians = 0.7f;
        camera.near_z = 0.1f;
        camera.far_z = 100.0f;
        wire::RenderSettings s;
        s.output_width = 96;
        s.output_height = 64;
        s.flags = 0x00740000;  // no floor, no jitter
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        std::copy(words.begin(), words.end(), s.outline_ranges);
        tw_render_test::Built_Request req;
        const auto rig = wire::default_light_rig();
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s, rig, 1));
        Frame_Bytes f;
        f.w = s.output_width;
        f.h = s.output_height;
        f.bgra.assign(size_t(f.w) * f.h * 4, 0);
        Place_Outputs out;
        out.picture_bgra = f.bgra;
        EXPECT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        if (view_out) *view_out = req.view;
        return f;
    }
    // The pixels that differ from `plain`, as the rectangle they span, and
    // how many are nearer orange (red above blue) and nearer blue.
    struct Changed {
        std::array<int, 4> span{1 << 30, 1 << 30, -1, -1};
        int count = 0, orange = 0, blue = 0;
    };
    static Changed changed(const Frame_Bytes& plain, const Frame_Bytes& other) {
        Changed c;
        for (uint32_t y = 0; y < plain.h; ++y)
            for (uint32_t x = 0; x < plain.w; ++x) {
                const uint8_t *a = plain.at(x, y), *b = other.at(x, y);
                if (std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])}) <= 2) continue;
                ++c.count;
                (b[2] > b[0] ? c.orange : c.blue)++;
                c.span = {std::min(c.span[0], int(x)), std::min(c.span[1], int(y)), std::max(c.span[2], int(x)),
                          std::max(c.span[3], int(y))};
            }
        return c;
    }
};

TEST_F(OutlinePicture, DrawsAroundExactlyTheListedObjects) {
    Request_View view;
    const Frame_Bytes plain = render({}, &view);
    const std::array<int, 4> middle = projected(view, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    const std::array<int, 4> right = projected(view, {1.1f, -0.5f, -0.5f}, {2.1f, 0.5f, 0.5f});
    const auto within = [](const std::array<int, 4>& span, const std::array<int, 4>& box, int margin) {
        return span[0] >= box[0] - margin && span[1] >= box[1] - margin && span[2] <= box[2] + margin &&
               span[3] <= box[3] + margin;
    };

    // The middle box in group 0: an orange band just around it, and all of
    // the change lies there.
    const Changed one = changed(plain, render({range(1, 1)}));
    EXPECT_GT(one.count, 40);
    EXPECT_EQ(one.blue, 0);
    EXPECT_TRUE(within(one.span, middle, 4)) << one.span[0] << "," << one.span[1] << " " << one.span[2] << ","
                                              << one.span[3];
    EXPECT_LT(one.span[0], middle[0]) << "the band lies outside the silhouette";
    EXPECT_GT(one.span[2], middle[2]);

    // The same box in group 1: the same place, in blue.
    const Changed blue = changed(plain, render({range(1, 1, 1)}));
    EXPECT_EQ(blue.orange, 0);
    EXPECT_EQ(blue.span, one.span);

    // A range past the last object outlines the last box only; a count of
    // 0 and a first object past the end outline nothing.
    const Changed last = changed(plain, render({range(2, 50)}));
    EXPECT_GT(last.count, 40);
    EXPECT_TRUE(within(last.span, right, 4));
    EXPECT_EQ(changed(plain, render({range(1, 0), range(7, 2), 0xFFFFFFFFu})).count, 0);

    // Both groups at once: both colours, each around its own box.
    const Frame_Bytes two = render({range(1, 1), range(2, 1, 1)});
    const Changed both = changed(plain, two);
    EXPECT_GT(both.orange, 30);
    EXPECT_GT(both.blue, 30);
    // TW_PICTURE_DIR names a folder to keep the picture in, for looking at it.
    if (const char* dir = std::getenv("TW_PICTURE_DIR"); dir && *dir)
        write_png_bgra8(std::string(dir) + "/outline_two_groups.png", two.bgra, two.w, two.h);
}

// Every object of draco's milk truck outlined: the band lies on the
// background just outside the truck's silhouette and nowhere else.
TEST_F(GpuTest, OutlineAroundTheWholeTruck) {
    const Scene* truck = tw_render_test::draco_sample("CesiumMilkTruck/glTF/CesiumMilkTruck.gltf");
    if (!truck)
        GTEST_SKIP() << "draco's CesiumMilkTruck not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)";
    auto render = [&](uint32_t word) {
        wire::RenderSettings s;
        s.output_width = s.output_height = 160;
        s.flags = 0x00740000;
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        s.outline_ranges[0] = word;
        const Camera camera = frame_bounds_default(truck->bounds, truck->z_up != 0, 1.0f, 0.6981317f, 0);
        tw_render_test::Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, *truck, camera, s));
        Frame_Bytes f;
        f.w = f.h = 160;
        f.bgra.assign(160 * 160 * 4, 0);
        Place_Outputs out;
        out.picture_bgra = f.bgra;
        EXPECT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        return f;
    };
    const Frame_Bytes plain = render(0), outlined = render(range(0, 0x7FFF));
    placed_destroy();
    const uint8_t* background = plain.at(0, 0);
    auto is_background = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = plain.at(x, y);
        return std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) + std::abs(p[2] - background[2]) <= 3;
    };
    int changed = 0, inside = 0, far = 0;
    for (uint32_t y = 0; y < 160; ++y)
        for (uint32_t x = 0; x < 160; ++x) {
            const uint8_t *a = plain.at(x, y), *b = outlined.at(x, y);
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) <= 6) continue;
            ++changed;
            // A truck pixel may change only at the silhouette's edge (its
            // coverage is measured on the finer mask).
            bool edge = false;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int nx = int(x) + dx, ny = int(y) + dy;
                    edge |= nx < 0 || ny < 0 || nx >= 160 || ny >= 160 || is_background(uint32_t(nx), uint32_t(ny));
                }
            if (!edge) ++inside;
            bool near = false;
            for (int dy = -4; dy <= 4 && !near; ++dy)
                for (int dx = -4; dx <= 4 && !near; ++dx) {
                    const int nx = int(x) + dx, ny = int(y) + dy;
                    near = nx >= 0 && ny >= 0 && nx < 160 && ny < 160 && !is_background(uint32_t(nx), uint32_t(ny));
                }
            if (!near) ++far;
        }
    EXPECT_GT(changed, 200) << "a band all around the truck";
    EXPECT_EQ(inside, 0) << "the truck itself stays as it was but at its edge pixels";
    EXPECT_EQ(far, 0) << "no band away from the silhouette";
    if (const char* dir = std::getenv("TW_PICTURE_DIR"); dir && *dir) {
        write_png_bgra8(std::string(dir) + "/truck_outline_off.png", plain.bgra, 160, 160);
        write_png_bgra8(std::string(dir) + "/truck_outline_on.png", outlined.bgra, 160, 160);
    }
}

}  // namespace
