// The pane's own notice: one line in a band along the pane's bottom edge,
// shortened to fit, and nothing painted outside that band.
#include <gtest/gtest.h>

#include "tarnwick/panel_text/panel_text.h"
#include "viewer_window/open/opened_files.h"
#include "viewer_window/paint/pane_message_band.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;

// Eight pixels a code unit, so the room of a pane is plain arithmetic.
int32_t eight_a_unit(std::u16string_view text) { return int32_t(text.size()) * 8; }

// The width limit works out the same way in a 96 px pane: 80 px are left, ten units, so the nine
// of "Saving is" and the ellipsis fill it exactly.
TEST(PaneMessageBand, TheNoticeSitsOnOneLineAlongTheBottomAndIsShortenedToFit) {
    // A 200 px pane leaves 184 px: 23 units, so 22 before the ellipsis.
    const struct {
        const char16_t* message;
        int32_t w, h;
        // False means no notice at all, for an empty message or a pane too small for one. The
        // cases at widths 95 and 96 and at heights 87 and 88 stand on either side of the smallest
        // pane that still gets a band.
        bool shown;
        const char16_t* line;
    } cases[] = {
        {u"", 800, 600, false, u""},
        {u"Saving is unavailable", 95, 600, false, u""},
        {u"Saving is unavailable", 200, 87, false, u""},
        {u"Saving is unavailable", 96, 88, true, u"Saving is\u2026"},
        {u"Saving is unavailable", 200, 300, true, u"Saving is unavailable"},
        {u"two\nlines\tand a tab", 200, 300, true, u"two lines and a tab"},
        {u"abcdefghijklmnopqrstuvwxyz", 200, 300, true, u"abcdefghijklmnopqrstuv\u2026"},
        // Blanks before the cut go, so the ellipsis follows a word.
        {u"abcdefghijklmnopqrstu  vwxyz", 200, 300, true, u"abcdefghijklmnopqrstu\u2026"},
        // The cut would fall inside a surrogate pair: the pair goes whole.
        {u"abcdefghijklmnopqrstu\U0001F600xyz", 200, 300, true, u"abcdefghijklmnopqrstu\u2026"},
    };
    for (const auto& c : cases) {
        const PaneMessageBand b = pane_message_band(c.message, c.w, c.h, eight_a_unit);
        const std::u16string line(c.line);
        if (!c.shown) {
            EXPECT_TRUE(b.band.empty()) << c.w << "x" << c.h;
            EXPECT_TRUE(b.line.empty());
            continue;
        }
        EXPECT_EQ(b.band.x0, 0);
        EXPECT_EQ(b.band.x1, c.w);
        EXPECT_EQ(b.band.y0, c.h - kPaneMessageBandHeight);
        EXPECT_EQ(b.band.y1, c.h);
        // Only the failure text narrows the units to char, so an ellipsis prints garbled there;
        // the comparison itself is on whole code units.
        EXPECT_TRUE(b.line == line) << std::string(b.line.begin(), b.line.end());
        // The ellipsis counts towards the width: 22 letters and the ellipsis take 23 * 8 = 184 px,
        // all the room of a 200 px pane.
        EXPECT_LE(eight_a_unit(b.line), c.w - 2 * kPaneMessagePad);
    }
}

// Compares the three colour bytes in the bitmap's order, blue first, and leaves the fourth byte
// out.
bool is_background(const uint8_t* p) {
    return p[0] == kPaneBackground.b && p[1] == kPaneBackground.g && p[2] == kPaneBackground.r;
}

TEST(PaneMessageBand, TheAgentNoticePaintsOnlyInTheBandOfARealWindow) {
    // The panel text gets ready in the background; the count of letter pixels below depends on it,
    // so the test waits before composing.
    panel_text::start_panel_text();
    ASSERT_TRUE(panel_text::wait_for_panel_text(60000)) << panel_text::panel_text_failure();
    const struct {
        const char* message;
        int32_t w, h;
        bool shown;
    } cases[] = {{kAgentMissingNotice, 800, 600, true},
                 {kAgentMissingNotice, 320, 240, true},
                 {kAgentMissingNotice, 800, 80, false},
                 {"", 800, 600, false}};
    for (const auto& c : cases) {
        HWND w = make_viewer_window(0, c.w, c.h);
        ASSERT_NE(w, nullptr);
        ViewerState& s = *viewer_state_of(w);
        // No file is open in this window, so whatever differs from the background comes from the
        // notice.
        s.pane_message = c.message;
        // Composes straight into the offscreen bitmap, so the pixels can be read at once without
        // waiting for a paint message.
        ASSERT_TRUE(compose_pane_frame(s, w, c.w, c.h, GetTickCount64()));
        const OffscreenDC& f = s.pane_dcs[0];
        ASSERT_EQ(f.width, c.w);
        const auto* px = static_cast<const uint8_t*>(f.bits);
        int64_t inside = 0, outside = 0, lit = 0;
        for (int32_t y = 0; y < f.height; ++y)
            for (int32_t x = 0; x < f.width; ++x) {
                const uint8_t* p = px + (int64_t(y) * f.width + x) * 4;
                // Row 0 is the top of the pane, so the band is the last rows of the bitmap.
                if (is_background(p)) continue;
                (y >= c.h - kPaneMessageBandHeight ? inside : outside) += 1;
                if (p[0] > 0xA0 && p[1] > 0xA0 && p[2] > 0xA0) ++lit;  // the letters
            }
        EXPECT_EQ(outside, 0) << c.w << "x" << c.h;
        if (c.shown) {
            // Letters alone could not cover three quarters of the band, so this proves its fill,
            // and the bright pixels prove the text on it.
            EXPECT_GT(inside, int64_t(c.w) * kPaneMessageBandHeight * 3 / 4) << c.w << "x" << c.h;
            EXPECT_GT(lit, 50) << c.w << "x" << c.h;
        } else {
            EXPECT_EQ(inside, 0) << c.w << "x" << c.h;
        }
        DestroyWindow(w);
    }
}

}  // namespace
