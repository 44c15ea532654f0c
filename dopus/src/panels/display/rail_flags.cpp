// The reveal flags of the rails and bars over the pane, and the rebuild of
// the strip's lists.
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/rail.h"
#include "tarnwick/ui/toolbar.h"

namespace tarnwick::dopus {

namespace {

void reveal(ui::Widget* w, size_t which, bool on) {
    if (auto* rail = dynamic_cast<ui::Rail*>(w))
        rail->reveal[which] = on;
    else if (auto* bar = dynamic_cast<ui::Toolbar*>(w))
        bar->reveal[which] = on;
}

}  // namespace

void DisplayPanel::set_rail_flag(bool on) {
    rail_flag = on;
    reveal(toolbar, 0, on);
    reveal(pane_rail, 0, on);
    reveal(corner_rail, 0, on);
    reveal(rc.snap_bar, 0, on);
    // The paint rail is a group of rails side by side; each paints on its
    // own flags.
    if (rc.paint_rail)
        for (auto& child : rc.paint_rail->children) reveal(child.get(), 0, on);
}

void DisplayPanel::set_rail_mark(bool on) {
    rail_mark = on;
    reveal(toolbar, 1, on);
    reveal(pane_rail, 1, on);
}

}  // namespace tarnwick::dopus
