// The small card in the pane's top-left corner that tells the user the pane
// shows the built-in demo scene and how to open a file of their own.
#pragma once

#include <cstdint>

#include "tarnwick/ui/widget.h"

namespace tarnwick::dopus {

class DemoSceneCard {
public:
    ui::WidgetRoot root;
    bool shown = false;  // the card fits the pane and is drawn

    DemoSceneCard();
    // Places the card at (16, 16) - (576, c + 16) for its content height c
    // at 560 px when the pane is at least 592 wide and c + 32 high; else
    // hides it.
    void layout(int32_t pane_width, int32_t pane_height);
    void paint(ui::Canvas& canvas, ui::PaintOutput& output) const;
    // The card's rectangle while shown; else empty.
    ui::Rect shown_rect() const;
};

}  // namespace tarnwick::dopus
