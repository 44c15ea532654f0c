// The graph's rows by channel, and its edits written back only into the
// curves they were copied from.
#include <windows.h>

#include <gtest/gtest.h>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/track_view.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/timeline/curve_channels.h"
#include "viewer_window/timeline/key_selection.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// Each channel's row in the graph carries its name and its axis colour.
TEST(CurveChannels, EachChannelsNameAndAxisColour) {
    const struct {
        uint8_t channel;
        const char16_t* name;
        int32_t axis;  // 0 X, 1 Y, 2 Z, -1 none
    } cases[] = {
        {0, u"Position X", 0}, {1, u"Position Y", 1}, {2, u"Position Z", 2},  {3, u"Rotation X", 0},
        {4, u"Rotation Y", 1}, {5, u"Rotation Z", 2}, {6, u"Scale X", 0},     {7, u"Scale Y", 1},
        {8, u"Scale Z", 2},    {9, u"Visible", -1},   {10, u"Aim X", 0},      {11, u"Aim Y", 1},
        {12, u"Aim Z", 2},     {13, u"Lens", -1},     {14, u"Camera", -1},    {15, u"Value", -1},
        {16, u"", -1},         {255, u"", -1},
    };
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Track track;
    for (const auto& c : cases) {
        Curve curve = make_curve(kTargetObject, 0, c.channel);
        curve.set_key(make_key(1, 1));
        track_curves(track).push_back(curve);
    }
    s.animation.tracks = {track};
    s.pointer.picked_object = -1;
    sync_curve_channels(s.animation, curve_follow(s), s.display_panel, s.curve_target);
    const ui::CurveView& graph = *s.display_panel.tc.curves;
    ASSERT_EQ(graph.curves.size(), std::size(cases)) << "one row a keyed channel";
    const ui::Color axes[3] = {{232, 72, 88, 0.95f}, {120, 214, 96, 0.95f}, {88, 150, 246, 0.95f}};
    const ui::Color amber{232, 163, 61, 1.0f};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(int(c.channel));
        const ui::CurveEntry& row = graph.curves[i];
        EXPECT_EQ(row.curve.channel, c.channel) << "in curve order";
        EXPECT_EQ(row.name, c.name);
        const ui::Color want = c.axis >= 0 ? axes[c.axis] : amber;
        EXPECT_EQ(row.colour.r, want.r);
        EXPECT_EQ(row.colour.g, want.g);
        EXPECT_EQ(row.colour.b, want.b);
        EXPECT_FLOAT_EQ(row.colour.a, want.a);
        EXPECT_EQ(row.track, 0);
        EXPECT_EQ(row.slot, int32_t(i));
    }
}

// An edited copy goes back into its curve; a copy whose curve is now
// another one's (the document changed under the view) is not written.
TEST(CurveChannels, EditsReachOnlyTheCurveTheyCameFrom) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Track track;
    Curve x = make_curve(kTargetObject, 0, kPropTx);
    x.set_key(make_key(1, 1));
    x.set_key(make_key(2, 3));
    track_curves(track) = {x};
    s.animation.tracks = {track};
    s.pointer.picked_object = -1;
    sync_curve_channels(s.animation, curve_follow(s), s.display_panel, s.curve_target);
    ui::CurveView& graph = *s.display_panel.tc.curves;
    ASSERT_EQ(graph.curves.size(), 1u);
    EXPECT_FALSE(take_curve_view_edits(s, v.w)) << "nothing edited";

    graph.curves[0].curve.keys[1].value = 7;
    graph.edited = true;
    ASSERT_TRUE(take_curve_view_edits(s, v.w));
    EXPECT_FLOAT_EQ(track_curves(std::as_const(s.animation.tracks[0]))[0].keys[1].value, 7.0f);
    EXPECT_FALSE(graph.edited);

    // The curve at that place is now object 1's: the stale copy is dropped.
    graph.curves[0].curve.keys[1].value = 9;
    graph.edited = true;
    track_curves(s.animation.tracks[0])[0].target_index = 1;
    EXPECT_FALSE(take_curve_view_edits(s, v.w));
    EXPECT_FLOAT_EQ(track_curves(std::as_const(s.animation.tracks[0]))[0].keys[1].value, 7.0f);
    // And the graph follows the document again.
    sync_curve_channels(s.animation, curve_follow(s), s.display_panel, s.curve_target);
    ASSERT_EQ(graph.curves.size(), 1u);
    EXPECT_EQ(graph.curves[0].curve.target_index, 1u) << "the first keyed target now";
}

}  // namespace

namespace {

// Object 0 keyed on Position X at 1 s and 2 s and on Rotation Y at 2 s.
void key_first_box(ViewerState& s) {
    Track track;
    Curve x = make_curve(kTargetObject, 0, kPropTx);
    x.set_key(make_key(1, 1));
    x.set_key(make_key(2, 3));
    Curve turn = make_curve(kTargetObject, 0, kPropRy);
    turn.set_key(make_key(2, 0.5f));
    track_curves(track) = {x, turn};
    s.animation.tracks = {track};
}

// The property of the first selected key, from the key rows while the graph
// is hidden and from the graph while it shows.
TEST(CurveChannels, TheSelectedKeysProperty) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    key_first_box(s);
    s.pointer.picked_object = 0;
    sync_track_rows(s);
    ui::TrackView& rows = *s.display_panel.tc.tracks;
    ui::CurveView& graph = *s.display_panel.tc.curves;
    KeyProperty p;
    EXPECT_FALSE(selected_key_property(s, p)) << "nothing selected";

    s.display_panel.motion.graph_shown = false;
    int32_t row = -1, key = -1;
    for (size_t r = 0; r < rows.rows.size() && row < 0; ++r)
        for (size_t k = 0; k < rows.rows[r].times.size(); ++k)
            if (rows.rows[r].target_kind == 1 && rows.rows[r].target == 0 && rows.rows[r].times[k] == 1.0f) {
                row = int32_t(r), key = int32_t(k);
                break;
            }
    ASSERT_GE(row, 0);
    rows.set_selection({{row, key}});
    ASSERT_TRUE(selected_key_property(s, p));
    EXPECT_EQ(p.kind, kTargetObject);
    EXPECT_EQ(p.index, 0);
    EXPECT_EQ(p.channel, kPropTx) << "the only channel keyed at 1 s";

    // In the graph: the keys at 2 s of the row are picked, one a channel.
    s.display_panel.motion.graph_shown = true;
    graph.visible = true;
    select_keys_at(s.animation, curve_follow(s), s.display_panel, s.curve_target, row, 2.0f);
    ASSERT_FALSE(graph.selection.empty());
    ASSERT_TRUE(selected_key_property(s, p));
    EXPECT_EQ(p.index, 0);
    const Curve& first = graph.curves[size_t(graph.selection.front().curve)].curve;
    EXPECT_EQ(p.channel, first.channel);
    graph.selection.clear();
    EXPECT_FALSE(selected_key_property(s, p)) << "the graph shows and holds no key";
}

}  // namespace
