// The display panel hosted over a model pane: the window lays it out over
// the client size, paints it over the pane's picture (on the CPU frame or
// into the presenter's frame), and hands it the pane's pointer, wheel and
// keys before the pane's own handling. A press on the panel holds the
// pointer for the panel until the release; the release's control goes to
// the panel's press action (`set_display_panel_actions`), and every change
// the panel reports is taken into the window's setup (`on_panel_edit`),
// which the pane's next request renders.
//
// The panel's hover bubble needs a tick while the pointer rests: timer 2
// (50 ms) runs while the panel waits to show one, and is killed otherwise.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "viewer_window/state/capture_state.h"
#include "viewer_window/state/content_kind.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct PointerState;
struct ViewerState;
class PaintRegion;
namespace image {
class ImagePanel;
}

inline constexpr UINT_PTR kPanelTimer = 2;  // 50 ms while the panel's hover bubble is pending
inline constexpr UINT kPanelTimerMs = 50;

// What the display panel hands to the folders above the pane: the
// panel-action dispatch (apply_panel_press, panel_actions/panel_dispatch.h),
// the galleries' first read
// (request_libraries_once, galleries/window_libraries.h) and what a layout
// and an edit of the panel change there, which the window procedure
// installs as it makes a window's state; none before. `press` takes a press
// released over the panel (its answer is not needed: the release repaints
// anyway); `shown` asks for the pictures
// of the gallery and the cards once the panel is first laid out for a sized
// pane or painted; `sprite_facts` reads what the sprite card is to show
// from the window before every layout, and `laid_out` notes it on the card
// and in the sprite run (the window's) as it stands before any press
// changes it, after the layout; `edited` takes what an edit changed after
// the panel's own values and keys (on_panel_edit): a transform typed into
// the move card, the material variant chosen, the sprite card's values and
// the sprite lock, in that order.
//
// The sprite card's facts: whether the shown clip animates the sheet and
// loops, and the card's values as the window's settings have them.
struct SpriteCardFacts {
    bool animated = false, loops = false;
    SpriteCardValues wanted;
};
struct DisplayPanelActions {
    int (*press)(ViewerState& state, HWND window, unsigned id) = nullptr;
    void (*shown)(ViewerState& state) = nullptr;
    SpriteCardFacts (*sprite_facts)(const ViewerState& state) = nullptr;
    void (*laid_out)(DisplayPanel& panel, SpriteRun& sprite, const SpriteCardFacts& facts) = nullptr;
    void (*edited)(ViewerState& state, HWND window) = nullptr;
};
void set_display_panel_actions(const DisplayPanelActions& actions);

// The functions below that take a DisplayPanel, an ImagePanel or the timer
// flags change the window's own (`ViewerState::display_panel`,
// `image_panel`, `panel_timer_on`, `caret_timer_on`, `caret_input_ms`).

// Starts or stops timer 2 when `wanted` differs from what the window has
// (`timer_on`); both panels' hover ticks go through it.
void set_panel_timer(bool& timer_on, HWND window, bool wanted);
// The panel's timers as the panel now stands: timer 2 runs while a hover
// bubble waits to show.
void update_panel_timer(const ViewerState& state, bool& panel_timer_on, HWND window);

// True when the display panel stands over the window's pane: a model is
// shown.
bool panel_hosted(const ViewerState& state);
bool panel_hosted(ContentKind kind);
// The panel over the window's pane: the image panel over a complete
// picture, the display panel over a model.
HostedPanel hosted_panel(const ViewerState& state);

// How far beyond its shown blocks the display panel counts a pointer as
// near it.
inline constexpr int32_t kPanelReach = 28;
// Whether client (x, y) is near the panel the pane shows: over a model,
// within kPanelReach of any shown block of the display panel (laid out for
// the client size first); over a picture, inside the image panel's
// rectangle; false otherwise. Presses, moves and the wheel are routed by
// the blocks themselves (no reach), so that the pane keeps the presses just
// beside the panel.
bool pointer_over_panel(ViewerState& state, HWND window, int32_t x, int32_t y);

// What a layout of the display panel reads from window `state`: whether
// the panel is hosted, the rail's flag, whether the free camera is in use,
// and, while hosted, the sprite card's facts (none before the window
// procedure installs its actions). Nothing of it is written by the layout.
struct PanelLayoutFacts {
    bool hosted = false;
    bool rail_flag = false;
    bool free_camera = false;
    std::optional<SpriteCardFacts> sprite;
};
PanelLayoutFacts panel_layout_facts(const ViewerState& state);
// Lays the panel out for a pane of width x height when it is hosted and
// its layout is not current for that size (or was marked stale by input).
// False when the panel is not hosted or the pane has no size. `panel` and
// `sprite` are the window's display panel and sprite run, `facts`
// panel_layout_facts of the window.
bool lay_out_panel(DisplayPanel& panel, SpriteRun& sprite, const PanelLayoutFacts& facts, int32_t width,
                   int32_t height);

