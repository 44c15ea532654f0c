// The display panel's editing controls follow what the window shows: the
// toolbar's edit group and the scene card for an editable scene, limb posing
// for a skinned model, pushed when a model is adopted and whenever the
// scene's object list is rebuilt.
#include <windows.h>

#include <gtest/gtest.h>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"
#include "viewer_window/open/decode_into_pane.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/pane/edit_availability.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"
// After the window's headers: the host's names live in a namespace `ui` of
// their own.
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/viewer/host_registry.h"
#include "viewer_window/support/plain_test_host.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

TEST(EditAvailability, WhatTheShownContentOffers) {
    struct Case {
        const char* name;
        ContentKind kind;
        bool geometry;
        size_t objects;
        bool composing;
        bool skin;
        bool edit, pose;
    };
    const Case cases[] = {
        {"nothing shown", ContentKind::nothing, false, 0, true, false, false, false},
        {"a picture", ContentKind::picture, false, 0, false, false, true, false},
        {"a model alone, the host adds models", ContentKind::model, true, 0, true, false, true, false},
        {"a model alone, the host adds none", ContentKind::model, true, 1, false, false, false, false},
        {"a scene of two, the host adds none", ContentKind::model, true, 2, false, false, true, false},
        {"two objects but no geometry", ContentKind::model, false, 2, true, false, false, false},
        {"a skinned model", ContentKind::model, true, 0, false, true, false, true},
        {"a skin on a picture", ContentKind::picture, false, 0, false, true, true, false},
    };
    for (const Case& c : cases) {
        const EditAvailability a = edit_availability_for(c.kind, c.geometry, c.objects, c.composing, c.skin);
        EXPECT_EQ(a.edit, c.edit) << c.name;
        EXPECT_EQ(a.pose, c.pose) << c.name;
    }
}

SceneObjectSource object_of(const Scene& scene, const char* name) {
    SceneObjectSource o;
    o.name = name;
    o.model = std::make_shared<const Scene>(scene);
    return o;
}

// The window of a host that adds no models: a model opened alone offers no
// editing (nor the scene card) until a second object joins it, and loses it
// again when the list shrinks; a rigged model offers posing; a picture the
// edit group but not the scene card.
TEST(EditAvailability, TheWindowPushesItOnAdoptionAndOnEveryListRebuild) {
    static tarnwick::dopus::testing::PlainTestHost host;
    dopus::ui::install_host(&host);
    HWND w = make_viewer_window(0, 600, 640);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    DisplayPanel& panel = s.display_panel;
    ASSERT_FALSE(panel.available(toolbar_ids::kEditTools)) << "the panel starts with the edit group off";

    LoadedFile file;
    file.path = L"C:\\models\\tetra.glb";
    file.scene = tarnwick::dopus::testing::rigged_tetrahedron();
    ASSERT_TRUE(adopt_mesh(s, w, file));
    EXPECT_FALSE(panel.available(toolbar_ids::kEditTools)) << "one model, and this host adds none";
    EXPECT_FALSE(panel.available(scene_ids::kCard));
    EXPECT_TRUE(panel.available(423)) << "the rigged model can be posed";

    s.objects = {object_of(s.scene, "a"), object_of(s.scene, "b")};
    sync_outliner(s, w);
    EXPECT_TRUE(panel.available(toolbar_ids::kEditTools)) << "a scene of two is editable";
    EXPECT_TRUE(panel.available(scene_ids::kCard)) << "and its scene card is offered";

    s.objects.resize(1);
    sync_outliner(s, w);
    EXPECT_FALSE(panel.available(toolbar_ids::kEditTools)) << "back to one object";
    EXPECT_FALSE(panel.available(scene_ids::kCard));

    LoadedFile plain;
    plain.path = L"C:\\models\\plain.glb";
    plain.scene = tarnwick::dopus::testing::tetrahedron();
    s.objects.clear();
    ASSERT_TRUE(adopt_mesh(s, w, plain));
    EXPECT_FALSE(panel.available(423)) << "a model without skin is not posed";

    s.content_kind = ContentKind::picture;
    refresh_edit_availability(s);
    EXPECT_TRUE(panel.available(toolbar_ids::kEditTools)) << "a picture";
    EXPECT_FALSE(panel.available(scene_ids::kCard)) << "a picture has no scene card";
    DestroyWindow(w);
}

}  // namespace
