#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/image/view2d.h"

using namespace tarnwick;

namespace {
Image blank(uint32_t w, uint32_t h) {
    Image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(size_t(w) * h * 4, 0.0f);
    return img;
}
}  // namespace

TEST(View2D, FitAndRefit) {
    Image img = blank(100, 50);
    View2D f = fit_view(img, 200, 200);
    EXPECT_EQ(f.zoom, 2.0f);
    EXPECT_EQ(f.x, 0.0f);
    EXPECT_EQ(f.y, -25.0f);
    EXPECT_TRUE(view_is_fitted(f, img, 200, 200));
    View2D none = fit_view(Image{}, 200, 200);
    EXPECT_EQ(none.zoom, 1.0f);
    // A fitted view is fitted again after a resize; a zoomed one keeps its centre.
    View2D r = refit_view(f, img, 200, 200, 400, 100);
    EXPECT_EQ(r.zoom, 2.0f);
    View2D custom{10, 10, 3};
    View2D kept = refit_view(custom, img, 200, 200, 100, 100);
    EXPECT_EQ(kept.zoom, 3.0f);
    EXPECT_FLOAT_EQ(kept.x, 10 + 50.0f / 3);
    EXPECT_EQ(refit_view(custom, img, 200, 200, 0, 100).x, 10.0f);
}

TEST(View2D, ZoomAboutAndRect) {
    View2D v;
    EXPECT_EQ(v.zoom_about(2, 100, 100, 0.01f, 100), 2.0f);
    EXPECT_EQ(v.x, 50.0f);
    EXPECT_EQ(v.y, 50.0f);
    View2D w{0, 0, 1};
    EXPECT_EQ(zoom_to_rect(w, 10, 10, 13, 100, 200, 200, 0.01f, 100).zoom, 1.0f);  // 3 px wide
    View2D z = zoom_to_rect(w, 100, 0, 0, 50, 200, 100, 0.01f, 100);
    EXPECT_EQ(z.zoom, 2.0f);
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(clamp_zoom(std::nanf(""), 0.5f, 8), 0.5f);
    EXPECT_EQ(clamp_zoom(20, 0.5f, 8), 8.0f);
}

TEST(View2D, ViewToImage) {
    Image img = blank(10, 10);
    float ix, iy;
    EXPECT_TRUE(view_to_image(View2D{0, 0, 2}, img, 19, 19, ix, iy));
    EXPECT_EQ(ix, 9.5f);
    EXPECT_FALSE(view_to_image(View2D{0, 0, 2}, img, 20, 0, ix, iy));
    EXPECT_FALSE(view_to_image(View2D{0, 0, 0}, img, 1, 1, ix, iy));
}

TEST(PanelNumbers, StepsAndPresets) {
    EXPECT_EQ(snap_to_step(0.35f, 0.1f), std::round(0.35f / 0.1f) * 0.1f);
    EXPECT_EQ(snap_to_step(-2.5f, 1.0f), -3.0f);
    EXPECT_EQ(snap_to_step(1.3f, 0.0f), 1.3f);
    Bounds b{0, 0, 0, 250, 3, 1};
    EXPECT_EQ(decade_step(b), 100.0f);
    EXPECT_EQ(decade_step(Bounds{}), 1.0f);
    const float presets[] = {0.25f, 0.5f, 1, 2, 4};
    EXPECT_EQ(step_preset(presets, 0.9f, 1), 2.0f);
    EXPECT_EQ(step_preset(presets, 0.9f, -10), 0.25f);
    EXPECT_EQ(step_preset({}, 0.9f, 1), 0.9f);
    EXPECT_EQ(drag_value(1.0f, 50, 100), 0.5f);
}
