// The capture places of an adopted model reach the places card, which is
// offered while a model is shown and not for a picture.
#include <windows.h>

#include <gtest/gtest.h>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/open/decode_into_pane.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

TEST(PlaceList, AnAdoptedModelsPlacesAreOfferedOnTheCard) {
    HWND w = make_viewer_window(0, 600, 640);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    DisplayPanel& panel = s.display_panel;
    EXPECT_FALSE(panel.available(705)) << "no model yet";

    LoadedFile file;
    file.path = L"C:\\places\\hall.glb";
    file.scene = tarnwick::dopus::testing::tetrahedron();
    CapturePlace door, stage;
    door.name = L"Door";
    stage.name = L"Stage";
    file.places.places = {door, stage};
    ASSERT_TRUE(adopt_mesh(s, w, file));
    EXPECT_TRUE(panel.available(705));
    EXPECT_EQ(panel.place_names, (std::vector<std::u16string>{u"Door", u"Stage"}));

    // The place the view went to is the one picked on the card.
    s.handles.chosen_place = 1;
    refresh_place_list(s.handles, s.content_kind, s.scene, s.display_panel);
    EXPECT_EQ(panel.place_picked, 1);

    s.content_kind = ContentKind::picture;
    refresh_place_list(s.handles, s.content_kind, s.scene, s.display_panel);
    EXPECT_FALSE(panel.available(705)) << "a picture has no places";
    DestroyWindow(w);
}

}  // namespace
