// A rig light's handle dragged with the mouse on the Khronos Duck, in a
// window with "Move lights in the view" on: the light the scene is lit with
// turns ("get light.0.azimuth", the pane's picture), both while the
// automatic rig lights the scene (the grab first gives the panel the
// three-point lights, pointing as the default rig does) and while the
// rig's own lights do; the rig is then no setup of the lighting card.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "stores/profile.h"
#include "tarnwick/panels/display/look_cards.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

// The number a "get" of one key answers ("key = value"); NaN without one.
double got(ViewerState& s, HWND w, const std::string& key) {
    const std::string text = read_text(s, w, "get " + key);
    const size_t at = text.find(key + " = ");
    return at == std::string::npos ? std::nan("") : std::atof(text.c_str() + at + key.size() + 3);
}

}  // namespace

TEST(RigLightDrag, TheDraggedHandleTurnsTheLightTheSceneIsLitWith) {
    const fs::path model = duck();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    struct Case {
        const char* what;
        const char* setup;  // the lines before the drag
    } cases[] = {
        {"the automatic rig", ""},
        {"the rig's own lights", "light.master = 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND w = window_showing(model, 60000, 480, 360);
        ASSERT_NE(w, nullptr);
        ViewerState& s = *viewer_state_of(w);
        open_control_session(s.control, nullptr, {});
        commit_history_step(s);
        if (*c.setup) {
            ASSERT_EQ(apply_batch(s, w, c.setup).status, 0u);
        }
        const bool automatic = got(s, w, "light.master") == 0;
        EXPECT_EQ(automatic, *c.setup == 0);
        // "Move lights in the view" on, and the pointer over the pane.
        // (The switch is kept with the settings, so an earlier case may
        // have left it on.)
        ASSERT_TRUE(apply_panel_action(s, w, toolbar_ids::kMoveLights));
        if (s.handles.light_editing != 1) apply_panel_action(s, w, toolbar_ids::kMoveLights);
        ASSERT_EQ(s.handles.light_editing, 1);
        RECT client;
        GetClientRect(w, &client);
        send_move(w, 0, client.right / 2, client.bottom / 2);
        // Wheeled out until the lights, three and more radii from the
        // model, stand inside the view.
        POINT centre{client.right / 2, client.bottom / 2};
        ClientToScreen(w, &centre);
        for (int notch = 0; notch < 14; ++notch) {
            SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), MAKELPARAM(centre.x, centre.y));
            Sleep(60);  // past the filter that drops a notch delivered twice
        }
        finish_view_glide(s.glide, s.view_cameras, s.frame_loop, w);
        const auto before = settled_frame_after(s, nullptr);
        ASSERT_NE(before, nullptr);
        // A light whose handle stands on the light itself, inside the pane.
        float hx = 0, hy = 0;
        Vec2 pin;
        send_move(w, 0, client.right / 2, client.bottom / 2);
        ASSERT_TRUE(rig_handles_shown(s));
        int32_t grabbed = -1;
        for (int32_t light = 0; light < 3 && grabbed < 0; ++light)
            if (rig_light_handle(s, light, pane_view_sized(s, uint32_t(client.right), uint32_t(client.bottom)), hx,
                                 hy, pin) &&
                pin.x == 0 && pin.y == 0)
                grabbed = light;
        ASSERT_GE(grabbed, 0) << "no rig light stands inside the pane";
        const std::string key = "light." + std::to_string(grabbed);
        const double azimuth = got(s, w, key + ".azimuth");
        const int x = int(std::lround(hx)), y = int(std::lround(hy));
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
        ASSERT_EQ(s.pane_drag, Drag_Light_Aim) << "the press did not grab the handle at " << x << " " << y;
        const int tx = x > client.right / 2 ? x - 60 : x + 60;
        send_move(w, MK_LBUTTON, (x + tx) / 2, y);
        send_move(w, MK_LBUTTON, tx, y);
        SendMessageW(w, WM_LBUTTONUP, 0, at(tx, y));

        EXPECT_EQ(got(s, w, "light.master"), 1) << "the scene is lit by the rig's own lights after a drag";
        EXPECT_EQ(got(s, w, "light.preset"), -1) << "a light aimed by hand left the rig named as a setup";
        EXPECT_GT(std::fabs(got(s, w, key + ".azimuth") - azimuth), 0.05) << "the dragged light did not turn";
        if (automatic) {
            // The lights not dragged point as the three-point setup's do.
            for (int32_t light = 0; light < 3; ++light) {
                if (light == grabbed) continue;
                const RigLightOverride& want = lighting_setups()[0].lights[size_t(light)];
                const std::string other = "light." + std::to_string(light);
                EXPECT_NEAR(got(s, w, other + ".azimuth"), want.azimuth, 1e-3) << other;
                EXPECT_NEAR(got(s, w, other + ".elevation"), want.elevation, 1e-3) << other;
            }
        }
        const auto after = settled_frame_after(s, before);
        ASSERT_NE(after, nullptr);
        EXPECT_NE(*after, *before) << "the picture is lit as before the drag";
        DestroyWindow(w);
    }
}
