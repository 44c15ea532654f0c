// The window's camera operations: the zoomed field, the near plane's fit,
// place names, the projection switch, looking through a scene camera and
// the places list, the free camera switched on and off, on a hidden viewer
// window where the panel counts.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../stores/profile.h"
#include "log_capture.h"
#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/viewer/capture_places.h"
#include "viewer_window/cameras/places_saving.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/pointer_side.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// Takes the names by value so that the loop can move the strings out. A place made here has its
// name set and nothing else, which is enough for checks that depend on names alone.
std::vector<CapturePlace> places_named(std::vector<std::wstring> names) {
    std::vector<CapturePlace> out;
    for (std::wstring& n : names) {
        CapturePlace p;
        p.name = std::move(n);
        out.push_back(p);
    }
    return out;
}

}  // namespace

// Each row feeds one near distance, far distance and NearFit to fitted_near_distance. The NearFit
// values run in this order: fit switched on, a model rather than a picture, a perspective view,
// rig points only, the nearest distance (negative in the rows without one), the slider. The slider
// works in powers of ten: at -1 a near of 0.5 becomes 0.05. With far at 1000 the floor of far /
// 10000 is 0.1 and wins, while with far at 100 the floor is 0.01 and 0.05 stands.
TEST(ViewCameras, TheNearPlaneFitsWhatTheCameraSees) {
    const struct {
        const char* what;
        float near_z, far_z;
        NearFit fit;
        // The last row starts at 0.01, already under its floor of 1000 / 10000 = 0.1. The expected
        // 0.01 shows that the floor stops a near plane from being lowered but does not raise one
        // that came in below it.
        float expected;
    } rows[] = {
        {"no nearer geometry, slider 0", 0.5f, 1000, {true, true, true, false, 2.0f, 0}, 0.5f},
        {"slider at -2: held at far / 10000", 0.5f, 1000, {true, true, true, false, 2.0f, -2}, 0.1f},
        {"slider at -1", 0.5f, 1000, {true, true, true, false, -1, -1}, 0.1f},
        {"slider at -1, a near far", 0.5f, 100, {true, true, true, false, -1, -1}, 0.05f},
        {"geometry nearer: half its distance", 0.5f, 1000, {true, true, true, false, 0.4f, 0}, 0.2f},
        {"nearer, but the fit is off", 0.5f, 1000, {false, true, true, false, 0.4f, 0}, 0.5f},
        {"nearer, but a parallel view", 0.5f, 1000, {true, true, false, false, 0.4f, 0}, 0.5f},
        {"nearer, but a picture", 0.5f, 1000, {true, false, true, false, 0.4f, 0}, 0.5f},
        {"rig points only: at most 0.05", 0.5f, 10, {true, true, true, true, -1, 0}, 0.05f},
        {"the slider never goes under far / 10000", 0.01f, 1000, {true, true, true, false, 0.001f, -2}, 0.01f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_NEAR(fitted_near_distance(r.near_z, r.far_z, r.fit), r.expected, 1e-6f);
    }
}

// A camera in front of object 0 of `show_two_boxes` (its front face at z =
// 0.5), looking along -z or, turned round, along +z.
Camera camera_before_box(float eye_z, bool turned) {
    // The camera looks level at y = 1.5, so its distance to the face is simply eye_z - 0.5: an eye
    // at 0.7 stands 0.2 away. Near is 0.5, which makes an unfitted result easy to tell, and far is
    // 100, which puts the floor at 0.01, below the fitted distances expected in the next test.
    Camera c;
    c.eye = {0, 1.5f, eye_z};
    c.target = {0, 1.5f, turned ? eye_z + 5 : eye_z - 5};
    c.up = {0, 1, 0};
    c.fov_y_radians = 0.8f;
    c.near_z = 0.5f;
    c.far_z = 100;
    return c;
}

// Runs as one sequence on one viewer: the box moved and then the model replaced stay in place for
// the checks after them, so the expected distances depend on the order of the steps.
TEST(ViewCameras, TheNearPlaneComesInToTheNearestSurfaceInView) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    const float aspect = 4.0f / 3.0f;
    // The face 0.2 ahead: the near plane is half of that.
    EXPECT_NEAR(nearest_surface_distance(s, camera_before_box(0.7f, false), aspect), 0.2f, 1e-5f);
    EXPECT_NEAR(with_fitted_near_plane(s, camera_before_box(0.7f, false), aspect).near_z, 0.1f, 1e-5f);
    // Turned away from the boxes, nothing is seen however near they are.
    EXPECT_TRUE(std::isinf(nearest_surface_distance(s, camera_before_box(0.7f, true), aspect)));
    // An infinite distance means nothing is in view, and the camera's own 0.5 has to come through
    // unchanged rather than half of infinity.
    EXPECT_FLOAT_EQ(with_fitted_near_plane(s, camera_before_box(0.7f, true), aspect).near_z, 0.5f);
    // A surface beyond the near plane leaves it alone.
    EXPECT_FLOAT_EQ(with_fitted_near_plane(s, camera_before_box(2, false), aspect).near_z, 0.5f);

    // The answer is kept for the same camera and frame, and found again when
    // the object moves.
    const uint64_t builds = s.near_surface.builds;
    EXPECT_NEAR(nearest_surface_distance(s, camera_before_box(0.7f, false), aspect), 0.2f, 1e-5f);
    EXPECT_EQ(s.near_surface.builds, builds) << "the index is built once for the model";
    // Element 14 is the shift along z. Moving the box by -0.1 takes its front face from 0.5 to
    // 0.4, so the unchanged camera at 0.7 must now measure 0.3. An answer kept from the call
    // before would still say 0.2.
    s.scene.nodes[0].pending_transform.m[14] = -0.1f;
    EXPECT_NEAR(nearest_surface_distance(s, camera_before_box(0.7f, false), aspect), 0.3f, 1e-5f)
        << "a moved object is seen where it went";
    // The new box reaches z = 0.6, which leaves 0.1 in front of the eye. Half of that is 0.05, so
    // in the checks below a result of 0.5 can come only from the fit being left out.
    show_model(s, box_mesh({-0.5f, 1, -0.5f}, {0.5f, 2, 0.6f}));
    EXPECT_NEAR(nearest_surface_distance(s, camera_before_box(0.7f, false), aspect), 0.1f, 1e-5f)
        << "another model gets an index of its own";
    EXPECT_GT(s.near_surface.builds, builds);

    // The panel's switch off, a parallel camera or a picture: no fit.
    const Camera parallel = [] {
        Camera c = camera_before_box(0.7f, false);
        c.projection = 1;
        return c;
    }();
    EXPECT_FLOAT_EQ(with_fitted_near_plane(s, parallel, aspect).near_z, 0.5f);
    ASSERT_NE(s.display_panel.mc.near_auto_toggle, nullptr);
    s.display_panel.mc.near_auto_toggle->on = false;
    EXPECT_FLOAT_EQ(with_fitted_near_plane(s, camera_before_box(0.7f, false), aspect).near_z, 0.5f);
    // Switched on again so that the picture is the one reason left for skipping the fit.
    s.display_panel.mc.near_auto_toggle->on = true;
    s.content_kind = ContentKind::picture;
    EXPECT_FLOAT_EQ(with_fitted_near_plane(s, camera_before_box(0.7f, false), aspect).near_z, 0.5f);
}

