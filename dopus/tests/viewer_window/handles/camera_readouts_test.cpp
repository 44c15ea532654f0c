// The bookmark slots' texts, finding and picking scene cameras, the zoom of
// a camera looked through, and going to a capture place.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/panels/ids/places_ids.h"
#include "viewer_window/cameras/bookmark_slots.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/camera_readouts.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/pane/pad_walk.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// Bookmark angles are held in radians while their texts read in degrees, so the table below writes
// its angles as degrees times this factor.
constexpr float kRad = 3.14159265f / 180;

}  // namespace

// Slot texts depend on two flags. With set false the text is empty. An orbit slot reads its yaw,
// pitch and zoom, so 34.6 and -10.4 degrees become 35 and -10. A free slot reads free_yaw and
// free_pitch and leaves the zoom out. Its orbit yaw of 1 radian, about 57 degrees, is a decoy that
// would show up if the wrong pair were read.
TEST(CameraReadouts, BookmarkSlotsReadInWholeDegrees) {
    struct Case {
        const char* what;
        CameraBookmark b;
        const wchar_t* text;
    } cases[] = {
        {"a slot not in use", {}, L""},
        {"an orbit bookmark rounds 34.6 up", [] { CameraBookmark b; b.set = true; b.yaw = 34.6f * kRad; b.pitch = -10.4f * kRad; b.zoom = 1.5f; return b; }(),
         L"35\u00B0/-10\u00B0  \u00B7  1.50x"},
        {"a free bookmark shows its own angles", [] { CameraBookmark b; b.set = b.free = true; b.yaw = 1; b.free_yaw = 90 * kRad; b.free_pitch = 4.5f * kRad; return b; }(),
         L"free  90\u00B0/5\u00B0"},
    };
    for (const Case& c : cases) EXPECT_EQ(bookmark_readout(c.b), c.text) << c.what;
}

// Name matching ignores case and treats a space, a hyphen and an underscore alike, so "front cam"
// finds Front_Cam. A text that matches no name counts as an index if it is wholly a number within
// the list; "1x" and "-1" are not. A miss returns -1 and fills the error, and a hit leaves the
// error empty.
TEST(SceneCameras, FoundByFoldedNameFirstThenByNumber) {
    HiddenViewer v;
    ViewerState& s = v.s;
    s.animation.cameras.resize(2);
    s.animation.cameras[0].name = "Front_Cam";
    s.animation.cameras[1].name = "side";
    struct Case {
        const char* text;
        int32_t index;
    } cases[] = {
        {"front cam", 0}, {"FRONT-CAM", 0}, {"side", 1}, {"1", 1}, {"0", 0},
        {"2", -1},  // a number past the cameras
        {"", -1},   {"-1", -1}, {"1x", -1}, {"back", -1},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(find_camera(s, c.text, error), c.index) << c.text;
        if (c.index < 0)
            EXPECT_EQ(error, "no camera is called " + std::string(c.text) + "; list cameras names them");
        else
            EXPECT_TRUE(error.empty());
    }
    // A camera named "2" is found by its name before the number is read.
    s.animation.cameras[1].name = "2";
    std::string error;
    // With two cameras index 2 is out of range, so the answer 1 can come from the name alone.
    EXPECT_EQ(find_camera(s, "2", error), 1);
    s.camera_choice = 0;
    EXPECT_EQ(chosen_camera_name(s), "Front_Cam");
    // A choice past the end of the list yields an empty name instead of reading beyond the
    // cameras.
    s.camera_choice = 5;
    EXPECT_EQ(chosen_camera_name(s), "");
}

