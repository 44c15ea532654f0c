/*
 * Composes one frame of the pane into its first off-screen buffer and copies the wanted rectangle
 * out as opaque pixels. A requested card is opened before composing and closed after the copy, so
 * the window ends with the card state it started with.
 */
#include "viewer_window/capture/pane_screenshot.h"

#include <algorithm>
#include <cstring>

#include "tarnwick/panels/cards/card_table.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr int32_t kCardMargin = 12;

// 0 stands for no card, both for an empty key and for one the table lacks; the caller then takes
// the whole pane.
int32_t card_id_for_key(const std::string& key) {
    if (key.empty()) return 0;
    for (const CardInfo& c : card_table())
        if (c.key && key == c.key) return c.id;
    return 0;
}

}  // namespace

bool paint_pane_screenshot(ViewerState& s, HWND window, const std::string& card_key, PaneScreenshot& out) {
    out = PaneScreenshot{};
    DisplayPanel& panel = s.display_panel;
    const int32_t card = card_id_for_key(card_key);
    bool opened = false;
    // A card that is already open is used as it is, and `opened` stays false so that it is not
    // closed afterwards.
    if (card != 0 && panel.open_card != card) {
        if (!panel.open_popup(card, GetTickCount64()) || panel.open_card != card) {
            out.error = "the " + card_key + " card is not on this section's strip";
            return false;
        }
        opened = true;
    }
    auto close_card = [&] {
        // Toggles only a card this call opened and that is still the open one.
        if (opened && panel.open_card == card) panel.toggle_popup(card, GetTickCount64());
        InvalidateRect(window, nullptr, FALSE);
    };
    int32_t width = 0, height = 0;
    // The buffer must match the client size exactly, because the copy below derives its row length
    // from `width`.
    if (!client_size(window, width, height) || width <= 0 || height <= 0 ||
        !compose_pane_frame(s, window, width, height, GetTickCount64()) || !s.pane_dcs[0].bits ||
        s.pane_dcs[0].width != width || s.pane_dcs[0].height != height) {
        out.error = "the pane could not be painted for the screenshot";
        close_card();
        return false;
    }
    int32_t x0 = 0, y0 = 0, x1 = width, y1 = height;
    // Without a laid out sheet the rectangle stays the whole pane. A card starting at x 5 would
    // begin at -7 with its margin and is held to 0; the lower bound x0 for the right edge keeps
    // the width from going negative.
    if (card != 0) {
        const CardSheet* sheet = panel.sheet(card);
        if (sheet && sheet->root.root && !sheet->root.root->rect.empty()) {
            const ui::Rect r = sheet->root.root->rect;
            x0 = std::clamp(r.x0 - kCardMargin, 0, width);
            y0 = std::clamp(r.y0 - kCardMargin, 0, height);
            x1 = std::clamp(r.x1 + kCardMargin, x0, width);
            y1 = std::clamp(r.y1 + kCardMargin, y0, height);
        }
    }
    const auto* source = static_cast<const uint8_t*>(s.pane_dcs[0].bits);
    const size_t row = size_t(x1 - x0) * 4;
    auto pixels = std::make_shared<std::vector<uint8_t>>(row * size_t(y1 - y0));
    // Rows are copied singly as the cut is narrower than its source. With a pane 800 wide and x0
    // 100, row 2 starts at byte (2 x 800 + 100) x 4 = 6800.
    for (int32_t y = y0; y < y1; ++y)
        std::memcpy(pixels->data() + size_t(y - y0) * row, source + (size_t(y) * size_t(width) + size_t(x0)) * 4, row);
    for (size_t i = 3; i < pixels->size(); i += 4) (*pixels)[i] = 255;
    out.pixels = std::move(pixels);
    out.width = uint32_t(x1 - x0);
    out.height = uint32_t(y1 - y0);
    close_card();
    return true;
}

}  // namespace tarnwick::dopus
