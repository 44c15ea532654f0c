// The middle button scrubs a numeric control of the side panel: over a
// model the display panel's open card, over a picture the image panel's
// open popup. Right raises the value, down lowers it, the release ends the
// scrub, and a press beside every control starts none.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "stores/profile.h"
#include "tarnwick/panels/cards/card_sheet.h"
#include "tarnwick/panels/ids/tone_ids.h"
#include "tarnwick/panels/image/image_panel.h"
#include "test_support.h"
#include "viewer_window/image_actions/image_actions.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// The centre of the first control under `root` that a scrub can step.
bool steppable_centre(tarnwick::ui::Widget* root, int32_t& x, int32_t& y) {
    if (!root) return false;
    if (root->visible && root->id != 0 && root->can_step() && root->rect.width() > 0) {
        x = (root->rect.x0 + root->rect.x1) / 2;
        y = (root->rect.y0 + root->rect.y1) / 2;
        return true;
    }
    for (const auto& child : root->children)
        if (steppable_centre(child.get(), x, y)) return true;
    return false;
}

// Presses the middle button at (x, y), moves right by 40 and then down by
// 60, and releases; `value` is read after each step.
void scrub(HWND w, ViewerState& s, int32_t x, int32_t y, const std::function<float()>& value) {
    const float before = value();
    SendMessageW(w, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(x, y));
    ASSERT_EQ(s.pane_drag, Drag_Panel_Scrub);
    SendMessageW(w, WM_MOUSEMOVE, MK_MBUTTON, MAKELPARAM(x + 40, y));
    const float raised = value();
    EXPECT_GT(raised, before) << "moving right did not raise the value";
    SendMessageW(w, WM_MOUSEMOVE, MK_MBUTTON, MAKELPARAM(x + 40, y + 60));
    const float lowered = value();
    EXPECT_LT(lowered, raised) << "moving down did not lower the value";
    SendMessageW(w, WM_MBUTTONUP, 0, MAKELPARAM(x + 40, y + 60));
    EXPECT_EQ(s.pane_drag, Drag_None);
    EXPECT_NE(GetCapture(), w);
    SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(x + 90, y));
    EXPECT_EQ(value(), lowered) << "the scrub went on after the release";
}

}  // namespace

TEST(PanelScrub, TheMiddleButtonScrubsTheToneCardsExposureOverAModel) {
    const std::filesystem::path model = duck();
    if (model.empty()) GTEST_SKIP() << "draco's Duck sample is not at hand (run tools/fetch-model-samples.sh)";
    tw_test::Profile profile;
    HWND w = window_showing(model, 60000, 900, 700);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    apply_panel_action(s, w, tone_ids::kCard);  // the toolbar's Tone entry
    ASSERT_EQ(s.display_panel.open_card, tone_ids::kCard);
    UpdateWindow(w);
    pump_until([] { return false; }, 300);
    CardSheet* card = s.display_panel.sheet(tone_ids::kCard);
    ASSERT_TRUE(card && card->root.root);
    tarnwick::ui::Widget* exposure = tarnwick::ui::find_widget(card->root.root.get(), tone_ids::kExposure);
    ASSERT_TRUE(exposure && exposure->can_step() && exposure->rect.width() > 0);
    const int32_t x = (exposure->rect.x0 + exposure->rect.x1) / 2, y = (exposure->rect.y0 + exposure->rect.y1) / 2;

    // Beside the card nothing is scrubbed.
    SendMessageW(w, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 690));
    EXPECT_NE(s.pane_drag, Drag_Panel_Scrub);
    SendMessageW(w, WM_MBUTTONUP, 0, MAKELPARAM(10, 690));

    scrub(w, s, x, y, [&] { return s.scene_state.exposure_ev; });
    DestroyWindow(w);
}

TEST(PanelScrub, TheMiddleButtonScrubsTheImagePanelsToneSliderOverAPicture) {
    tw_test::Profile profile;
    HWND w = ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    const std::wstring path = tw_test::testdata("viewer/quadrants.png").wstring();
    ASSERT_TRUE(open_file(s, w, path.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open; }, 30000));
    ASSERT_EQ(s.content_kind, ContentKind::picture);
    apply_image_action(s, w, image::image_ids::kToneCard);  // the toolbar's tone button
    UpdateWindow(w);
    pump_until([] { return false; }, 300);
    image::ImageCardSheet* sheet = s.image_panel.shown_sheet();
    ASSERT_TRUE(sheet && sheet->root.root);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(steppable_centre(sheet->root.root.get(), x, y)) << "the tone popup shows no slider";
    scrub(w, s, x, y, [&] { return s.image_panel.exposure() + s.image_panel.gamma(); });
    DestroyWindow(w);
}
