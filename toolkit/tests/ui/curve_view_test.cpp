// The graph editor: value scales and fitting, picking keys and handles,
// the press and drag sequences, the key edits, the tooltip text and what the
// curves paint.
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/ui/curve_view.h"

namespace {

using namespace tarnwick::ui;
using tarnwick::Curve;
using tarnwick::CurveKey;

const Theme theme;

CurveKey key(float time, float value, uint8_t interpolation = tarnwick::kInterpLinear) {
    CurveKey k;
    k.time = time;
    k.value = value;
    k.interpolation = interpolation;
    return k;
}

CurveEntry entry(std::u16string name, std::vector<CurveKey> keys) {
    CurveEntry e;
    e.name = std::move(name);
    e.colour = rgb(0x3987E5, 1.0f);
    e.curve.keys = std::move(keys);
    return e;
}

// A 600 x 200 plot from (48, 0) over 0..4 s and values 0..1:
// x = 48 + 150 t, y = 200 - 200 v.
struct Graph {
    CurveView view;
    explicit Graph(std::vector<CurveEntry> curves) {
        view.curves = std::move(curves);
        view.view_start = 0, view.view_end = 4;
        view.layout(theme, {0, 0, 648, 218});
    }
};

}  // namespace

TEST(CurveView, FittingChoosesSharedOrOwnScales) {
    Graph g({entry(u"a", {key(0, 0), key(1, 1)}), entry(u"b", {key(0, 0), key(1, 10)})});
    g.view.fit_values();
    EXPECT_TRUE(g.view.normalised);  // spans 1 and 10
    EXPECT_FLOAT_EQ(g.view.value_min, -1.2f);
    EXPECT_FLOAT_EQ(g.view.value_max, 11.2f);
    ASSERT_EQ(g.view.curve_ranges.size(), 2u);
    EXPECT_FLOAT_EQ(g.view.curve_ranges[0].first, -0.12f);
    EXPECT_EQ(g.view.y_of(theme, 1, 0), g.view.y_of(theme, 10, 1));  // both tops at the same height

    g.view.curves[1].curve.keys[1].value = 7;
    g.view.fit_values();
    EXPECT_FALSE(g.view.normalised);

    Graph flat({entry(u"f", {key(0, 2), key(1, 2)})});
    flat.view.fit_values();
    EXPECT_FLOAT_EQ(flat.view.value_min, 1.5f - 0.12f);
    EXPECT_FLOAT_EQ(flat.view.value_max, 2.5f + 0.12f);

    flat.view.pan_values(2);
    EXPECT_NEAR(flat.view.value_min, 1.38f + 0.2f * 1.24f, 1e-5);
    EXPECT_NEAR(flat.view.value_pan, 0.2f, 1e-6);
}

