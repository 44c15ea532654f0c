#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/viewer_records/capture/region_export.h"

namespace tarnwick::dopus {
namespace {

Image picture(uint32_t w, uint32_t h, float r, float g, float b, float a) {
    Image im;
    im.width = w;
    im.height = h;
    for (uint32_t i = 0; i < w * h; ++i) im.pixels.insert(im.pixels.end(), {r, g, b, a});
    return im;
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

bool same(const PixelRect& a, const PixelRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(RegionExport, Rectangles) {
    const float nan = std::nanf("");
    const struct {
        float x0, y0, x1, y1;
        PixelRect want;
    } corners[] = {
        {10.2f, 5.7f, 3.5f, 20.1f, {3, 5, 8, 16}},
        {-4, -4, 2.5f, 2.5f, {0, 0, 3, 3}},
        {nan, 0, 4, 4, {}},
        {0, 0, INFINITY, 4, {}},
        {-9, -9, -1, -1, {0, 0, 0, 0}},
        {0, 0, 1e12f, 2, {0, 0, 4294967295u, 2}},
    };
    for (const auto& c : corners)
        EXPECT_TRUE(same(rect_from_corners(c.x0, c.y0, c.x1, c.y1), c.want)) << c.x0 << "," << c.y0;

    const Image im = picture(10, 6, 1, 1, 1, 1);
    EXPECT_TRUE(same(full_image_rect(im), {0, 0, 10, 6}));
    EXPECT_TRUE(same(full_image_rect(Image{}), {}));
    const struct {
        PixelRect in, want;
    } clamps[] = {
        {{8, 4, 5, 5}, {8, 4, 2, 2}},   // cut at the edges
        {{10, 0, 5, 5}, {}},            // starts at the edge
        {{0, 6, 5, 5}, {}},
        {{2, 2, 0, 3}, {}},
        {{1, 1, 2, 2}, {1, 1, 2, 2}},
    };
    for (const auto& c : clamps) EXPECT_TRUE(same(clamp_rect_to_image(im, c.in), c.want)) << c.in.x << "," << c.in.y;
    EXPECT_TRUE(encode_region_png(im, ExposureState{}, {10, 0, 5, 5}, {}).empty());
}

TEST(RegionExport, BackgroundTreatments) {
    ExposureState linear;
    linear.gamma = 1;
    // Half-transparent red and fully transparent pixels (straight alpha).
    Image im = picture(2, 1, 1, 0, 0, 0.5f);
    im.pixels[4 + 3] = 0;
    const std::vector<uint8_t> px = render_region(im, linear, {0, 0, 2, 1});
    ASSERT_EQ(px.size(), 8u);
    EXPECT_EQ(px[2], 255);  // red (B, G, R, A)
    const uint8_t a = px[3];
    EXPECT_NEAR(a, 128, 1);
    for (const uint8_t mode : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
        const std::vector<uint8_t> png = encode_region_png(im, linear, {0, 0, 2, 1}, {mode, 0, 255});
        ASSERT_GT(png.size(), 33u) << int(mode);
        EXPECT_EQ(be32(png, 16), 2u);
        EXPECT_EQ(be32(png, 20), 1u);
        EXPECT_EQ(png[25], 6) << "RGBA";  // the encoder always writes RGBA8
    }
    EXPECT_TRUE(render_region(im, linear, {2, 0, 1, 1}).empty());

    // Over white: transparent becomes white, opaque keeps its colour, half
    // way blends; premultiplied colours are taken as they are.
    const struct {
        uint8_t premultiplied, grey;
        std::vector<uint8_t> in, want;
    } cases[] = {
        {0, 255, {10, 20, 30, 0, 10, 20, 30, 255, 200, 0, 100, 128}, {255, 255, 255, 255, 10, 20, 30, 255, 227, 127, 177, 255}},
        {1, 255, {100, 0, 50, 128}, {227, 127, 177, 255}},
        {0, 0, {200, 0, 100, 128}, {100, 0, 50, 255}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> laid = c.in;
        lay_over_background(laid, {2, c.premultiplied, c.grey});
        EXPECT_EQ(laid, c.want) << int(c.premultiplied) << " " << int(c.grey);
        std::vector<uint8_t> kept = c.in;
        lay_over_background(kept, {1, c.premultiplied, c.grey});
        EXPECT_EQ(kept, c.in);
    }
}

TEST(RegionExport, CameraKey) {
    Bounds b;
    b.min_x = -1, b.min_y = -1, b.min_z = -1, b.max_x = 1, b.max_y = 1, b.max_z = 1;
    const float d = std::sqrt(12.0f);
    const auto camera_at = [](Vec3 eye, float fov) {
        Camera c;
        c.eye = eye;
        c.fov_y_radians = fov;
        return c;
    };
    // On the +Z side, level: yaw 0, pitch 0; distance so that z = 1.
    const float fov = 2 * 0.43633232f;
    EXPECT_EQ(portfolio_camera_key(b, false, camera_at({0, 0, d}, fov)), "c1,0.0,0.0,1.000");
    // Straight down is held at 89 degrees.
    EXPECT_EQ(portfolio_camera_key(b, false, camera_at({0, d, 0}, fov)).substr(0, 12), "c1,0.0,89.0,");
    // A Z-up scene: the eye above (z) is "up".
    EXPECT_EQ(portfolio_camera_key(b, true, camera_at({0, 0, d}, fov)).substr(0, 12), "c1,0.0,89.0,");
    // Behind the target (-Z) is yaw 180, never -180.
    EXPECT_EQ(portfolio_camera_key(b, false, camera_at({0, 0, -d}, fov)).substr(0, 9), "c1,180.0,");
    // Zooms out of range, a camera on its target, invalid bounds.
    EXPECT_EQ(portfolio_camera_key(b, false, camera_at({0, 0, d * 200}, fov)), "");
    EXPECT_EQ(portfolio_camera_key(b, false, camera_at({0, 0, d * 0.01f}, fov)), "");
    EXPECT_EQ(portfolio_camera_key(b, false, camera_at({0, 0, 0}, fov)), "");
    EXPECT_EQ(portfolio_camera_key(Bounds{}, false, camera_at({0, 0, d}, fov)), "");
    // An orthographic half height stands for the lens.
    Camera ortho = camera_at({0, 0, 50}, 0);
    ortho.view_half_height = d * std::tan(0.43633232f) * 2;
    EXPECT_EQ(portfolio_camera_key(b, false, ortho), "c1,0.0,0.0,2.000");
}

}  // namespace
}  // namespace tarnwick::dopus
