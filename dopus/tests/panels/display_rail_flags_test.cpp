// The reveal flags of the rails and bars over the pane: the viewer's flag
// and the mark reach each of them, the paint rail and the snap bar paint
// only while revealed, and the strip's lists built again after a reset.
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/rail.h"
#include "tarnwick/ui/toolbar.h"

namespace tarnwick::dopus {
namespace {

std::vector<bool*> first_flags(DisplayPanel& p) {
    std::vector<bool*> out = {&p.toolbar->reveal[0], &p.pane_rail->reveal[0],
                              &dynamic_cast<ui::Rail&>(*p.corner_rail).reveal[0], &p.rc.snap_bar->reveal[0]};
    for (auto& child : p.rc.paint_rail->children)
        if (auto* rail = dynamic_cast<ui::Rail*>(child.get())) out.push_back(&rail->reveal[0]);
    return out;
}

// Pixels a root paints into a blank picture of its own size.
size_t painted_pixels(const ui::WidgetRoot& root, int32_t w, int32_t h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 0);
    ui::Canvas canvas = ui::Canvas::over(px.data(), w, h);
    ui::PaintOutput out;
    root.paint(canvas, out);
    size_t n = 0;
    for (size_t i = 0; i < px.size(); i += 4) n += (px[i] | px[i + 1] | px[i + 2] | px[i + 3]) != 0;
    return n + out.runs.size();
}

TEST(RailFlags, TheFlagAndTheMarkReachEveryRailAndBar) {
    DisplayPanel p;
    ASSERT_TRUE(p.pane_rail && p.corner_rail && p.rc.snap_bar && p.rc.paint_rail);
    const std::vector<bool*> firsts = first_flags(p);
    ASSERT_GT(firsts.size(), 4u) << "the paint rail holds rails";
    for (bool* f : firsts) EXPECT_TRUE(*f) << "a new panel shows its rails";
    EXPECT_FALSE(p.toolbar->reveal[1]);

    struct Case {
        bool flag, mark;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, true}, Case{true, false}}) {
        SCOPED_TRACE(::testing::Message() << "flag " << c.flag << ", mark " << c.mark);
        p.set_rail_flag(c.flag);
        p.set_rail_mark(c.mark);
        for (bool* f : firsts) EXPECT_EQ(*f, c.flag);
        EXPECT_EQ(p.toolbar->reveal[1], c.mark);
        EXPECT_EQ(p.pane_rail->reveal[1], c.mark);
        EXPECT_FALSE(p.rc.snap_bar->reveal[1]) << "the mark is the strip's and the edit rail's only";
        // A layout keeps what the viewer gave.
        p.layout(1280, 720);
        for (bool* f : firsts) EXPECT_EQ(*f, c.flag);
        EXPECT_EQ(p.toolbar->reveal[2], false);
    }
}

TEST(RailFlags, ThePaintRailAndTheSnapBarPaintWhileRevealed) {
    DisplayPanel p;
    struct Bar {
        const char* what;
        ui::WidgetRoot* root;
    };
    for (const Bar& b : {Bar{"paint rail", &p.bones_dock_root}, Bar{"snap bar", &p.snap_dock_root}}) {
        SCOPED_TRACE(b.what);
        const ui::Theme& theme = b.root->theme;
        const int32_t w = b.root->root->width(theme), h = b.root->root->height(theme, w);
        ASSERT_GT(w, 0);
        ASSERT_GT(h, 0);
        b.root->layout({0, 0, w, h});
        p.set_rail_flag(true);
        EXPECT_GT(painted_pixels(*b.root, w, h), size_t(w) * size_t(h) / 4);
        p.set_rail_flag(false);
        EXPECT_EQ(painted_pixels(*b.root, w, h), 0u);
    }
}

}  // namespace
}  // namespace tarnwick::dopus
