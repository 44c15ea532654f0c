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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/icons.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/tiles.h"
#include "tarnwick/ui/widget.h"
#include "tarnwick/viewer_base/volume_layouts.h"

namespace tarnwick::dopus {

// Greedy wrapping at U+0020 into lines of at most `max_chars` characters and
// at most `max_lines` lines; runs of blanks separate words and are dropped,
// a word longer than a line stays whole on a line of its own, and text past
// the last line is dropped. Nothing when either bound is not positive or the
// text is empty.
std::vector<std::u16string> wrap_words(std::u16string_view text, int32_t max_chars, int32_t max_lines);

inline constexpr int32_t kStatusCardId = 40;
inline constexpr int32_t kStatusFullWidth = 420;

// The raw-layout form's controls.
namespace raw_form_ids {
inline constexpr int32_t kWidth = 41, kHeight = 42, kDepth = 43, kType = 44, kBigEndian = 45, kSkip = 46;
inline constexpr int32_t kReset = 47, kOpen = 48;
inline constexpr int32_t kNodeBytes = 49, kOccupancy = 50, kOccupancyAt = 51, kColour = 52, kColourAt = 53;
}  // namespace raw_form_ids

// The decimal digits of n with "," before every group of three from the
// right: 0, 1,234, 1,234,567.
std::u16string group_thousands(uint64_t n);
// The value rounded half away from zero as a decimal integer ("-" for
// negatives); "0" for a value that is not finite or outside int64.
std::u16string format_whole_number(float value);
// A slider's whole value: negatives read as 0, rounded half away from zero;
// not finite or beyond 2^53 reads as 0. 0 for a null slider.
uint64_t slider_whole_value(const ui::Slider* slider);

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

    // The layout form below the message of a CANNOT OPEN card: kind 0 none,
    // 1 a raw grid (file_size is the file's), 2 octree nodes (the node count
    // and node data size of the tree's header).
    int32_t form_kind = 0;
    uint64_t file_size = 0;
    OctomapHeader node_request;
    ui::Slider* node_bytes_slider = nullptr;
    ui::Stepper* occupancy_choice = nullptr;
    ui::Slider* occupancy_at_slider = nullptr;
    ui::Toggle* colour_toggle = nullptr;
    ui::Slider* colour_at_slider = nullptr;
    ui::Separator* form_separator = nullptr;
    ui::Slider* width_slider = nullptr;
    ui::Slider* height_slider = nullptr;
    ui::Slider* depth_slider = nullptr;
    ui::Stepper* type_choice = nullptr;
    ui::Toggle* big_endian_toggle = nullptr;
    ui::Slider* skip_slider = nullptr;
    ui::Label* form_note = nullptr;
    ui::Row* form_buttons = nullptr;
    ui::Button* open_button = nullptr;

    // Builds both presentations, each in its own root, nothing shown.
    PaneStatusCard();
    PaneStatusCard(const PaneStatusCard&) = delete;
    PaneStatusCard& operator=(const PaneStatusCard&) = delete;

    // Kind 0 none, 1 loading (with a bar), 2 cannot open (with the chip), 3
    // a note (the message alone); the message is wrapped over the full card's
    // four lines. Resets both
    // bars to indeterminate.
    void show(int32_t kind, std::u16string message);
    // The full card's heading (the viewer names the file in it before each
    // layout); drawn in the heading's font.
    void set_title(std::u16string text);
    // Chooses and places a presentation for a pane of w x h pixels.
    void layout(int32_t width, int32_t height);
    void paint(ui::Canvas& canvas, ui::PaintOutput& output) const;
    // The shown presentation's rectangle, or an empty one.
    ui::Rect shown_rect() const;

    // The layout form, after show(CannotOpen, ...): the layout shown and the
    // guessed one that Reset returns to.
    void show_raw_form(const RawGridLayout& layout, const RawGridLayout& reference, uint64_t file_bytes);
    void show_node_form(const OctreeNodeLayout& layout, const OctreeNodeLayout& reference,
                        const OctomapHeader& request);
    void write_raw_layout(const RawGridLayout& layout);
    void write_node_layout(const OctreeNodeLayout& layout);
    RawGridLayout read_raw_layout() const;
    OctreeNodeLayout read_node_layout() const;
    // The shown layout passes the file's checks (false without a form).
    bool form_fits() const;
    // Every control of the shown form back to its reference; true when any
    // changed.
    bool reset_form();
    void set_form_kind(int32_t k);
    void hide_form();
    // Bounds, enabled states, Open and the note from the controls.
    void update_form();

    // Pointer input goes to the full card only while it is shown. A press
    // on the form's steppers steps them and on its switches flips them.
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

    // The form's two choice steppers get their arrows ("minus" and "plus"),
    // large above a scale of 1. The card keeps the store the masks point
    // into; a null store leaves the arrows as they are.
    void set_icons(std::shared_ptr<const ui::IconStore> store, float scale);

private:
    std::shared_ptr<const ui::IconStore> icon_store_;
    bool layout_compact(int32_t width, int32_t height);
    void build_form(ui::Column& column);
};

}  // namespace tarnwick::dopus