TEST(CurveView, PressesSelectAndDragsMoveValuesOrHandles) {
    Graph g({entry(u"a", {key(0, 0), key(1, 0.5f), key(2, 0)}), entry(u"b", {key(3, 0.25f)})});
    CurveView& v = g.view;
    v.playhead = 4;  // out of the way
    // Press the key at (198, 100): the only selection.
    v.on_press(198, 100);
    ASSERT_EQ(v.selection.size(), 1u);
    EXPECT_EQ(v.selection[0], (CurvePick{0, 1, false, false}));
    v.on_drag(200, 98);  // 2 pixels: nothing yet
    EXPECT_FLOAT_EQ(v.curves[0].curve.keys[1].value, 0.5f);
    EXPECT_FALSE(v.edited);
    v.on_drag(198, 80);  // 20 pixels up: +0.1
    EXPECT_NEAR(v.curves[0].curve.keys[1].value, 0.6f, 1e-5);
    EXPECT_TRUE(v.edited);
    EXPECT_FLOAT_EQ(v.curves[0].curve.keys[1].time, 1);  // times never change here
    v.finish_value_drag();
    EXPECT_TRUE(v.press_values.empty());

    // Additive: a selected key keeps the selection, another is added.
    v.additive = true;
    v.on_press(198, 80);
    EXPECT_EQ(v.selection.size(), 1u);
    v.on_press(498, 150);
    EXPECT_EQ(v.selection.size(), 2u);

    // A selected key shows its handles; a handle press selects only it and
    // a drag makes the key's handles hand-set Bezier ones.
    v.additive = false;
    v.selection = {{0, 1, false, false}};
    update_auto_tangents(v.curves[0].curve);  // a local maximum: flat handles a third of a second long
    int32_t hx = 0, hy = 0;
    ASSERT_TRUE(v.pick_anchor(theme, 0, 1, 0, hx, hy));
    EXPECT_EQ(hx, 148);
    v.on_press(hx, hy);
    ASSERT_EQ(v.selection.size(), 1u);
    EXPECT_TRUE(v.selection[0].handle);
    EXPECT_TRUE(v.selection[0].in_handle);
    v.on_drag(300, hy - 20);  // past the key in time: an in-handle stays behind it
    const CurveKey& k = v.curves[0].curve.keys[1];
    EXPECT_EQ(k.in_dt, 0.0f);
    EXPECT_NEAR(k.in_dv, 0.1f, 1e-5);
    EXPECT_EQ(k.interpolation, tarnwick::kInterpBezier);
    EXPECT_EQ(k.tangent_mode, tarnwick::kTangentManual);
    EXPECT_EQ(v.curves[0].curve.keys[0].interpolation, tarnwick::kInterpBezier);
}

TEST(CurveView, PressesNearThePlayheadOrInTheRulerScrub) {
    Graph g({entry(u"a", {key(0, 0), key(1, 0.5f)})});
    CurveView& v = g.view;
    v.playhead = 2;  // x = 348
    v.on_press(352, 50);  // empty space 4 pixels from the playhead
    EXPECT_TRUE(v.scrubbing);
    EXPECT_TRUE(v.selection.empty());
    EXPECT_NEAR(v.playhead, 2.0f + 1.0f / 30, 1e-5);
    v.on_drag(400, 50);
    EXPECT_NEAR(v.playhead, 2.3333f, 1e-3);
    v.on_press(100, 210);  // the ruler
    EXPECT_TRUE(v.scrubbing);
    v.on_press(450, 20);  // far from everything: a marquee
    EXPECT_TRUE(v.marquee_on);
}

TEST(CurveView, MarqueeReachesHiddenCurves) {
    Graph g({entry(u"a", {key(1, 0.5f)}), entry(u"hidden", {key(1.1f, 0.45f)})});
    g.view.curves[1].shown = false;
    g.view.playhead = 4;
    g.view.on_press(150, 60);
    g.view.on_drag(250, 120);
    EXPECT_EQ(g.view.selection,
              (std::vector<CurvePick>{{0, 0, false, false}, {1, 0, false, false}}));
}

