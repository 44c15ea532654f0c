// The pane as the user sees it, painted once off screen: the model frame
// with its handles, the side panel and the status cards, optionally cut to
// one panel card (opened for the picture and closed again).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::dopus {

struct ViewerState;

struct PaneScreenshot {
    std::shared_ptr<std::vector<uint8_t>> pixels;  // BGRA, rows top-down, alpha 255
    uint32_t width = 0, height = 0;
    std::string error;
};

// The whole pane, or with `card_key` naming a card of the panel, that card
// and 12 pixels around it (held to the pane). A key no card has means the
// whole pane. Fails with "the <key> card is not on this section's strip"
// when the card cannot be opened, or "the pane could not be painted for the
// screenshot".
bool paint_pane_screenshot(ViewerState& state, HWND window, const std::string& card_key, PaneScreenshot& out);

}  // namespace tarnwick::dopus
