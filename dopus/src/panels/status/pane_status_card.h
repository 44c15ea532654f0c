// The pane status card: drawn over a viewer pane while a file loads
// ("LOADING"), when it cannot be opened ("CANNOT OPEN"), or over the shown
// content with a note about it ("NOTE": what a composition could do only in
// part). A full card 420 px
// wide when the pane has room, else a compact card as wide as the pane less
// 8 px a side that keeps as many message lines and as much of its progress
// bar as fit. Also the greedy word wrapper the status cards and the image
// panel's notes share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/tiles.h"
#include "ui/widget.h"

namespace tarnwick::dopus {

// Greedy wrapping at U+0020 into lines of at most `max_chars` characters and
// at most `max_lines` lines; runs of blanks separate words and are dropped,
// a word longer than a line stays whole on a line of its own, and text past
// the last line is dropped. Nothing when either bound is not positive or the
// text is empty.
std::vector<std::u16string> wrap_words(std::u16string_view text, int32_t max_chars, int32_t max_lines);

inline constexpr int32_t kStatusCardId = 40;
inline constexpr int32_t kStatusFullWidth = 420;

class PaneStatusCard {
public:
    enum Kind : int32_t { None = 0, Loading = 1, CannotOpen = 2, Note = 3 };

    ui::WidgetRoot full_root;
    ui::WidgetRoot compact_root;
    int32_t kind = None;
    bool full_shown = false;
    bool compact_shown = false;
    ui::Label* title = nullptr;
    ui::Chip* cannot_open_chip = nullptr;
    ui::Progress* progress = nullptr;
    ui::Label* compact_title = nullptr;
    ui::Progress* compact_progress = nullptr;
    uint64_t last_pulse = 0;
    std::u16string message;
    std::array<ui::Label*, 4> message_lines{};
    std::array<ui::Label*, 4> compact_lines{};

    // Builds both presentations, each in its own root, nothing shown.
    PaneStatusCard();
    PaneStatusCard(const PaneStatusCard&) = delete;
    PaneStatusCard& operator=(const PaneStatusCard&) = delete;

    // Kind 0 none, 1 loading (with a bar), 2 cannot open (with the chip), 3
    // a note (the message alone); the message is wrapped over the full card's
    // four lines. Resets both
    // bars to indeterminate.
    void show(int32_t kind, std::u16string message);
    void set_title(std::u16string text);
    // Chooses and places a presentation for a pane of w x h pixels.
    void layout(int32_t width, int32_t height);
    void paint(ui::Canvas& canvas, ui::PaintOutput& output) const;
    // The shown presentation's rectangle, or an empty one.
    ui::Rect shown_rect() const;

    // Pointer input goes to the full card only while it is shown.
    int32_t press(int32_t x, int32_t y);
    int32_t release(int32_t x, int32_t y);
    bool mouse_move(int32_t x, int32_t y);
    bool leave();

    // Both bars determinate at done / total (in double precision), or
    // indeterminate at 0 when total is 0.
    void set_progress(uint64_t done, uint64_t total);
    void reset_progress() { set_progress(0, 0); }
    // Steps the shown bar's animation at most once every 40 ms of `now`
    // (the system tick count in ms); true when a repaint is due.
    bool pulse(uint64_t now);

private:
    bool layout_compact(int32_t width, int32_t height);
};

}  // namespace tarnwick::dopus
