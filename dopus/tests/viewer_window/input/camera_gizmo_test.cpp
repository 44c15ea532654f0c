// The transform gizmo on a scene camera: which camera carries it and where
// it stands, what each mode's drag makes of the camera (moves, turns, lens
// changes, snapped and clamped, keyed when the camera is animated), and a
// whole drag through the window's mouse messages undone as one step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/scene/drag_snap.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/camera_gizmo.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/scene_tree/scene_tree.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr float kPi = 3.14159265f;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 mul(const Vec3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void expect_near(const Vec3& a, const Vec3& b, float tolerance, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Camera `i` at (0.2, 0.1, 0) in a box from -1 to 1, looking two units
// down -z.
AnimCamera test_camera(int i) {
    AnimCamera c;
    c.name = "Cam " + std::to_string(i);
    c.eye = {0.2f, 0.1f, 0};
    c.aim = {0.2f, 0.1f, -2};
    return c;
}

// A box shown with two such cameras, the first one's row selected, the view
// its own orbit, snapping off.
struct CameraScene {
    HiddenViewer v;
    ViewerState& s = v.s;
    CameraScene() {
        show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
        s.animation.cameras = {test_camera(0), test_camera(1)};
        s.scene_tree_state.selected_special_row = kCameraRowCode;
        s.display_panel.snap.snap = 0;
    }
    const AnimCamera& camera() const { return s.animation.cameras[0]; }
};

// A drag of the first camera's gizmo on `handle` in `mode`, begun `press`
// pixels from the gizmo's origin, or half way out on the handle's axis
// without one; `setup` runs on the scene first.
struct CameraDrag : CameraScene {
    GizmoFrame f;
    CameraDrag(int32_t mode, int32_t handle, std::optional<std::pair<float, float>> press = {},
               const std::function<void(ViewerState&)>& setup = {}) {
        if (setup) setup(s);
        s.pointer.gizmo_mode = mode;
        f = gizmo_frame(s, v.w);
        const auto [px, py] = press ? *press : std::pair{f.layout.axis_dx[handle] / 2, f.layout.axis_dy[handle] / 2};
        s.pointer.gizmo = gizmo_drag_start(s, f, handle, int32_t(std::lround(f.layout.origin_x + px)),
                                          int32_t(std::lround(f.layout.origin_y + py)));
        s.pane_drag = Drag_Gizmo;
    }
    bool to(float dx, float dy, bool control = false) {
        return drag_gizmo(s, v.w, int32_t(std::lround(f.layout.origin_x + dx)),
                          int32_t(std::lround(f.layout.origin_y + dy)), control);
    }
};

}  // namespace