TEST(SceneCameras, AMarkerIsPickedWithinTwelvePixelsNearestFirst) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    // The expected pixels are projected with the view for a 400 by 300 pane, so the picks below
    // must pass the same size or the markers would lie elsewhere.
    const Camera view = view_camera_for(s, 400, 300);
    s.animation.cameras.resize(2);
    s.animation.cameras[0].eye = {0, 0, 0};
    s.animation.cameras[1].eye = {0.6f, 0, 0};
    float x0, y0, x1, y1;
    ASSERT_TRUE(project_to_pixel(view, 400, 300, s.animation.cameras[0].eye, x0, y0));
    ASSERT_TRUE(project_to_pixel(view, 400, 300, s.animation.cameras[1].eye, x1, y1));
    // Two circles of 12 pixels stay apart once their centres are more than 24 pixels from each
    // other. This gap makes the nearness of one marker unable to explain a hit on the other.
    ASSERT_GT(std::hypot(x1 - x0, y1 - y0), 30) << "the fixture's markers overlap";
    EXPECT_EQ(pick_camera_marker(s, 400, 300, x0, y0 + 11.5f), 0);
    EXPECT_EQ(pick_camera_marker(s, 400, 300, x1 + 3, y1), 1);
    EXPECT_EQ(pick_camera_marker(s, 400, 300, (x0 + x1) / 2, (y0 + y1) / 2 + 40), -1);
    // The camera the pane is shown through has no marker of its own.
    s.camera_choice = 0;
    EXPECT_EQ(pick_camera_marker(s, 400, 300, x0, y0), 0) << "chosen, but the pane shows its own view";
    // Hiding a marker takes both the choice and looked_through; the check before this one had the
    // choice alone and still hit camera 0.
    s.camera_card.looked_through = true;
    EXPECT_EQ(pick_camera_marker(s, 400, 300, x0, y0), -1);
    EXPECT_EQ(pick_camera_marker(s, 400, 300, x1, y1), 1);
    s.camera_card.looked_through = false;
    s.camera_choice = -1;
    // A keyed eye is the marker at the playhead.
    Track track = make_track("Camera");
    Curve& cx = camera_curve(track, 1, kPropTx);
    // The key at time 0 repeats the fixed eye's x of 0.6, so the pixel found earlier still hits.
    // By time 2 the eye is at x 3 and that pixel is empty. The keys are filled in before push_back
    // because the list receives a copy of the track.
    cx.keys = {make_key(0, 0.6f), make_key(2, 3.0f)};
    s.animation.tracks.push_back(track);
    s.anim_time = 0;
    EXPECT_EQ(pick_camera_marker(s, 400, 300, x1, y1), 1);
    s.anim_time = 2;
    EXPECT_EQ(pick_camera_marker(s, 400, 300, x1, y1), -1) << "the camera moved away by then";
    s.animation.tracks.clear();
    s.anim_time = 0;
    // Exactly 12 pixels away is not picked (the marker is put on a whole pixel
    // so that the distance is exact).
    s.animation.cameras.resize(1);
    const Ray r = camera_ray_through_pixel(view, 400, 300, 200, 100);
    // The eye is put on the ray through pixel (200, 100), five times the direction from its
    // origin, so projecting it should lead back to that pixel.
    s.animation.cameras[0].eye = {r.origin.x + r.direction.x * 5, r.origin.y + r.direction.y * 5,
                                  r.origin.z + r.direction.z * 5};
    float mx, my;
    ASSERT_TRUE(project_to_pixel(view, 400, 300, s.animation.cameras[0].eye, mx, my));
    // Rounding in the projection may miss the whole pixel, and then the distance would not be
    // exactly 12, so the two edge checks run on an exact match. 212 is 12 pixels away and misses;
    // 211.9 is 11.9 away and hits.
    if (mx == 200 && my == 100) {
        EXPECT_EQ(pick_camera_marker(s, 400, 300, 212, 100), -1);
        EXPECT_EQ(pick_camera_marker(s, 400, 300, 211.9f, 100), 0);
    }
    EXPECT_EQ(pick_camera_marker(s, 0, 300, mx, my), -1) << "a pane with a zero side";
    s.content_kind = ContentKind::picture;
    EXPECT_EQ(pick_camera_marker(s, 400, 300, mx, my), -1) << "a picture pane";
}

