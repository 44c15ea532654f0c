// The viewpoint card as a user meets it over an opened model: a tile per
// view preset, and a click on one turns the view to it and names it above
// the tiles.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "samples.h"
#include "tarnwick/panels/cards/id_families.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/tiles.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

TEST(ViewpointCard, EachViewPresetHasATileAndAClickTurnsTheViewToIt) {
    const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    const fs::path duck = dir / "KhronosSampleModels" / "Duck" / "glTF_Binary" / "Duck.glb";
    // Missing samples fail the test here instead of skipping it.
    ASSERT_TRUE(!dir.empty() && fs::exists(duck)) << "the glTF samples are not at hand";
    OwnedViewer v(make_viewer_window(0, 900, 700, false));
    pump_until([&] { return window_ready(v.s); });
    ASSERT_TRUE(open_in_window(v.w, duck, 120000).shown);
    DisplayPanel& p = v.s.display_panel;

    const struct {
        // One number serves twice: added to kViewTileBase it is the tile's control id, and after
        // the click it is the value expected in view_preset.
        int32_t view;
        const char16_t* name;
    } cases[] = {{2, u"front"}, {6, u"top"}, {0, u"isometric"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        const ui::Rect r = card_control_rect(v.w, p, kViewTileBase + c.view);
        ASSERT_FALSE(r.empty()) << "the viewpoint card has no tile for the view";
        const auto* tile = dynamic_cast<const ui::Tile*>(p.find_control(kViewTileBase + c.view));
        // The cast gives null for a missing control as well as for one that is not a tile, so this
        // must stop the test before the caption is read.
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->caption, c.name);
        const int32_t x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
        // The pointer moves in with no button held, then press and release land on the same point,
        // so nothing is dragged. SendMessageW returns only once the window has handled each
        // message, so the checks below need no pumping.
        send_move(v.w, 0, x, y);
        SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
        SendMessageW(v.w, WM_LBUTTONUP, 0, at(x, y));
        EXPECT_EQ(p.mc.view_label->text, c.name) << "the card does not name the view chosen";
        // The label alone could change without the view, so the stored preset is checked too.
        EXPECT_EQ(v.s.handles.view_preset, c.view);
    }
}

}  // namespace
