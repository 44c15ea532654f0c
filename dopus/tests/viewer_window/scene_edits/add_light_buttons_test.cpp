// The scene card's "Add light" buttons as a user meets them over an opened
// model: the kind clicked is marked as the one the next press in the pane
// places, a second click on it or the press that places it clears the mark.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "samples.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "viewer_window/input/input_test_support.h"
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

TEST(AddLightButtons, TheArmedKindIsMarkedUntilItIsPlacedOrClickedAgain) {
    const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    const fs::path duck = dir / "KhronosSampleModels" / "Duck" / "glTF_Binary" / "Duck.glb";
    ASSERT_TRUE(!dir.empty() && fs::exists(duck)) << "the glTF samples are not at hand";
    ComposingHost host;
    dopus::ui::Host* before = dopus::ui::current_host();
    dopus::ui::install_host(&host);
    struct Restore {
        dopus::ui::Host* host;
        ~Restore() { dopus::ui::install_host(host); }
    } restore{before};
    OwnedViewer v(make_viewer_window(0, 900, 1000, false));
    pump_until([&] { return window_ready(v.s); });
    ASSERT_TRUE(open_in_window(v.w, duck, 120000).shown);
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

}  // namespace
