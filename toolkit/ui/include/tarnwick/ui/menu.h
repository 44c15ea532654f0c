// Rows of pop-up menus: MenuRow (a command with an icon, a label, a
// shortcut, an optional submenu chevron and a check state) and MenuNote (a
// passive greyed note); and Tooltip, the small dark box that shows a
// widget's tooltip text wrapped to the box.
#pragma once

#include <string>
#include <vector>

#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

class MenuRow : public Widget {
public:
    PixelView icon;
    std::u16string label;
    bool on = false;  // checked; for a submenu row, the submenu is open
    bool submenu = false;
    bool dot = false;
    std::u16string shortcut;
    int32_t extra = 0;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
};

class MenuNote : public Widget {
public:
    PixelView icon;
    std::u16string text;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
};

class Tooltip : public Widget {
public:
    std::u16string text;

    // The text's lines in a box `width` wide.
    std::vector<std::u16string> lines(const Theme& theme, int32_t width) const;
    // Measured text plus the side margins, within the theme's bounds; 0 for
    // an empty text.
    int32_t natural_width(const Theme& theme) const override;
    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
};

}  // namespace tarnwick::ui