TEST(ViewCameras, TheFreeCameraCloseToAWallKeepsTheWallInFront) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    // The model has to be shown first, because the free camera is refused while a picture is
    // shown.
    set_free_camera(s, v.w, true);
    ASSERT_TRUE(free_camera_on(s));
    // Walk up to the box's +z face and look straight at it.
    s.view_cameras.free_shown.position = {0, 0, 1.05f};
    s.view_cameras.free_shown.yaw = 0;
    s.view_cameras.free_shown.pitch = 0;
    // The shown pose and the pose it heads for are made equal, so the camera has no movement left
    // to make when it is read.
    s.view_cameras.free_target = s.view_cameras.free_shown;
    const Camera c = view_camera_for(s, 400, 300);
    // Distance to the face at z = 1, signed by the way the camera looks: eye 1.05 looking towards
    // -z gives 0.05, and looking away gives a negative value that the assertion below stops at.
    // The near plane is then expected at 0.025.
    const float depth = (c.eye.z - 1) * (c.eye.z > c.target.z ? 1.0f : -1.0f);
    ASSERT_GT(depth, 0) << "the camera looks at the face";
    EXPECT_LT(c.near_z, depth) << "the face in front is not clipped away";
    EXPECT_NEAR(c.near_z, depth * 0.5f, 1e-4f);
}

