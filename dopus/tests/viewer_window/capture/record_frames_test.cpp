// A turntable recording's frames as the window plans them, without
// rendering: each frame turns the way the pane's own turntable turns for the
// scene's up axis, and the lights either go round with the camera (a lamp
// stays where the frame shows it) or keep their place on the model.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarnwick/scene/camera.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/capture/recordings.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/input/turntable.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/state/viewer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr uint32_t kSide = 64;
constexpr uint32_t kFrames = 8;

// A box with one lamp off to its side, shown with either up axis, and a
// turntable recording of it planned as a press plans one.
void plan_turntable(ViewerState& s, bool z_up, bool lights_stay) {
    Scene scene = box_mesh({-1, -1, -1}, {1, 1, 1});
    SceneLight lamp;
    lamp.name = "Lamp";
    lamp.source = 2;
    lamp.intensity = 1;
    lamp.position = {3, 0.5f, 0.25f};
    scene.lights.push_back(lamp);
    scene.z_up = z_up ? 1 : 0;
    show_model(s, std::move(scene));
    RecordingState& r = s.captures.recording;
    r.animation = false;
    r.frame_count = kFrames;
    r.width = r.height = kSide;
    r.reversed = false;
    r.lights_stay = lights_stay;
    r.start_orbit = s.view_cameras.orbit_shown;
    r.request = build_capture_request(s, record_camera_for_frame(s, 0), CaptureFit{kSide, kSide, 1, false}, 1);
}

Vec3 lamp_of(const CaptureRequest& request) {
    EXPECT_EQ(request.lights.size(), 4u);
    if (request.lights.size() < 4) return {};
    const auto& p = request.lights[3].position;
    return {p[0], p[1], p[2]};
}

TEST(RecordFrames, ATurntableTurnsAsThePaneDoesForEitherUpAxis) {
    for (const bool z_up : {false, true}) {
        SCOPED_TRACE(z_up ? "Z up" : "Y up");
        HiddenViewer v;
        ViewerState& s = v.s;
        plan_turntable(s, z_up, false);
        // The pane's turntable, turned by one frame's share of a whole turn.
        set_continuous_motion(s, nullptr, true);
        const float speed = s.display_panel.turntable_speed();
        ASSERT_GT(speed, 0);
        ASSERT_TRUE(turntable_step(turntable_turn(s), s.handles, s.view_cameras, 360.0f / float(kFrames) / speed));
        const Camera pane = fit_camera_to_bounds(s.scene.bounds, z_up, 1.0f, s.view_cameras.orbit_target, kPaneFov, 0);
        const Camera first = record_camera_for_frame(s, 1);
        EXPECT_NEAR(first.eye.x, pane.eye.x, 1e-3f);
        EXPECT_NEAR(first.eye.y, pane.eye.y, 1e-3f);
        EXPECT_NEAR(first.eye.z, pane.eye.z, 1e-3f);
        // A whole turn brings the camera back where it started.
        const Camera start = record_camera_for_frame(s, 0), again = record_camera_for_frame(s, kFrames);
        EXPECT_NEAR(again.eye.x, start.eye.x, 1e-3f);
        EXPECT_NEAR(again.eye.y, start.eye.y, 1e-3f);
        EXPECT_NEAR(again.eye.z, start.eye.z, 1e-3f);
    }
}

TEST(RecordFrames, LightsGoRoundWithTheCameraOrStayOnTheModel) {
    const struct {
        bool z_up, lights_stay;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.z_up ? "Z up" : "Y up") + (c.lights_stay ? ", lights stay" : ", lights turn"));
        HiddenViewer v;
        ViewerState& s = v.s;
        plan_turntable(s, c.z_up, c.lights_stay);
        const Vec3 placed = s.scene.lights[0].position;
        float x0 = 0, y0 = 0;
        ASSERT_TRUE(project_to_pixel(record_camera_for_frame(s, 0), kSide, kSide, lamp_of(record_frame_request(s, 0)),
                                     x0, y0));
        bool moved_on_screen = false;
        for (uint32_t i = 1; i < kFrames; ++i) {
            SCOPED_TRACE(i);
            const Vec3 lamp = lamp_of(record_frame_request(s, i));
            float x = 0, y = 0;
            const bool seen = project_to_pixel(record_camera_for_frame(s, i), kSide, kSide, lamp, x, y);
            if (c.lights_stay) {
                EXPECT_NEAR(lamp.x, placed.x, 1e-4f);
                EXPECT_NEAR(lamp.y, placed.y, 1e-4f);
                EXPECT_NEAR(lamp.z, placed.z, 1e-4f);
                moved_on_screen |= !seen || std::fabs(x - x0) > 1 || std::fabs(y - y0) > 1;
            } else {
                ASSERT_TRUE(seen);
                EXPECT_NEAR(x, x0, 0.05f);
                EXPECT_NEAR(y, y0, 0.05f);
            }
        }
        // Kept on the model, the lamp is seen from every side in turn.
        if (c.lights_stay) {
            EXPECT_TRUE(moved_on_screen);
        }
    }
}

}  // namespace

TEST(RecordFrames, AFrameThatComesBackUnwrittenEndsTheRecordingWithItsReason) {
    const struct {
        const char* what;
        CaptureStatus status;
        const char* message;
        const wchar_t* writer_error;
        const char16_t* note;
    } rows[] = {
        {"the render refused", CaptureStatus::Render_Failed, "The graphics card ran out of memory.", nullptr,
         u"The graphics card ran out of memory."},
        {"the refusal wins over the writer's error", CaptureStatus::Render_Failed, "Refused.", L"disk full",
         u"Refused."},
        {"a refusal without a reason", CaptureStatus::Render_Failed, "", nullptr, u"The recording was stopped."},
        {"the encoder refused, with its error", CaptureStatus::Encode_Failed, "", L"the movie could not be encoded",
         u"the movie could not be encoded"},
        {"the encoder refused, without one", CaptureStatus::Encode_Failed, "", nullptr,
         u"A frame could not be encoded."},
        {"cancelled", CaptureStatus::Nothing, "", nullptr, u"The recording was stopped."},
        {"cancelled, the writer has failed", CaptureStatus::Nothing, "", L"write failed", u"write failed"},
    };
    for (const auto& r : rows) {
        CaptureProduct p;
        p.status = r.status;
        p.message = r.message;
        EXPECT_EQ(unwritten_frame_note(p, r.writer_error), std::u16string(r.note)) << r.what;
    }

    // A picture sequence whose frame the render refused says why in the pane.
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    s.captures.recording_active = true;
    s.captures.recording.frame_count = 24;
    CaptureProduct refused;
    refused.status = CaptureStatus::Render_Failed;
    refused.message = "The graphics card ran out of memory.";
    record_frame_landed(s, v.w, std::move(refused));
    EXPECT_FALSE(s.captures.recording_active);
    EXPECT_EQ(s.captures.note, u"The graphics card ran out of memory.");
}
