// The key shape card's presses reach the animation's curves through the
// curve view's selected key, and only the card's own ids are taken.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/motion_controls.h"
#include "tarnwick/ui/curve_view.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/panel_actions/curve_edit_presses.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/timeline/curve_channels.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

TEST(CurveEditPresses, OnlyTheKeyShapeCardsIdsAreCurveEdits) {
    const std::pair<uint32_t, bool> cases[] = {
        {0x35FFF, false}, {0x36000, true}, {0x36004, true}, {0x36005, false}, {0x37000, true},
        {0x37005, true},  {0x37006, false}, {0x38000, true}, {0x38002, true}, {0x38003, false},
        {659, false},     {660, true},      {666, true},     {667, false},    {671, false},
        {672, true},      {675, true},      {676, false},
    };
    for (const auto& [id, edit] : cases) EXPECT_EQ(is_curve_edit_id(id), edit) << std::hex << id;
}

// One object's X position keyed at 1 s (value 1) and 2 s (value 3); the
// graph shows it with the first key selected when `select` is set.
void key_two_frames(ViewerState& s, bool select) {
    Track track;
    Curve x = make_curve(kTargetObject, 0, kPropTx);
    x.set_key(make_key(1, 1));
    x.set_key(make_key(2, 3));
    track_curves(track) = {x};
    s.animation.tracks = {track};
    s.pointer.picked_object = -1;
    sync_curve_channels(s.animation, curve_follow(s), s.display_panel, s.curve_target);
    ui::CurveView& graph = *s.display_panel.tc.curves;
    graph.selection.clear();
    if (select) graph.selection.push_back(ui::CurvePick{0, 0});
}

const std::vector<CurveKey>& document_keys(const ViewerState& s) {
    return track_curves(s.animation.tracks[0])[0].keys;
}

TEST(CurveEditPresses, EachPressShapesTheSelectedKeyInTheDocument) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    struct Case {
        const char* name;
        std::vector<uint32_t> presses;
        bool (*holds)(const std::vector<CurveKey>&);
    };
    const Case cases[] = {
        {"curve Step", {0x36000}, [](const auto& k) { return k[0].interpolation == kInterpStep; }},
        // An elastic segment is baked into keys between the two.
        {"curve Elastic", {0x36004}, [](const auto& k) { return k.size() > 2 && k.back().time == 2.0f; }},
        {"tangents Flat", {0x37003}, [](const auto& k) { return k[0].tangent_mode == kTangentFlat; }},
        {"ease side In", {0x38000}, [](const auto& k) { return k[0].ease_mode == kEaseIn; }},
        {"type Hold", {674}, [](const auto& k) { return k[0].link == 2 && k[1].link == 0; }},
        // Sine shapes the segment to the next key with handles of a quarter
        // of its length, on the side chosen before (both by default).
        {"Sine, both sides",
         {660},
         [](const auto& k) {
             return k[0].tangent_mode == kTangentManual && std::abs(k[0].out_dt - 0.25f) < 1e-6f &&
                    std::abs(k[1].in_dt + 0.25f) < 1e-6f;
         }},
        {"Sine after ease In",
         {0x38000, 660},
         [](const auto& k) { return std::abs(k[0].out_dt - 0.25f) < 1e-6f && std::abs(k[1].in_dt + 0.75f) < 1e-6f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        key_two_frames(s, true);
        ASSERT_NE(s.display_panel.tc.ease_grid, nullptr);
        s.display_panel.tc.ease_grid->select(kEaseBase + 2);
        for (uint32_t id : c.presses) EXPECT_EQ(apply_panel_press(s, v.w, id), 2) << std::hex << id;
        EXPECT_TRUE(c.holds(document_keys(s)));
        EXPECT_FALSE(s.display_panel.tc.curves->edited) << "the edit was taken into the document";
    }
}

TEST(CurveEditPresses, WithoutASelectedKeyAPressIsTakenAndChangesNothing) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    key_two_frames(s, false);
    const std::vector<CurveKey> before = document_keys(s);
    for (uint32_t id : {0x36000u, 0x37003u, 0x38000u, 660u, 674u}) {
        EXPECT_EQ(apply_panel_press(s, v.w, id), 2) << std::hex << id;
        EXPECT_EQ(document_keys(s), before) << std::hex << id;
    }
    EXPECT_TRUE(IsWindow(v.w));
}

}  // namespace
