// The pane's centre direction is the orbit camera's view through the pane's
// middle, for panes of any shape.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/scene/camera.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/paint/pane_centre.h"
#include "viewer_window/state/viewer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

TEST(PaneCentre, TheDirectionPointsFromTheEyeAtWhatTheOrbitLooksAt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, 0, -2}, {3, 1, 2}));
    const struct {
        uint32_t width, height;
    } panes[] = {{400, 300}, {1920, 200}, {200, 1600}, {2, 2}};
    for (const auto& p : panes) {
        const Vec3 d = pane_centre_direction(s, p.width, p.height);
        const Camera c = orbit_camera_for(s, p.width, p.height);
        const Vec3 to_target{c.target.x - c.eye.x, c.target.y - c.eye.y, c.target.z - c.eye.z};
        const float distance = std::sqrt(to_target.x * to_target.x + to_target.y * to_target.y + to_target.z * to_target.z);
        ASSERT_GT(distance, 0) << p.width << " x " << p.height;
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1, 1e-5f) << p.width << " x " << p.height;
        // Half a pixel off the middle at most: the ray passes the looked-at
        // point closer than a pixel's size there.
        const float along = d.x * to_target.x + d.y * to_target.y + d.z * to_target.z;
        const float off = std::sqrt(std::fmax(distance * distance - along * along, 0.0f));
        const float pixel = 2 * distance * std::tan(c.fov_y_radians / 2) / float(p.height);
        EXPECT_GT(along, 0) << p.width << " x " << p.height;
        EXPECT_LT(off, pixel) << p.width << " x " << p.height;
    }
}

}  // namespace