TEST(ViewCameras, ZoomAndPlaceNames) {
    const float fov = 0.8f;
    // Zoom divides the tangent of half the field, not the angle itself: for a field of 0.8 and a
    // factor of 2, tan(0.4) = 0.423 becomes 0.211.
    EXPECT_NEAR(std::tan(zoomed_fov(fov, 2) / 2), std::tan(fov / 2) / 2, 1e-6f);
    EXPECT_EQ(zoomed_fov(fov, 1), fov);
    EXPECT_EQ(zoomed_fov(fov, 0.5f), fov) << "a factor under 1 widens nothing";
    const struct {
        std::vector<std::wstring> names;
        std::wstring expected;
    } rows[] = {
        {{}, L"Place 1"},
        {{L"Place 1", L"Place 3"}, L"Place 4"},
        {{L"Place 2"}, L"Place 3"},
        {{L"Hall", L"Door"}, L"Place 3"},
        {{L"place 3", L"Place 1"}, L"Place 3"},
    };
    // The number tried first is the count of places plus one, and it moves on while that name is
    // taken. Two places named Place 1 and Place 3 start at 3, find it used and give Place 4; Hall
    // and Door give Place 3 at once. The comparison minds capitals, so "place 3" does not block
    // Place 3.
    for (const auto& r : rows) EXPECT_EQ(new_place_name(places_named(r.names)), r.expected);
}

TEST(ViewCameras, ParallelAndBackTakesTheLensSlidersField) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    // Read before the switch, as the value the field must come back to once the view is no longer
    // parallel.
    const float lens = s.display_panel.vertical_fov();
    set_projection(s.camera_view, s.display_panel, s.frame_loop, s.pane_frame, v.w, 1);
    EXPECT_FLOAT_EQ(s.camera_view.vertical_fov, kParallelFov);
    EXPECT_TRUE(s.display_panel.lens.parallel);
    EXPECT_NEAR(view_camera_for(s, 400, 300).fov_y_radians, kParallelFov, 1e-6f) << "the pane draws the narrow field";
    set_projection(s.camera_view, s.display_panel, s.frame_loop, s.pane_frame, v.w, 0);
    EXPECT_FLOAT_EQ(s.camera_view.vertical_fov, lens);
    EXPECT_FALSE(s.display_panel.lens.parallel);
}

TEST(ViewCameras, LookingThroughACameraTakesItsLensAndAPendingZoom) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    EXPECT_FALSE(look_through_camera(s.camera_view, s.view_cameras, s.display_panel, camera_look_of(s, v.w)))
        << "no scene camera";
    AnimCamera camera;
    camera.name = "Side";
    camera.eye = {6, 0, 0};
    camera.aim = {0, 0, 0};
    camera.lens_mm = 50;
    s.animation.cameras.push_back(camera);
    // Gives the scene a camera cut as well, so the call below has a camera to look through and a
    // track that refers to it.
    key_camera_cut(s.animation.tracks, 0, 0);
    // A pending zoom belongs to one camera, by index. It is applied when that camera is looked
    // through and is then used up: the index goes back to -1 and the factor to 1, so the next look
    // starts from the camera's own lens.
    s.camera_view.pending_zoom = 2;
    s.camera_view.pending_zoom_camera = 0;
    // Set to a value other than -1 so that the check below can see the named viewpoint being
    // dropped.
    s.camera_view.named_viewpoint = 3;
    ASSERT_TRUE(look_through_camera(s.camera_view, s.view_cameras, s.display_panel, camera_look_of(s, v.w)));
    const float lens = fov_from_focal_length(50);
    EXPECT_NEAR(std::tan(s.camera_view.vertical_fov / 2), std::tan(lens / 2) / 2, 1e-5f);
    EXPECT_EQ(s.camera_view.chosen_scene_camera, 0);
    EXPECT_EQ(s.camera_view.pending_zoom_camera, -1);
    EXPECT_EQ(s.camera_view.pending_zoom, 1.0f);
    EXPECT_FALSE(s.camera_view.camera_tracks);
    EXPECT_EQ(s.camera_view.named_viewpoint, -1);
    // The orbit now looks from the camera's side: its eye lies on +x.
    const Camera view = view_camera_for(s, 400, 300);
    // Just the side is checked here, not the camera's exact distance of 6: x well above zero, with
    // y and z at zero because the camera looks along the x axis at the origin.
    EXPECT_GT(view.eye.x, 1.0f);
    EXPECT_NEAR(view.eye.y, 0, 1e-3f);
    EXPECT_NEAR(view.eye.z, 0, 1e-3f);
}

