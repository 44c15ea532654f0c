// The pane painted off screen for a screenshot: the whole pane with its
// panel and alpha made opaque, or one card of the panel with a margin,
// opened for the picture and closed again; a card the strip does not offer
// is refused with its text and leaves the panel as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "viewer_window/capture/pane_screenshot.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

constexpr int32_t kWidth = 600, kHeight = 640;

// Pixels far from the model frame's black: the panel's widgets.
size_t lit(const std::vector<uint8_t>& bgra) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) n += bgra[i] + bgra[i + 1] + bgra[i + 2] > 150 ? 1 : 0;
    return n;
}

bool opaque(const std::vector<uint8_t>& bgra) {
    for (size_t i = 3; i < bgra.size(); i += 4)
        if (bgra[i] != 255) return false;
    return true;
}

TEST(PaneScreenshot, TheWholePaneOrOneCard) {
    HWND w = make_viewer_window(0, kWidth, kHeight);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    s.scene = tarnwick::dopus::testing::tetrahedron();
    s.file_path = L"C:\\shown\\tetrahedron.obj";
    s.content_kind = ContentKind::model;
    s.shown_frame = std::make_shared<const std::vector<uint8_t>>(size_t(kWidth) * kHeight * 4, uint8_t(0));
    s.frame_width = kWidth;
    s.frame_height = kHeight;

    for (const char* key : {"", "no-such-card"}) {
        SCOPED_TRACE(key);
        PaneScreenshot whole;
        ASSERT_TRUE(paint_pane_screenshot(s, w, key, whole)) << whole.error;
        EXPECT_EQ(whole.width, uint32_t(kWidth));
        EXPECT_EQ(whole.height, uint32_t(kHeight));
        ASSERT_EQ(whole.pixels->size(), size_t(kWidth) * kHeight * 4);
        EXPECT_TRUE(opaque(*whole.pixels));
        EXPECT_GT(lit(*whole.pixels), 500u) << "the panel is not in the picture";
    }

    ASSERT_EQ(s.display_panel.open_card, 0);
    PaneScreenshot tone;
    ASSERT_TRUE(paint_pane_screenshot(s, w, "tone", tone)) << tone.error;
    EXPECT_LT(tone.width, uint32_t(kWidth));
    EXPECT_LT(tone.height, uint32_t(kHeight));
    EXPECT_GT(tone.width, 24u);
    ASSERT_EQ(tone.pixels->size(), size_t(tone.width) * tone.height * 4);
    EXPECT_TRUE(opaque(*tone.pixels));
    EXPECT_GT(lit(*tone.pixels), 100u) << "the card is not in the picture";
    EXPECT_EQ(s.display_panel.open_card, 0) << "the card opened for the picture stayed open";

    // A card the strip does not offer (no variants to choose).
    PaneScreenshot refused;
    EXPECT_FALSE(paint_pane_screenshot(s, w, "variants", refused));
    EXPECT_EQ(refused.error, "the variants card is not on this section's strip");
    EXPECT_EQ(refused.pixels, nullptr);
    EXPECT_EQ(s.display_panel.open_card, 0);
    DestroyWindow(w);
}

}  // namespace