// After the pane took a new size (WM_SIZE): the toolbar icons are made
// (once a window), a model pane's panel asks for the galleries' pictures
// (once a window), its render line (with the reduced-detail note) and the
// capture card's sizes follow the new pane, and it takes the rail's flag
// from the pointer. Nothing for a pane without a size.
void after_pane_resize(ViewerState& state, int32_t width, int32_t height);

// Lays the panel out and paints every surface of it, back to front, into
// the region (its text runs handed to the region's present step). Nothing
// when the panel is not hosted.
void paint_hosted_panel(ViewerState& state, int32_t width, int32_t height, PaintRegion& region);

// The window's setup takes the panel's values (the view, the shown file and
// playback kept), and the window repaints.
void on_panel_edit(ViewerState& state, HWND window);

// A left press at client (x, y): true when it lay on a panel surface, which
// then takes it and holds the pointer until the release (`panel_drag`).
bool panel_press(ViewerState& state, HWND window, int32_t x, int32_t y);
// A move: during a panel press the panel takes it (true); otherwise, with no
// pane drag, the panel's hover follows the pointer and true is returned when
// the pointer is over the panel (the pane's own hover is then skipped).
bool panel_move(ViewerState& state, HWND window, int32_t x, int32_t y);
// The release of a panel press (true), its control handed to the installed
// press action; false when no panel press was held.
bool panel_release(ViewerState& state, HWND window, int32_t x, int32_t y);
// The middle button's scrub of a numeric control (slider, stepper, number
// field) of the side panel under client (x, y): the display panel over a
// model, the image panel over a picture. begin is false when no such
// control lies there; each move steps it by delta pixels, (x - previous x)
// - (y - previous y), and applies the edit when the value changed (true).
bool panel_scrub_begin(ViewerState& state, HWND window, int32_t x, int32_t y);
bool panel_scrub_by(ViewerState& state, HWND window, float delta);
void panel_scrub_end(DisplayPanel& panel, image::ImagePanel& image_panel);
// The middle button's drag of the docked timeline's shown view (the curve
// view when the graph shows, else the track view): true when client (x, y)
// lies on that view's plot of the window's display panel. Each move of dx
// pixels makes the view's times follow the pointer (a drag to the right
// shows earlier times); true when it moved.
// `kind` is the window's content kind, `pointer` its pointer (the rail's
// flag a layout takes).
bool panel_content_at(ContentKind kind, const PointerState& pointer, DisplayPanel& panel, HWND window, int32_t x,
                      int32_t y);
bool panel_content_by(DisplayPanel& panel, int32_t dx);
// A wheel turn of `notches` (positive away from the user) at client (x, y),
// with Shift held or not; true when the panel took it.
bool panel_wheel(ViewerState& state, HWND window, int32_t x, int32_t y, int32_t notches, bool shift);
// The pointer left the window, or the capture was lost: the panel's hover,
// drags and bubble end. `hosted` is the window's hosted_panel.
void panel_pointer_gone(HostedPanel hosted, DisplayPanel& panel, image::ImagePanel& image_panel, bool& panel_timer_on,
                        HWND window);
// Timer 2: the hover bubble is shown once the pointer has rested long
// enough; the timer stops when nothing is pending.
void on_panel_timer(HostedPanel hosted, DisplayPanel& panel, image::ImagePanel& image_panel, bool& panel_timer_on,
                    HWND window);

// The caret blinks on timer 7 at the system's blink time (at least 100 ms)
// while a text field of the side panel, or of the image panel's open card
// over a picture, shows one: an input shows it and restarts the count, each
// tick shows it while (time since the input / blink time) is even. A blink
// time of 0 or INFINITE leaves the caret shown and no timer.
inline constexpr UINT_PTR kCaretTimer = 7;
// `hosted` is the panel over the pane (hosted_panel).
void sync_caret_timer(HostedPanel hosted, DisplayPanel& panel, image::ImagePanel& image_panel, bool& caret_timer_on,
                      uint64_t& caret_input_ms, HWND window);
void on_caret_timer(HostedPanel hosted, uint64_t caret_input_ms, DisplayPanel& panel, image::ImagePanel& image_panel,
                    bool& caret_timer_on, HWND window);
// The blink phase for a time since the last input; `blink` 0 or INFINITE
// is always shown.
bool caret_phase_at(uint64_t since_input_ms, uint32_t blink_ms);

// The panel's changed places since the last call, for after-message
// repainting (the hover, the bubble, the caret, a dragged card); false
// when nothing changed or the display panel is not the one `hosted`.
bool take_panel_repaint_rect(HostedPanel hosted, DisplayPanel& panel, RECT& rect);
// The same places apart (a moved playhead and a changed label are two);
// false when nothing waits.
bool take_panel_repaint_rects(HostedPanel hosted, DisplayPanel& panel, std::vector<RECT>& rects);

}  // namespace tarnwick::dopus