TEST(CurveView, KeyEdits) {
    Graph g({entry(u"a", {key(0, 0), key(1, 1), key(2, 0), key(3, 1)})});
    CurveView& v = g.view;
    // A key and its own handle are deleted once.
    v.selection = {{0, 1, false, false}, {0, 1, true, false}, {0, 3, false, false}};
    EXPECT_TRUE(v.delete_selected_keys());
    ASSERT_EQ(v.curves[0].curve.keys.size(), 2u);
    EXPECT_FLOAT_EQ(v.curves[0].curve.keys[1].time, 2);

    // Two selected keys passing over a third move by the same offset.
    Graph m({entry(u"a", {key(0, 0), key(0.5f, 1), key(1, 2), key(1.5f, 3)})});
    m.view.selection = {{0, 0, false, false}, {0, 1, false, false}};
    EXPECT_TRUE(m.view.move_selection_to(1.2f));
    std::vector<float> times;
    for (const CurveKey& k : m.view.curves[0].curve.keys) times.push_back(k.time);
    EXPECT_EQ(times, (std::vector<float>{1.0f, 1.2f, 1.5f, 1.7f}));
    EXPECT_FLOAT_EQ(m.view.curves[0].curve.keys[size_t(m.view.selection[0].key)].value, 0);
    EXPECT_FLOAT_EQ(m.view.curves[0].curve.keys[size_t(m.view.selection[1].key)].value, 1);

    // Bouncing two selected keys of one curve bakes both segments; the
    // entries still name the keys they named.
    Graph b({entry(u"a", {key(0, 0), key(1, 1), key(2, 0)})});
    b.view.selection = {{0, 0, false, false}, {0, 1, false, false}};
    EXPECT_TRUE(b.view.set_interpolation(tarnwick::kInterpBounce));
    EXPECT_GT(b.view.curves[0].curve.keys.size(), 5u);
    EXPECT_FLOAT_EQ(b.view.curves[0].curve.keys[size_t(b.view.selection[0].key)].time, 0);
    EXPECT_FLOAT_EQ(b.view.curves[0].curve.keys[size_t(b.view.selection[1].key)].time, 1);
    for (const CurveKey& k : b.view.curves[0].curve.keys) EXPECT_NE(k.interpolation, tarnwick::kInterpBounce);

    // A new key takes the curve's value and the shape of the key before it.
    Graph a({entry(u"a", {key(0, 0, tarnwick::kInterpStep), key(2, 4)})});
    a.view.curves[0].curve.keys[0].tangent_mode = tarnwick::kTangentManual;
    EXPECT_TRUE(a.view.add_key(0, 1.01f));
    ASSERT_EQ(a.view.curves[0].curve.keys.size(), 3u);
    const CurveKey& added = a.view.curves[0].curve.keys[1];
    EXPECT_FLOAT_EQ(added.time, 1.0f);  // snapped to frame 30
    EXPECT_FLOAT_EQ(added.value, 0);
    EXPECT_EQ(added.interpolation, tarnwick::kInterpStep);
    EXPECT_EQ(added.tangent_mode, tarnwick::kTangentSmooth);
    EXPECT_EQ(a.view.selection, (std::vector<CurvePick>{{0, 1, false, false}}));
    EXPECT_FALSE(a.view.add_key(5, 1));
}

TEST(CurveView, TooltipText) {
    Graph g({entry(u"Height", {key(0, 123.4f), key(1, 12.34f), key(2, 0.004f)})});
    g.view.curves[0].curve.keys[1].link = 1;
    struct Case {
        CurvePick hover;
        std::u16string text;
    } cases[] = {
        {{0, 0, false, false}, u"Height: frame 0, 123, Linear"},
        {{0, 1, false, false}, u"Height: frame 30, 12.3, Linear, Breakdown"},
        {{0, 2, false, false}, u"Height: frame 60, 0.00, Linear"},
        {{0, 1, true, true}, u"Height: in handle of the key at frame 30"},
        {{0, 9, false, false}, u""},
    };
    for (const Case& c : cases) {
        g.view.hover = c.hover;
        EXPECT_EQ(g.view.hover_text(), c.text);
    }
}

TEST(CurveView, PaintsSegmentsKeysAndHandles) {
    Graph g({entry(u"a", {key(0, 0, tarnwick::kInterpStep), key(1, 1), key(2, 0)})});
    g.view.selection = {{0, 1, false, false}};
    update_auto_tangents(g.view.curves[0].curve);
    DrawList list;
    Canvas canvas = Canvas::recording(&list, 700, 240);
    PaintOutput out;
    g.view.paint(canvas, theme, PaintState{}, out);
    int lines = 0, diamonds = 0, discs = 0;
    for (const DrawCommand& c : list.commands) {
        lines += c.kind == uint8_t(DrawKind::Line);
        diamonds += c.kind == uint8_t(DrawKind::Diamond);
        discs += c.kind == uint8_t(DrawKind::Circle);
    }
    EXPECT_EQ(diamonds, 3);
    EXPECT_EQ(discs, 2);  // the selected key's two handles
    EXPECT_EQ(lines, 2 + 24 + 2);  // a step, a 24-piece segment, two handle lines
    EXPECT_EQ(out.runs.size() >= 3, true);  // the three value labels at least
}
