// Tooltip placement: the topmost widget with a tooltip under the pointer,
// and the box below or above its anchor inside the bounds.
#include <gtest/gtest.h>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/tooltip_place.h"

namespace {

using namespace tarnwick::ui;

TEST(TooltipPlace, BoxesForAnchors) {
    const Theme theme;
    Tooltip tip;
    tip.text = std::u16string(14, u'x');  // 98 + 18 = 116 wide without a measurement
    tip.fixed_width = 0;
    struct Case {
        const char* what;
        Rect anchor, bounds, expected;
    };
    // In the first row the anchor's centre is x = 120, so a box 116 wide spans 62 to 178; it
    // starts 6 below the anchor (130 + 6 = 136) and is 26 high. Near the bottom, 590 + 6 + 26 =
    // 622 passes 600, so the box ends 6 above the anchor instead, at 564. In the last row the
    // anchor's two x values add up to more than a 32-bit int holds, though their midpoint,
    // 2147483300, fits.
    const Case cases[] = {
        {"below, centred", {100, 100, 140, 130}, {0, 0, 800, 600}, {62, 136, 178, 162}},
        {"at the right edge", {760, 100, 800, 130}, {0, 0, 800, 600}, {684, 136, 800, 162}},
        {"at the left edge", {0, 100, 10, 130}, {0, 0, 800, 600}, {0, 136, 116, 162}},
        {"near the bottom: above", {100, 570, 140, 590}, {0, 0, 800, 600}, {62, 538, 178, 564}},
        {"no room above or below: the bottom of the bounds", {100, 10, 140, 580}, {0, 0, 800, 600},
         {62, 574, 178, 600}},
        {"empty bounds", {100, 100, 140, 130}, {10, 10, 10, 600}, {0, 0, 0, 0}},
        {"narrow bounds: as wide as they are, wrapped", {100, 100, 140, 130}, {0, 0, 60, 600}, {0, 136, 60, 196}},
        {"huge coordinates stay in range", {2147483000, 100, 2147483600, 130}, {0, 0, 2147483647, 600},
         {2147483242, 136, 2147483358, 162}},
    };
    for (const Case& c : cases) {
        const Rect r = place_tooltip(theme, tip, c.anchor, c.bounds);
        EXPECT_TRUE(r.x0 == c.expected.x0 && r.y0 == c.expected.y0 && r.x1 == c.expected.x1 && r.y1 == c.expected.y1)
            << c.what << ": " << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
    }
}

// Later children lie over earlier ones, so at (60, 60), where the two buttons overlap, the one
// added last wins and its rect comes back as the anchor.
TEST(TooltipPlace, FindsTheTopmostTooltip) {
    Column col;
    col.rect = {0, 0, 200, 200};
    auto* under = col.add(std::make_unique<Button>());
    under->rect = {0, 0, 100, 100};
    under->tooltip_text = u"under";
    auto* over = col.add(std::make_unique<Button>());
    over->rect = {50, 50, 150, 150};
    over->tooltip_text = u"over";
    auto* silent = col.add(std::make_unique<Label>());
    silent->rect = {0, 120, 40, 160};

    std::u16string text;
    Rect anchor;
    EXPECT_EQ(find_tooltip(&col, 60, 60, text, anchor), over);
    EXPECT_EQ(text, u"over");
    EXPECT_EQ(anchor.x0, 50);
    EXPECT_EQ(find_tooltip(&col, 10, 10, text, anchor), under);
    EXPECT_EQ(find_tooltip(&col, 10, 130, text, anchor), nullptr);  // no tooltip, none above it
    EXPECT_EQ(find_tooltip(&col, 300, 10, text, anchor), nullptr);
    // A disabled widget is passed over and the search goes on beneath it. Disabling the parent
    // silences its children as well, although the lower button is itself still enabled.
    over->enabled = false;
    EXPECT_EQ(find_tooltip(&col, 60, 60, text, anchor), under);
    col.enabled = false;
    EXPECT_EQ(find_tooltip(&col, 10, 10, text, anchor), nullptr);
}

}  // namespace
