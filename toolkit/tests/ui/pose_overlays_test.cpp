#include "tarnwick/ui/pose_overlays.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace tarnwick::ui;

struct Pixels {
    int32_t w, h;
    std::vector<uint8_t> px;
    Pixels(int32_t width, int32_t height) : w(width), h(height), px(size_t(width) * size_t(height) * 4, 0) {
        for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = 100;  // mid grey
    }
    Canvas canvas() { return Canvas::over(px.data(), w, h); }
    const uint8_t* at(int32_t x, int32_t y) const { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
    bool grey(int32_t x, int32_t y) const { return at(x, y)[0] == 100 && at(x, y)[1] == 100 && at(x, y)[2] == 100; }
    bool bright(int32_t x, int32_t y) const { return at(x, y)[0] > 200 && at(x, y)[1] > 200 && at(x, y)[2] > 200; }
    bool amber(int32_t x, int32_t y) const { return at(x, y)[2] > 180 && at(x, y)[0] < 110; }  // B, G, R
    bool untouched() const {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (!grey(x, y)) return false;
        return true;
    }
};

JointPoint at(float x, float y, float depth = 1, bool visible = true) { return {x, y, depth, uint8_t(visible)}; }

TEST(PoseOverlays, FadesAndBoneWeights) {
    const std::vector<JointPoint> flat = {at(0, 0, 3), at(5, 0, 3), at(9, 9, 3)};
    EXPECT_EQ(joint_depth_fade(flat), (std::vector<float>{1, 1, 1}));
    const std::vector<JointPoint> deep = {at(0, 0, 2), at(5, 0, 6), at(9, 9, 4), at(1, 1, 99, false)};
    EXPECT_EQ(joint_depth_fade(deep), (std::vector<float>{1, 0, 0.5f, 1}));

    // root -> a (10 px) -> b (40 px); c hangs off an invisible joint.
    const std::vector<JointPoint> chain = {at(0, 0), at(10, 0), at(10, 40), at(50, 50, 1, false), at(60, 50)};
    const std::vector<int32_t> parents = {-1, 0, 1, 2, 3};
    EXPECT_EQ(bone_length_weights(chain, parents), (std::vector<float>{0, 0.5f, 1, 0, 0}));
    EXPECT_EQ(bone_length_weights(chain, std::vector<int32_t>{-1, 0}), (std::vector<float>(5, 1.0f)));
    const std::vector<JointPoint> one = {at(0, 0), at(5, 5, 1, false)};
    EXPECT_EQ(bone_length_weights(one, std::vector<int32_t>{-1, 0}), (std::vector<float>{1, 1}));

    EXPECT_FLOAT_EQ(fade_alpha(-1), 0.3f);
    EXPECT_FLOAT_EQ(fade_alpha(0.5f), 0.65f);
    EXPECT_FLOAT_EQ(fade_alpha(4), 1.0f);
    EXPECT_FLOAT_EQ(overlay_lerp(1.4f, 3, 2), 3);
}

TEST(PoseOverlays, PickingCyclesThroughTheEightNearest) {
    // Ten joints stacked 0.5 px apart below the cursor: the two farthest
    // can never be picked.
    std::vector<JointPoint> stack;
    for (int i = 0; i < 10; ++i) stack.push_back(at(20, 20 + 0.5f * float(9 - i)));
    const std::vector<int32_t> near = joints_near(stack, 20, 20, 12);
    EXPECT_EQ(near, (std::vector<int32_t>{9, 8, 7, 6, 5, 4, 3, 2}));
    int32_t current = -1;
    std::vector<int32_t> clicks;
    for (int i = 0; i < 9; ++i) clicks.push_back(current = pick_joint(stack, 20, 20, 12, current));
    EXPECT_EQ(clicks, (std::vector<int32_t>{9, 8, 7, 6, 5, 4, 3, 2, 9}));
    EXPECT_EQ(pick_joint(stack, 20, 20, 12, 0), 9);  // a current joint not among them: the nearest

    // Distances within 0.001 go by depth, equal ones keep skeleton order;
    // hidden joints and joints outside the radius are never found.
    const std::vector<JointPoint> tie = {at(3, 0, 5), at(0, 3, 2), at(-3, 0, 2), at(0, 0.5f, 1, false), at(0, 9)};
    EXPECT_EQ(joints_near(tie, 0, 0, 4), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(pick_joint(tie, 50, 50, 4, -1), -1);
}

TEST(PoseOverlays, ArrowHits) {
    const float dx[3] = {27, 0, 0}, dy[3] = {0, -54, 0};  // x half as long, y up, z nothing
    const JointArrows arrows = joint_arrows_layout(100, 100, dx, dy);
    ASSERT_TRUE(arrows.valid);
    EXPECT_NEAR(arrows.axis_dy[1], -56, 1e-4);
    EXPECT_NEAR(arrows.axis_dx[0], 28, 1e-4);
    const struct {
        const char* what;
        float x, y;
        int32_t arrow;
        bool on_tip;
    } cases[] = {
        {"the +x tip", 127, 101, 0, true},
        {"the -x shaft", 85, 102, 1, false},
        {"next to the joint", 105, 100, -1, false},  // the first 35% stay the joint's
        {"the +y tip", 100, 44, 2, true},
        {"the -y shaft past the tip reach", 103, 130, 3, false},
        {"beside the shaft", 100 + 10, 70, -1, false},
        {"z has no length", 100, 100 + 0.1f, -1, false},
    };
    for (const auto& c : cases) {
        const ArrowHit hit = joint_arrow_hit(arrows, c.x, c.y);
        EXPECT_EQ(hit.arrow, c.arrow) << c.what;
        EXPECT_EQ(hit.on_tip, c.on_tip) << c.what;
    }
    EXPECT_EQ(joint_arrow_hit(JointArrows{}, 100, 100).arrow, -1);
}

TEST(PoseOverlays, PinSquareJointAndTurnRing) {
    Pixels p(40, 40);
    Canvas canvas = p.canvas();
    paint_pin_mark(canvas, 20.7f, 20.2f, 1);
    // The square's sides run 10 px either side of the truncated centre.
    EXPECT_TRUE(p.amber(10, 20));
    EXPECT_TRUE(p.amber(30, 20));
    EXPECT_TRUE(p.amber(20, 10));
    EXPECT_TRUE(p.grey(20, 20));
    EXPECT_TRUE(p.grey(15, 20));

    Pixels j(40, 40);
    Canvas jc = j.canvas();
    paint_joint(jc, 20, 20, 1, 1, false, true);
    EXPECT_TRUE(j.amber(20, 20));
    EXPECT_TRUE(j.bright(20 + 9, 20));  // the white ring at r + 3
    EXPECT_TRUE(j.grey(20 + 13, 20));

    Pixels t(160, 160);
    Canvas tc = t.canvas();
    paint_turn_ring(tc, 80, 80, true);
    EXPECT_TRUE(t.bright(80 + 62, 80));  // a tick at angle 0 over the ring
    EXPECT_TRUE(t.amber(80 + 43, 80 + 43));  // the ring between two ticks
    EXPECT_TRUE(t.grey(80 + 47, 80 + 47));
    EXPECT_TRUE(t.grey(80, 80));
}

TEST(PoseOverlays, DottedFanSpacingRunsAcrossCorners) {
    // Pieces of 9, 9 and about 12.7 px: one dot every 6 px of the whole
    // outline, so the second piece has its dot 3 px in, not at its start.
    const float rim_x[] = {19, 19}, rim_y[] = {10, 19};
    DottedFan fan{10, 10, rim_x, 2, rim_y, 2, 10, 30, 0};
    Pixels p(40, 40);
    Canvas canvas = p.canvas();
    paint_dotted_fan(canvas, fan);
    EXPECT_TRUE(p.bright(16, 10));
    EXPECT_TRUE(p.bright(19, 13));
    EXPECT_TRUE(p.bright(19, 19));
    EXPECT_FALSE(p.bright(19, 16));  // where a spacing begun again at the corner would put a dot
    EXPECT_TRUE(p.bright(10, 25));  // the stem toward the tip

    for (const std::array<size_t, 2> counts : {std::array<size_t, 2>{1, 1}, std::array<size_t, 2>{1, 2}}) {
        Pixels none(40, 40);
        Canvas nc = none.canvas();
        DottedFan short_fan = fan;
        short_fan.rim_x_count = counts[0];
        short_fan.rim_y_count = counts[1];
        paint_dotted_fan(nc, short_fan);
        EXPECT_TRUE(none.untouched()) << counts[0] << " " << counts[1];
    }
}

int32_t ten_a_char(uint32_t, const char16_t*, size_t length, int32_t, int32_t) { return int32_t(length) * 10; }

TEST(PoseOverlays, JointLabelPill) {
    set_canvas_text_measure(nullptr);
    EXPECT_TRUE(joint_label_rect(40, 30, u"hand_l").empty());
    set_canvas_text_measure(ten_a_char);
    EXPECT_TRUE(joint_label_rect(40, 30, u"").empty());
    const int32_t w = 60 + 2 * text_margin();
    const Rect r = joint_label_rect(40.6f, 30.2f, u"hand_l");
    EXPECT_EQ(r.x0, 49);
    EXPECT_EQ(r.y0, 22);
    EXPECT_EQ(r.x1, int32_t(40.6f + float(w) + 21));
    EXPECT_EQ(r.y1, 39);
    Pixels p(200, 60);
    Canvas canvas = p.canvas();
    PaintOutput out;
    paint_joint_label(canvas, out, 40.6f, 30.2f, u"hand_l");
    ASSERT_EQ(out.runs.size(), 1u);
    EXPECT_EQ(out.runs[0].text, u"hand_l");
    EXPECT_EQ(out.runs[0].x0, r.x0 + 6);
    EXPECT_EQ(out.runs[0].x1, r.x1 - 6);
    EXPECT_EQ(out.runs[0].style, 1u);
    EXPECT_LT(p.at(r.x0 + 4, 30)[1], 60);  // the dark pill
    set_canvas_text_measure(nullptr);
}

}  // namespace
