// "Add key" on a selection of several scene-list rows, as the user makes it
// (a click on one row, Ctrl+clicks on the others): every selected object and
// rig light is keyed at the playhead, and the timeline's rows show them at
// once.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/track_view.h"
#include "tarnwick/ui/tree.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/scene_tree/scene_tree.h"
#include "viewer_window/state/scene_tree_state.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr int32_t kAddKey = 516;
constexpr int32_t kRigChannels = 0x100000;

// The Ctrl+click on the scene list's row of `code`.
void ctrl_click_row(ViewerState& s, int32_t code) {
    ui::Tree& tree = *s.display_panel.scene_tree;
    for (size_t i = 0; i < tree.rows.size(); ++i)
        if (tree.rows[i].id == code) return tree.toggle_selection(int32_t(i));
    ADD_FAILURE() << "no scene-list row " << code;
}

// The timeline's channel rows: (kind, target) of each group row.
std::set<std::pair<int32_t, int32_t>> track_groups(const ViewerState& s) {
    std::set<std::pair<int32_t, int32_t>> out;
    for (const ui::TrackRow& r : s.display_panel.tc.tracks->rows)
        if (r.group) out.insert({r.target_kind, r.target});
    return out;
}

TEST(SelectionKeys, AddKeyOnSeveralRowsKeysTheirObjectsAndRigLights) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    s.display_panel.set_scene_groups_open(true, true);  // the Studio rows show the rig lights
    sync_outliner(s, v.w);
    set_anim_time(s, 0.5);

    // The Key light's row, then the Fill light's and the second box's with Ctrl.
    press_light_row(s, v.w, kRigLightRowCode);
    ctrl_click_row(s, kRigLightRowCode + 1);
    ctrl_click_row(s, 1);
    ASSERT_EQ(s.display_panel.selected_objects(), (std::vector<int32_t>{kRigLightRowCode, kRigLightRowCode + 1, 1}));
    ASSERT_TRUE(apply_panel_action(s, v.w, kAddKey));

    // The timeline lists the second box and the two lights' nine channels
    // each, and nothing of the first box or the Rim light.
    const std::set<std::pair<int32_t, int32_t>> rows = track_groups(s);
    EXPECT_TRUE(rows.count({kTargetObject, 1})) << "the second box is not on the timeline";
    EXPECT_FALSE(rows.count({kTargetObject, 0})) << "the first box was not selected";
    for (int32_t light = 0; light < 3; ++light)
        for (int32_t field = 0; field < 9; ++field)
            EXPECT_EQ(rows.count({kTargetControl, kRigChannels + 16 * light + field}), light < 2 ? 1u : 0u)
                << "rig light " << light << " field " << field;

    // Every key sits at the playhead.
    size_t keys = 0;
    for (const Track& t : s.animation.tracks)
        for (const Curve& c : track_curves(t))
            for (const CurveKey& k : c.keys) {
                EXPECT_FLOAT_EQ(k.time, 0.5f);
                ++keys;
            }
    EXPECT_GE(keys, 18u);
}

}  // namespace
