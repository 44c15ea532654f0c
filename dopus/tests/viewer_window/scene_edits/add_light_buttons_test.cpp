// The scene card's "Add light" buttons as a user meets them over an opened
// model: the kind clicked is marked as the one the next press in the pane
// places, a second click on it or the press that places it clears the mark;
// the press places the light on what the pane shows under the pointer, also
// while the docked scene list makes the pane narrower than the window.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>

#include "samples.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/scene/ray_pick.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/pane/scene_list_clicks.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/support/plain_test_host.h"
#include "viewer_window/support/viewer_test_window.h"
// After the window's headers: the host's names live in a namespace `ui` of
// their own.
#include "tarnwick/viewer/host_registry.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;
namespace tui = tarnwick::ui;

// A host whose windows compose scenes (the stand-alone viewer's): its scene
// card is offered over one model.
class ComposingHost final : public PlainTestHost {
public:
    bool allows_composing() override { return true; }
};

void click(OwnedViewer& v, int32_t x, int32_t y) {
    send_move(v.w, 0, x, y);
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x, y));
}

bool click_add_light(OwnedViewer& v, int32_t kind) {
    const tui::Rect r = dock_control_rect(v.w, v.s.display_panel, scene_ids::kCard, scene_ids::kAddLightBase + kind);
    if (r.empty()) return false;
    click(v, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    return true;
}

// Which of the four buttons show themselves chosen, Point, Spot, Sun, Area.
std::array<bool, 4> marked(const OwnedViewer& v) {
    std::array<bool, 4> on{};
    for (size_t k = 0; k < on.size(); ++k)
        if (const tui::Button* b = v.s.display_panel.lists.add_light_buttons[k]) on[k] = b->on;
    return on;
}

// The Duck sample opened in a window of the composing host, width x height.
struct DuckWindow {
    // The host is installed before the window is made and put back after
    // it is gone.
    struct Installed {
        dopus::ui::Host* before = dopus::ui::current_host();
        explicit Installed(dopus::ui::Host* host) { dopus::ui::install_host(host); }
        ~Installed() { dopus::ui::install_host(before); }
    };
    ComposingHost host;
    Installed installed{&host};
    OwnedViewer v;
    bool shown = false;
    DuckWindow(int32_t width, int32_t height) : v(make_viewer_window(0, width, height, false)) {
        const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
        const fs::path duck = dir / "KhronosSampleModels" / "Duck" / "glTF_Binary" / "Duck.glb";
        if (dir.empty() || !fs::exists(duck)) return;
        pump_until([&] { return window_ready(v.s); });
        shown = open_in_window(v.w, duck, 120000).shown;
    }
};

TEST(AddLightButtons, TheArmedKindIsMarkedUntilItIsPlacedOrClickedAgain) {
    DuckWindow d(900, 1000);
    ASSERT_TRUE(d.shown) << "the Duck sample is not at hand or did not open";
    OwnedViewer& v = d.v;
    using Marks = std::array<bool, 4>;
    EXPECT_EQ(marked(v), (Marks{false, false, false, false}));

    const struct {
        const char* what;
        int32_t kind;
        Marks after;
    } clicks[] = {
        {"Spot", 1, {false, true, false, false}},
        {"Sun instead", 2, {false, false, true, false}},
        {"Sun again", 2, {false, false, false, false}},
        {"Point", 0, {true, false, false, false}},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(click_add_light(v, c.kind)) << "the scene card does not offer the button";
        EXPECT_EQ(marked(v), c.after);
    }
    // The press in the pane places the point light and clears the mark.
    ASSERT_EQ(v.s.armed_light, 0);
    click(v, 200, 300);
    EXPECT_EQ(v.s.armed_light, -1);
    EXPECT_EQ(marked(v), (Marks{false, false, false, false})) << "the light was placed and Point stays marked";
}

// Where the pane shows the model on its middle row, as the pane's own view
// camera for the pane's size sees it: the first pixel from the left that
// shows it, `inward` pixels further in, and the surface point there.
bool model_pixel(const ViewerState& s, HWND w, int32_t inward, int32_t& x, int32_t& y, PickHit& under) {
    uint32_t pw = 0, ph = 0;
    pane_size(w, pw, ph);
    const Camera camera = view_camera_for(s, pw, ph);
    y = int32_t(ph / 2);
    for (x = 0; x < int32_t(pw); ++x) {
        if (!pick_scene(s.scene, camera_ray_through_pixel(camera, pw, ph, float(x), float(y)), under)) continue;
        x += inward;
        return pick_scene(s.scene, camera_ray_through_pixel(camera, pw, ph, float(x), float(y)), under);
    }
    return false;
}

// With the scene list docked, the pane is narrower than the window: a press
// in it still places the armed light on what it shows under the pointer
// (just off that surface point), and a waiting follow pick attaches to the
// object there. A ray cast for the whole window would go through the model's
// left edge 230 pixels too far left, past the model.
TEST(AddLightButtons, APressInThePaneBesideTheDockedListActsOnWhatItShowsUnderThePointer) {
    constexpr int32_t W = 1400, H = 1000;
    DuckWindow d(W, H);
    ASSERT_TRUE(d.shown) << "the Duck sample is not at hand or did not open";
    OwnedViewer& v = d.v;
    ASSERT_TRUE(click_add_light(v, 1));
    uint32_t pw = 0, ph = 0;
    pane_size(v.w, pw, ph);
    ASSERT_LT(pw, uint32_t(W) - 200) << "the scene list is not docked beside the pane";

    int32_t x = 0, y = 0;
    PickHit under;
    ASSERT_TRUE(model_pixel(v.s, v.w, 12, x, y, under)) << "the pane shows no model on its middle row";
    click(v, x, y);
    ASSERT_TRUE(pump_until([&] { return v.s.objects.size() == 2 && !composition_in_flight(v.s); }, 20000))
        << "no light was placed";
    const SceneObjectSource& light = v.s.objects[1];
    ASSERT_TRUE(light.light);
    const Bounds& b = v.s.objects[0].effective_model().bounds;
    const float radius = 0.5f * std::hypot(b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z);
    const float off = std::hypot(light.base.m[12] - under.point.x, light.base.m[13] - under.point.y,
                                 light.base.m[14] - under.point.z);
    EXPECT_LT(off, 0.2f * radius) << "the light does not stand by the surface under the pointer";

    // The light follows the Duck: its row picked, Attach, then the Duck
    // clicked where the pane shows it.
    ASSERT_TRUE(click_scene_row(v.w, v.s.display_panel, W, H, u"Spot light", tui::TreePart::Body));
    const tui::Rect attach = dock_control_rect(v.w, v.s.display_panel, scene_ids::kCard, scene_ids::kAttach);
    ASSERT_FALSE(attach.empty()) << "the scene card offers no Attach";
    click(v, (attach.x0 + attach.x1) / 2, (attach.y0 + attach.y1) / 2);
    ASSERT_EQ(v.s.follow_pick, 1) << "Attach is not waiting for a click";
    ASSERT_TRUE(model_pixel(v.s, v.w, 12, x, y, under));
    click(v, x, y);
    pump_until([&] { return !composition_in_flight(v.s); }, 20000);
    EXPECT_EQ(v.s.objects[1].parent, 0) << "the click beside the model's edge did not attach the light to it";
}

}  // namespace
