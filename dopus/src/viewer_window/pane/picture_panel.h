// The image panel hosted over a picture pane: before each layout the window
// pushes the picture's state into it (the view's tone and zoom, the frames
// of an animated picture, the region, the pixel-art choices; the alpha
// verdict and the mip chain while their cards are open; the analysis and
// the HDRI state in Light mode; the probes job when the Probes card opens),
// lays it out over the pane, paints it over the picture and hands it the
// pointer. A press on the toolbar or the open card holds the pointer for
// the panel until the release, whose control goes to the image panel's
// press action (`set_image_panel_actions`); a slider moved on a card changes
// the view (`on_image_panel_edit`).
//
// The toolbar shows while the pointer is over the window or a card is open.
// Timer 2 runs while a tooltip waits or an open card waits to close itself.
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;
class PaintRegion;
namespace image {
class ImagePanel;
}

// What the image panel hands to the folders above the pane, which the
// window procedure installs as it makes a window's state; none before.
// `press` takes what a press released on the panel does with its control
// `id`: the picture pane's answers to the panel (apply_image_action,
// image_actions/image_actions.h); its answer, whether the pane must be
// presented again, is not needed: the release presents the pane anyway.
// `sheet_sliders` takes the frames card's speed, columns and rows after an
// edit (sheet_sliders_moved, pane/sheet_playback.h): true when the pane's
// picture changed.
struct ImagePanelActions {
    bool (*press)(ViewerState& state, HWND window, unsigned id) = nullptr;
    bool (*sheet_sliders)(ViewerState& state, HWND window, float speed, int32_t columns, int32_t rows) = nullptr;
};
void set_image_panel_actions(const ImagePanelActions& actions);

// True when the image panel stands over the window's pane: a complete
// picture is shown.
bool image_panel_hosted(const ViewerState& state);

// Pushes the picture's state into the image panel (see above).
void refresh_image_panel(ViewerState& state, HWND window);

// Refreshes the panel and lays it out for a pane of width x height; false
// when it is not hosted or the pane has no size.
bool lay_out_image_panel(ViewerState& state, HWND window, int32_t width, int32_t height);

// Lays the panel out and paints it (toolbar, readout, open card, tooltip)
// into the region; nothing when it is not hosted.
void paint_image_panel(ViewerState& state, HWND window, int32_t width, int32_t height, PaintRegion& region);

// The view takes what the panel's sliders changed since the last refresh:
// exposure and gamma, and the speed of an animated picture. True when the
// picture must be drawn again.
bool on_image_panel_edit(ViewerState& state, HWND window);

// Pointer routing, as for the display panel (`panel_host.h`): a press on
// the panel (true) holds the pointer until the release; a move during it
// goes to the panel, otherwise it hovers (true over the panel); the release
// hands its control to the image panel's action; a wheel over the panel
// does nothing more (true).
bool image_panel_press(ViewerState& state, HWND window, int32_t x, int32_t y);
bool image_panel_move(ViewerState& state, HWND window, int32_t x, int32_t y);
bool image_panel_release(ViewerState& state, HWND window, int32_t x, int32_t y);
// The middle button's scrub of the image panel's numeric control under
// (x, y): false when there is none; a step that changed the value applies
// the edit.
bool image_panel_scrub_begin(ViewerState& state, HWND window, int32_t x, int32_t y);
bool image_panel_scrub_by(ViewerState& state, HWND window, float delta);
bool image_panel_wheel(ViewerState& state, HWND window, int32_t x, int32_t y);
// The picture's pixel under the pointer as the panel's readout shows it
// (its place and RGBA samples); off while the pointer is not over the
// picture.
struct PixelReadout {
    bool on = false;
    int32_t x = 0, y = 0;
    float rgba[4] = {0, 0, 0, 0};
};
PixelReadout pixel_readout(const ViewerState& state);

// The capture was lost: the panel's hover and press end. `hosted` is
// image_panel_hosted's answer; `panel` and `panel_timer_on` are the
// window's image panel and timer 2's flag.
void image_panel_pointer_gone(bool hosted, image::ImagePanel& panel, bool& panel_timer_on, HWND window);
// The pointer left the window: the toolbar hides, the panel's hover ends,
// its card closes and the pixel readout shows `readout` (pixel_readout's,
// off once the pointer is gone). The records are image_panel_pointer_gone's.
void image_panel_left_window(bool hosted, const PixelReadout& readout, image::ImagePanel& panel,
                             bool& panel_timer_on, HWND window);
// Keys and typed characters while a control of the open card holds the
// keyboard focus (a slider's value box): Tab moves the focus; Escape drops
// it unless the box shows a caret; Enter, Backspace and Paste, and every
// key while a caret shows, go to the control, whose typed value the view
// takes. False when the card holds no focus or the key is not the card's.
// `key` is the virtual key with the modifiers held.
struct PanelKeyPress {
    UINT vk = 0;
    bool ctrl = false, shift = false;
};
bool image_panel_key(ViewerState& state, HWND window, const PanelKeyPress& key);
bool image_panel_character(ViewerState& state, HWND window, wchar_t code);
// Timer 2: the tooltip shows and an open card closes when their time came.
// The records are image_panel_pointer_gone's.
void on_image_panel_timer(bool hosted, image::ImagePanel& panel, bool& panel_timer_on, HWND window);

}  // namespace tarnwick::dopus