TEST(CameraGizmo, StandsOnTheSelectedRowsCameraUnlessTheViewLooksThroughIt) {
    const Vec3 eye{0.2f, 0.1f, 0};
    struct Case {
        const char* what;
        std::function<void(ViewerState&)> setup;
        int32_t camera;  // -1: no camera gizmo
        Vec3 centre;
        Vec3 axes[3];
    };
    const Vec3 plain[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<Case> cases = {
        {"the selected row's camera: right, up and back", [](ViewerState&) {}, 0, eye, {plain[0], plain[1], plain[2]}},
        {"the second row", [](ViewerState& s) { s.scene_tree_state.selected_special_row = kCameraRowCode + 1; }, 1,
         eye, {plain[0], plain[1], plain[2]}},
        {"an object is picked", [](ViewerState& s) { s.pointer.picked_object = 0; }, -1, {}, {}},
        {"a row past the cameras",
         [](ViewerState& s) { s.scene_tree_state.selected_special_row = kCameraRowCode + 2; }, -1, {}, {}},
        {"the ninth camera's row",
         [](ViewerState& s) {
             s.animation.cameras.resize(9, test_camera(8));
             s.scene_tree_state.selected_special_row = kCameraRowCode + 8;
         },
         -1, {}, {}},
        {"no row", [](ViewerState& s) { s.scene_tree_state.selected_special_row = -1; }, -1, {}, {}},
        {"the view looks through it",
         [](ViewerState& s) {
             s.camera_card.looked_through = true;
             s.camera_choice = 0;
         },
         -1, {}, {}},
        {"the view looks through the other camera",
         [](ViewerState& s) {
             s.camera_card.looked_through = true;
             s.camera_choice = 1;
         },
         0, eye, {plain[0], plain[1], plain[2]}},
        {"a picture pane", [](ViewerState& s) { show_picture(s); }, -2, {}, {}},
        {"the eye at the playhead of an animated camera",
         [](ViewerState& s) {
             AnimCamera keyed = test_camera(0);
             keyed.eye.x = 0.5f, keyed.aim.x = 0.5f;
             ASSERT_TRUE(key_camera_pose(s.animation.tracks, 0, 1, keyed));
             s.anim_time = 1;
         },
         0, {0.5f, 0.1f, 0}, {plain[0], plain[1], plain[2]}},
    };
    for (const Case& c : cases) {
        CameraScene scene;
        ViewerState& s = scene.s;
        c.setup(s);
        const GizmoFrame f = gizmo_frame(s, scene.v.w);
        if (c.camera == -2) {
            EXPECT_FALSE(f.valid) << c.what;
            continue;
        }
        EXPECT_EQ(gizmo_camera_index(s), c.camera) << c.what;
        if (c.camera < 0) {
            EXPECT_FALSE(f.valid) << c.what;
            continue;
        }
        ASSERT_TRUE(f.valid) << c.what;
        expect_near(f.centre, c.centre, 1e-5f, c.what);
        for (int i = 0; i < 3; ++i) expect_near(f.world_axes[i], c.axes[i], 1e-5f, c.what);
        // The origin is the eye on screen; the handles are 0.175 of the
        // scene's radius long, the longest shown 54 pixels long.
        const Camera view = view_camera_for(s, 400, 300);
        float ex = 0, ey = 0;
        ASSERT_TRUE(project_to_pixel(view, 400, 300, c.centre, ex, ey));
        EXPECT_NEAR(f.layout.origin_x, ex, 1e-3f) << c.what;
        EXPECT_NEAR(f.layout.origin_y, ey, 1e-3f) << c.what;
        const float handle = 0.175f * bounding_sphere(s.scene.bounds);
        float longest = 0, shown = 0;
        for (int i = 0; i < 3; ++i) {
            longest = std::max(longest, std::hypot(f.layout.axis_dx[i], f.layout.axis_dy[i]));
            float tx = 0, ty = 0;
            ASSERT_TRUE(project_to_pixel(view, 400, 300, add(c.centre, mul(c.axes[i], handle)), tx, ty));
            shown = std::max(shown, std::hypot(tx - ex, ty - ey));
        }
        EXPECT_NEAR(longest, 54, 1e-3f) << c.what;
        EXPECT_NEAR(f.world_per_54px, handle * 54 / shown, 1e-3f * f.world_per_54px) << c.what;
    }
}

TEST(CameraGizmo, BasisOfADirectionWithoutLengthFallsBackToZ) {
    struct Case {
        const char* what;
        Vec3 eye, target, up;
        Vec3 right, true_up, forward;
    };
    const Case cases[] = {
        {"looking down -z", {0, 0, 5}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {"an up of any length", {0, 0, 5}, {0, 0, 0}, {0, 3, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {"the target on the eye", {1, 2, 3}, {1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"looking along the up", {0, 0, 0}, {0, 4, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {"a target past the floats", {0, 0, 0}, {INFINITY, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        const CameraBasis b = camera_basis(c.eye, c.target, c.up);
        expect_near(b.right, c.right, 1e-6f, c.what);
        expect_near(b.up, c.true_up, 1e-6f, c.what);
        expect_near(b.forward, c.forward, 1e-6f, c.what);
    }
}

TEST(CameraGizmo, EachModesDragMakesTheCameraAnew) {
    using Press = std::optional<std::pair<float, float>>;
    using Check = std::function<void(const CameraDrag&, const AnimCamera& start, const std::string& what)>;
    struct Case {
        const char* what;
        int32_t mode, handle;
        Press press;  // from the gizmo's origin; none: half way out on the handle
        // The pointer from the origin, given the gizmo at the press.
        std::function<std::pair<float, float>(const GizmoFrame&)> pointer;
        std::function<void(ViewerState&)> setup;
        bool changed;
        Check check;  // none: the camera stays
    };
    // From half way out on the axis, `lengths` further along it.
    const auto along = [](int32_t axis, float lengths) {
        return [=](const GizmoFrame& f) {
            return std::pair{f.layout.axis_dx[axis] * (0.5f + lengths), f.layout.axis_dy[axis] * (0.5f + lengths)};
        };
    };
    const auto at = [](float x, float y) { return [=](const GizmoFrame&) { return std::pair{x, y}; }; };
    const auto none = [](ViewerState&) {};
    const auto step_snap = [](ViewerState& s) {
        s.display_panel.snap.snap = 1;
        s.display_panel.snap.kinds |= Snap_Step;
        s.display_panel.snap.move_step = 0.25f;
        s.display_panel.snap.turn_step = 15;
    };
    const Press origin = std::pair{0.0f, 0.0f};
    const Press right_of = std::pair{50.0f, 0.0f};
    const float a20 = 20 * kPi / 180;
    const std::vector<Case> cases = {
        {"an X move carries eye and aim along the camera's right", 0, 0, {}, along(0, 1), none, true,
         [](const CameraDrag& d, const AnimCamera& start, const std::string& what) {
             const Vec3 delta = mul(d.f.world_axes[0], d.f.world_per_54px);
             expect_near(d.camera().eye, add(start.eye, delta), 0.03f * d.f.world_per_54px, what);
             expect_near(sub(d.camera().aim, d.camera().eye), sub(start.aim, start.eye), 1e-5f, what);
         }},
        {"a centre move goes across the view", 0, 3, origin, at(54, 0), none, true,
         [](const CameraDrag& d, const AnimCamera& start, const std::string& what) {
             const Camera view = view_camera_for(d.s, 400, 300);
             const Vec3 right = camera_basis(view.eye, view.target, view.up).right;
             expect_near(d.camera().eye, add(start.eye, mul(right, d.f.world_per_54px)), 1e-4f, what);
             expect_near(sub(d.camera().aim, d.camera().eye), sub(start.aim, start.eye), 1e-5f, what);
         }},
        {"a snapped move keeps to whole steps on each axis", 0, 2, {}, along(2, 3), step_snap, true,
         [](const CameraDrag& d, const AnimCamera& start, const std::string& what) {
             const Vec3 delta = sub(d.camera().eye, start.eye);
             for (float v : {delta.x, delta.y, delta.z})
                 EXPECT_NEAR(v / 0.25f, std::round(v / 0.25f), 1e-3f) << what;
             EXPECT_NE(delta.z, 0) << what;
         }},
        {"a quarter turn on the up handle swings the aim round the eye", 1, 1, right_of, at(0, 50), none, true,
         [](const CameraDrag& d, const AnimCamera& start, const std::string& what) {
             expect_near(d.camera().eye, start.eye, 0, what);
             // The view looks down on the scene, so the up handle points
             // against it and the turn goes against the screen's sense.
             expect_near(d.camera().aim, add(start.eye, {2, 0, 0}), 0.05f, what);
         }},
        {"a snapped turn of 20 degrees turns 15", 1, 1, right_of, at(50 * std::cos(a20), 50 * std::sin(a20)),
         step_snap, true,
         [](const CameraDrag& d, const AnimCamera& start, const std::string& what) {
             const Vec3 look = sub(d.camera().aim, d.camera().eye);
             EXPECT_NEAR(length(look), 2, 1e-4f) << what;
             EXPECT_NEAR(std::acos(-look.z / 2), 15 * kPi / 180, 1e-3f) << what;
             EXPECT_NEAR(look.y, 0, 1e-5f) << what;
             expect_near(d.camera().eye, start.eye, 0, what);
         }},
        {"the centre has no turn", 1, 3, right_of, at(0, 50), none, false, nullptr},
        {"a size drag of 54 pixels right lengthens the lens by e^1.25", 2, 3, origin, at(54, 0), none, true,
         [](const CameraDrag& d, const AnimCamera& start, const std::string& what) {
             EXPECT_NEAR(d.camera().lens_mm, start.lens_mm * std::exp(1.25f), 1e-3f) << what;
             expect_near(d.camera().eye, start.eye, 0, what);
         }},
        {"the lens stops at 400 mm", 2, 0, origin, at(1000, -1000), none, true,
         [](const CameraDrag& d, const AnimCamera&, const std::string& what) {
             EXPECT_EQ(d.camera().lens_mm, 400) << what;
         }},
        {"the lens stops at 8 mm", 2, 3, origin, at(-1000, 1000), none, true,
         [](const CameraDrag& d, const AnimCamera&, const std::string& what) {
             EXPECT_EQ(d.camera().lens_mm, 8) << what;
         }},
        {"a snapped lens is whole millimetres", 2, 3, origin, at(20, 3), step_snap, true,
         [](const CameraDrag& d, const AnimCamera& start, const std::string& what) {
             EXPECT_EQ(d.camera().lens_mm, std::round(start.lens_mm * std::exp(17.0f / 54 * 1.25f))) << what;
         }},
        {"a step back onto the press changes nothing", 0, 3, std::pair{10.0f, 10.0f}, at(10, 10), none, false,
         nullptr},
        {"an animated camera is keyed at the playhead, its record kept", 0, 0, {}, along(0, 1),
         [](ViewerState& s) {
             ASSERT_TRUE(key_camera_pose(s.animation.tracks, 0, 0, test_camera(0)));
             s.anim_time = 1;
         },
         true,
         [](const CameraDrag& d, const AnimCamera& start, const std::string& what) {
             expect_near(d.camera().eye, start.eye, 0, what);
             const AnimCamera keyed = camera_at(d.s.animation.cameras, d.s.animation.tracks, 0, 1);
             EXPECT_GT(keyed.eye.x - start.eye.x, 0.5f * d.f.world_per_54px) << what;
         }},
    };
    for (const Case& c : cases) {
        CameraDrag d(c.mode, c.handle, c.press, c.setup);
        ASSERT_TRUE(d.f.valid) << c.what;
        ASSERT_EQ(d.s.pointer.gizmo.camera, 0) << c.what;
        const AnimCamera start = d.s.pointer.gizmo.camera_start;
        const auto [x, y] = c.pointer(d.f);
        EXPECT_EQ(d.to(x, y), c.changed) << c.what;
        if (c.check) {
            c.check(d, start, c.what);
        } else {
            expect_near(d.camera().eye, start.eye, 0, c.what);
            expect_near(d.camera().aim, start.aim, 0, c.what);
        }
    }
}

TEST(CameraGizmo, CtrlReversesTheSnapping) {
    CameraDrag d(2, 3, std::pair{0.0f, 0.0f});
    d.s.display_panel.snap.kinds |= Snap_Step;
    // Snapping off, Ctrl on: whole millimetres; snapping on, Ctrl on: not.
    ASSERT_TRUE(d.to(20, 3, true));
    EXPECT_EQ(d.camera().lens_mm, std::round(d.camera().lens_mm));
    d.s.display_panel.snap.snap = 1;
    ASSERT_TRUE(d.to(20, 3, true));
    EXPECT_NE(d.camera().lens_mm, std::round(d.camera().lens_mm));
}

TEST(CameraGizmo, AWindowDragMovesTheCameraAndIsOneUndoStep) {
    CameraScene scene;
    HWND w = scene.v.w;
    ViewerState& s = scene.s;
    commit_history_step(s);  // the baseline
    const AnimCamera start = scene.camera();
    const GizmoFrame f = gizmo_frame(s, w);
    ASSERT_TRUE(f.valid);
    const float ax = f.layout.axis_dx[0], ay = f.layout.axis_dy[0];
    const int px = int(std::lround(f.layout.origin_x + ax * 0.9f)), py = int(std::lround(f.layout.origin_y + ay * 0.9f));
    ASSERT_EQ(ui::gizmo_hit(f.layout, 0, float(px), float(py)), 0);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(px, py));
    ASSERT_EQ(s.pane_drag, Drag_Gizmo);
    EXPECT_EQ(s.pointer.gizmo.camera, 0);
    for (int i = 1; i <= 5; ++i)
        send_move(w, MK_LBUTTON, int(std::lround(px + ax * 0.2f * float(i))), int(std::lround(py + ay * 0.2f * float(i))));
    SendMessageW(w, WM_LBUTTONUP, 0, at(int(std::lround(px + ax)), int(std::lround(py + ay))));
    EXPECT_EQ(s.pane_drag, Drag_None);
    EXPECT_EQ(s.pointer.gizmo.camera, -1) << "the release ends the camera's drag";
    const AnimCamera moved = scene.camera();
    EXPECT_NEAR(moved.eye.x - start.eye.x, f.world_per_54px, 0.05f * f.world_per_54px) << "one handle length along x";
    EXPECT_NEAR(moved.eye.y, start.eye.y, 1e-5f);
    EXPECT_NEAR(moved.eye.z, start.eye.z, 1e-5f);
    expect_near(sub(moved.aim, moved.eye), sub(start.aim, start.eye), 1e-5f, "the aim moves with the eye");
    EXPECT_EQ(s.animation.cameras[1].eye.x, start.eye.x) << "the other camera stays";

    EXPECT_EQ(s.undo_steps.size(), 1u) << "the drag's moves made one step";
    ASSERT_TRUE(undo_step(s, w));
    expect_near(scene.camera().eye, start.eye, 0, "undone");
    ASSERT_TRUE(redo_step(s, w));
    expect_near(scene.camera().eye, moved.eye, 0, "redone");
}