TEST(ViewCameras, PlacesAreAddedNamedAndRemoved) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    ui::TextField* field = s.display_panel.lists.place_name;
    ASSERT_TRUE(field);
    // A reference to the list itself, so it shows the result of every add and delete below.
    std::vector<CapturePlace>& places = s.handles.capture_places.places;
    add_place(s.handles, s.display_panel, s.place_writers, places_context_of(s, v.w));
    // Spaces and the tab around the name must be trimmed. The add also empties the field, which is
    // why the third place gets a numbered name, Place 3, and not a second Hall.
    field->text = u"  Hall\t";
    add_place(s.handles, s.display_panel, s.place_writers, places_context_of(s, v.w));
    add_place(s.handles, s.display_panel, s.place_writers, places_context_of(s, v.w));
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].name, L"Place 1");
    EXPECT_EQ(places[1].name, L"Hall");
    EXPECT_EQ(places[2].name, L"Place 3");
    EXPECT_TRUE(field->text.empty());
    EXPECT_EQ(s.display_panel.place_picked, 2);
    EXPECT_EQ(s.display_panel.place_names.size(), 3u);

    // The current place and the start place move down when one before them
    // goes, and are none once theirs goes.
    s.handles.chosen_place = 2;
    s.handles.capture_places.start = 2;
    s.display_panel.place_picked = 1;
    delete_place(s.handles, s.display_panel, s.place_writers, places_context_of(s, v.w));
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[1].name, L"Place 3");
    EXPECT_EQ(s.handles.chosen_place, 1);
    EXPECT_EQ(s.handles.capture_places.start, 1);
    EXPECT_EQ(s.display_panel.lists.places_note->text, u"Opens at Place 3");
    // Index 1 is now both the current place and the start place, so deleting it must set both to
    // -1 and clear the note.
    s.display_panel.place_picked = 1;
    delete_place(s.handles, s.display_panel, s.place_writers, places_context_of(s, v.w));
    EXPECT_EQ(s.handles.chosen_place, -1);
    EXPECT_EQ(s.handles.capture_places.start, -1);
    EXPECT_EQ(s.display_panel.lists.places_note->text, u"");
    s.display_panel.place_picked = 5;
    delete_place(s.handles, s.display_panel, s.place_writers, places_context_of(s, v.w));
    EXPECT_EQ(places.size(), 1u) << "an index out of range removes nothing";

    while (places.size() < kMostPlaces)
        add_place(s.handles, s.display_panel, s.place_writers, places_context_of(s, v.w));
    // One add beyond the limit: the list is full and must stay at kMostPlaces.
    add_place(s.handles, s.display_panel, s.place_writers, places_context_of(s, v.w));
    EXPECT_EQ(places.size(), kMostPlaces);
}

// A place added or removed in the window is saved under the capture's path
// and under the key naming its content, so a copy of the capture elsewhere
// finds it; a store that takes neither says so in the log.
TEST(ViewCameras, PlacesAreSavedUnderBothKeysOfTheCapture) {
    // Declared before the viewer, so the private profile is there when the window is made and is
    // removed after the window is gone.
    tw_test::Profile profile;
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    // The test puts no capture at this path; the path serves as a key for the saved places.
    s.file_path = (profile.base() / "hall.spz").wstring();
    s.opening.content_key = L"mesh:0123456789abcdef";
    ui::TextField* field = s.display_panel.lists.place_name;
    ASSERT_TRUE(field);
    field->text = u"Door";
    add_place(s.handles, s.display_panel, s.place_writers, places_context_of(s, v.w));
    add_place(s.handles, s.display_panel, s.place_writers, places_context_of(s, v.w));
    // Reads the store afresh on each call, so the waits below see what was saved and not the
    // window's own list.
    const auto names_under = [](const std::wstring& key) {
        std::vector<std::wstring> names;
        for (const CapturePlace& p : load_capture_places(key).places) names.push_back(p.name);
        return names;
    };
    const std::vector<std::wstring> both = {L"Door", L"Place 2"};
    // Polled while messages are pumped, because the save may finish after add_place has returned.
    EXPECT_TRUE(pump_until([&] { return names_under(s.file_path) == both; }, 10000));
    EXPECT_TRUE(pump_until([&] { return names_under(s.opening.content_key) == both; }, 10000));
    // Removes Door. The place left keeps the name Place 2 although it is now the first, since
    // names are not numbered again.
    s.display_panel.place_picked = 0;
    delete_place(s.handles, s.display_panel, s.place_writers, places_context_of(s, v.w));
    const std::vector<std::wstring> one = {L"Place 2"};
    EXPECT_TRUE(pump_until([&] { return names_under(s.file_path) == one; }, 10000));
    EXPECT_TRUE(pump_until([&] { return names_under(s.opening.content_key) == one; }, 10000));

    std::vector<std::wstring> tried;
    // Stands in for the store: it notes the key it was given and reports failure, so the test can
    // see which keys were tried and that the failure reaches the caller.
    const SavePlaces refuse = [&](const std::wstring& key, const CapturePlaces&) {
        tried.push_back(key);
        return false;
    };
    // Empties the warnings gathered so far, so that the count of one below belongs to this failed
    // save.
    tw_test::WarnLines::get().take();
    EXPECT_FALSE(save_places_under_keys(L"C:\\a.spz", L"", s.handles.capture_places, refuse));
    EXPECT_EQ(tried, std::vector<std::wstring>{L"C:\\a.spz"}) << "an empty key is not tried";
    EXPECT_EQ(tw_test::WarnLines::get().matching("places: the places of a capture could not be saved").size(), 1u);
    // The content key is still set here, so this shows that an empty path alone is enough to stop
    // the save.
    s.file_path.clear();
    EXPECT_FALSE(save_places(s, s.place_writers)) << "nothing shown, nothing saved";
}