// Zooming in grows the rendered frame and centres the pane in it: 400 by 300 at 2 gives 800 by 600
// with the tile at (200, 150). Zooming out keeps the frame and widens the lens. For 401 by 301 at
// 1.5 the frame 601.5 by 451.5 rounds to 602 by 452, the offsets 100.5 and 75.5 drop to 100 and
// 75, and the lens widens by 452/451.5 to make up for the rounded height. Zero frame sizes in the
// table mean the camera's frame fields stay at 0.
TEST(SceneCameras, ZoomRendersALargerFrameOrWidensTheLens) {
    Camera base;
    base.fov_y_radians = 0.7f;
    base.view_half_height = 2;
    struct Case {
        const char* what;
        uint32_t projection, w, h;
        float factor;
        uint32_t frame_w, frame_h, tile_x, tile_y;
        float tan_ratio;  // tan(fov/2) or the half height, after over before
    } cases[] = {
        {"zoom 2 renders twice the frame and shows its centre", 0, 400, 300, 2, 800, 600, 200, 150, 1},
        {"zoom 0.5 keeps the frame and doubles the lens", 0, 400, 300, 0.5f, 400, 300, 0, 0, 2},
        {"an odd growth halves in integers", 0, 401, 301, 1.5f, 602, 452, 100, 75, 452.0f / (301 * 1.5f)},
        {"a parallel camera scales its half height", 1, 400, 300, 0.25f, 400, 300, 0, 0, 4},
        {"a factor of 1 changes nothing", 0, 400, 300, 1, 0, 0, 0, 0, 1},
        {"a width of 0 changes nothing", 0, 0, 300, 2, 0, 0, 0, 0, 1},
        {"a factor of 0 changes nothing", 0, 400, 300, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam = base;
        cam.projection = c.projection;
        apply_camera_zoom(cam, c.w, c.h, c.factor);
        EXPECT_EQ(cam.frame_width, c.frame_w);
        EXPECT_EQ(cam.frame_height, c.frame_h);
        EXPECT_EQ(cam.tile_x, c.tile_x);
        EXPECT_EQ(cam.tile_y, c.tile_y);
        // A parallel camera is measured by its half height, a perspective one by the tangent of
        // half its angle, since picture size follows the tangent. Doubling the tangent at 0.7
        // radians gives about 1.26, not 1.4.
        if (c.projection == 1)
            EXPECT_NEAR(cam.view_half_height / base.view_half_height, c.tan_ratio, 1e-5);
        else
            EXPECT_NEAR(std::tan(cam.fov_y_radians / 2) / std::tan(base.fov_y_radians / 2), c.tan_ratio, 1e-5);
    }
    EXPECT_FALSE(zoom_is_not_one(1.0f));
    EXPECT_TRUE(zoom_is_not_one(1.0001f));
    // NaN has to count as different from one, although it compares unequal to everything.
    EXPECT_TRUE(zoom_is_not_one(std::nanf("")));
}

TEST(CapturePlaces, GoingToAPlaceTakesItsPoseInTheFreeCamera) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    CapturePlace place;
    place.name = L"door";
    place.position[0] = 3, place.position[1] = 1, place.position[2] = -2;
    place.yaw = 1.25f, place.pitch = -0.2f, place.fov = 0.5f;
    s.handles.capture_places.places = {CapturePlace{}, place};
    // With two places, index 2 is the first one past the end.
    EXPECT_FALSE(go_to_capture_place(s, v.w, 2));
    EXPECT_FALSE(go_to_capture_place(s, v.w, -1));
    EXPECT_FALSE(s.view_cameras.free_camera) << "a place out of range changes nothing";
    ASSERT_TRUE(go_to_capture_place(s, v.w, 1));
    EXPECT_TRUE(s.view_cameras.free_camera);
    // The fields are checked partly on free_target and partly on free_shown, so a pose written to
    // just one of them fails.
    EXPECT_EQ(s.view_cameras.free_target.position.x, 3);
    EXPECT_EQ(s.view_cameras.free_shown.position.z, -2);
    EXPECT_EQ(s.view_cameras.free_shown.yaw, 1.25f);
    EXPECT_EQ(s.view_cameras.free_target.pitch, -0.2f);
    // The place's lens is read back through the display panel, hence a tolerance where the pose is
    // compared exactly.
    EXPECT_NEAR(s.display_panel.vertical_fov(), 0.5f, 1e-3f);
    EXPECT_EQ(s.handles.chosen_place, 1);
}

// A click on a place of the places card takes the view there: the free
// camera stands at the place's pose, and the card shows the place's row
// selected with "Start here" and "Remove" offered for it.
TEST(CapturePlaces, AClickOnAPlaceOfThePlacesCardGoesThere) {
    HiddenViewer v;
    ViewerState& s = v.s;
    // The window gets the same 1280 by 720 as the layout call below, because the click is aimed by
    // a rectangle from that layout.
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 720, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    CapturePlace hall, door;
    hall.name = L"hall";
    door.name = L"door";
    door.position[0] = 3, door.position[1] = 1, door.position[2] = -2;
    door.yaw = 1.25f;
    s.handles.capture_places.places = {hall, door};
    DisplayPanel& p = s.display_panel;
    refresh_place_list(s.handles, s.content_kind, s.scene, p);
    ASSERT_TRUE(p.available(places_ids::kCard));
    // The card is toggled just when it is not open already, as another toggle would work against
    // an open card.
    ASSERT_TRUE(p.open_card == places_ids::kCard || p.toggle_popup(places_ids::kCard));
    p.layout(1280, 720);
    const CardSheet* sheet = p.sheet(places_ids::kCard);
    ASSERT_TRUE(sheet && sheet->shown);
    // A tile's id is the base plus the place's index, so this is the tile of "door".
    const tarnwick::ui::Widget* tile = tarnwick::ui::find_widget(sheet->root.root.get(), kPlaceTileBase + 1);
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(p.lists.place_start_here, nullptr);
    // Before the click the button is disabled and the free camera is off, so the checks after it
    // show what the click itself changed.
    EXPECT_FALSE(p.lists.place_start_here->enabled);
    EXPECT_FALSE(s.view_cameras.free_camera);

    ASSERT_TRUE(click_middle(v.w, tile->rect));
    EXPECT_TRUE(s.view_cameras.free_camera);
    EXPECT_EQ(s.view_cameras.free_shown.position.x, 3);
    EXPECT_EQ(s.view_cameras.free_shown.yaw, 1.25f);
    EXPECT_EQ(p.place_picked, 1);
    EXPECT_TRUE(p.lists.place_start_here->enabled);
}