TEST(ViewCameras, LeavingTheFreeCameraKeepsTheViewWhereTheWalkLeftIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_picture(s);
    set_free_camera(s, v.w, true);
    EXPECT_FALSE(free_camera_on(s)) << "a picture has no free camera";

    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    const Camera before = view_camera_for(s, 400, 300);
    set_free_camera(s, v.w, true);
    ASSERT_TRUE(free_camera_on(s));
    const Camera entered = view_camera_for(s, 400, 300);
    EXPECT_NEAR(entered.eye.x, before.eye.x, 1e-3f) << "the walk starts where the orbit showed the view";
    EXPECT_NEAR(entered.eye.z, before.eye.z, 1e-3f);

    // Walk away to the side and turn; then back to the orbit, which takes up
    // that view rather than jumping back to the one before the walk.
    s.view_cameras.free_shown.position = {5, 0.5f, 4};
    // Turned as well as moved, so a return that restored only the position would fail the
    // direction check below.
    s.view_cameras.free_shown.yaw += 0.4f;
    s.view_cameras.free_target = s.view_cameras.free_shown;
    const Camera walked = view_camera_for(s, 400, 300);
    // Set by hand so that its clearing on the way out can be seen.
    s.camera_view.held_view = true;
    set_free_camera(s, v.w, false);
    EXPECT_FALSE(free_camera_on(s));
    // With no glide running, the camera read next is already the final orbit view and not a step
    // on the way to it.
    EXPECT_FALSE(s.glide.active);
    EXPECT_FALSE(s.camera_view.held_view) << "leaving the free camera lets the held view go";
    const Camera left = view_camera_for(s, 400, 300);
    for (int axis = 0; axis < 3; ++axis) {
        const float a[3] = {walked.eye.x, walked.eye.y, walked.eye.z}, b[3] = {left.eye.x, left.eye.y, left.eye.z};
        EXPECT_NEAR(b[axis], a[axis], 0.05f) << "eye axis " << axis;
    }
    // The directions are compared rather than the targets, since the orbit's target may lie at
    // another distance along the same line of sight. Dividing by both lengths gives the cosine of
    // the angle between them; above 0.999 means less than about 2.6 degrees apart.
    const Vec3 dw{walked.target.x - walked.eye.x, walked.target.y - walked.eye.y, walked.target.z - walked.eye.z};
    const Vec3 dl{left.target.x - left.eye.x, left.target.y - left.eye.y, left.target.z - left.eye.z};
    const float cosine = (dw.x * dl.x + dw.y * dl.y + dw.z * dl.z) /
                         std::sqrt((dw.x * dw.x + dw.y * dw.y + dw.z * dw.z) * (dl.x * dl.x + dl.y * dl.y + dl.z * dl.z));
    EXPECT_GT(cosine, 0.999f) << "the orbit looks the way the walk looked";

    // Asking for the state in force changes nothing.
    const OrbitPose orbit = s.view_cameras.orbit_shown;
    set_free_camera(s, v.w, false);
    EXPECT_EQ(s.view_cameras.orbit_shown.yaw, orbit.yaw);
    EXPECT_EQ(s.view_cameras.orbit_shown.pitch, orbit.pitch);
}
