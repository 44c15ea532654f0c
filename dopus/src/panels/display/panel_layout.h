// The display panel's layout arithmetic, apart from the widgets: the widths
// of the side docks, the timeline dock's height, a card's width in the main
// area, its height against the room above the strip, the more-controls
// paging and the notebook's floating rectangle. Pixels throughout; 16 px is
// the margin between a surface and the pane's edge.
#pragma once

#include <cstdint>
#include <functional>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::ui {
class IconButton;
class TextArea;
class Toolbar;
class WidgetRoot;
}

namespace tarnwick::dopus {

inline constexpr int32_t kPaneMargin = 16;

// The card entries lit as the panel stands: of the strip's toggling
// buttons the open card's (none for 0) and the timeline's while the
// timeline is marked; the rail's Values entry (may be null) while the MOVE
// card is open.
void light_card_buttons(ui::Toolbar& toolbar, ui::IconButton* values_entry, int32_t open_card, bool timeline_marked);

// The docked scene card's width: 300 px from a 900 px pane, else 220 px;
// 220 px when that leaves under 360 px, only from a 580 px pane; else 0.
int32_t scene_dock_width_for(int32_t pane_width);
// The docked notebook's width beside a scene dock of the given width, the
// user width (0 the default 460, at least 300); 0 when under 300 px remain.
int32_t notebook_dock_width_for(int32_t pane_width, int32_t scene_width, int32_t user_width);
// The timeline dock's height for a pane height and a user height (0 none).
int32_t timeline_dock_height_for(int32_t pane_height, int32_t user_height);
// A card's width in a main area W wide: the lighting card 396 or 780, the
// effects and cartoon cards 320 or 628, else its own; shrunk to
// max(W - 32, min(width, 304)) when W is short; 0 when it does not fit.
int32_t card_width_for(int32_t card_id, int32_t own_width, int32_t main_width);
// A card's height against the room above the strip: its own when it fits,
// the room when that is at least 120 px (its content scrolls), else 0.
int32_t card_height_for(int32_t natural_height, int32_t available);
// Controls per page of the more-controls card: the largest n from count
// down to 2 for which every page fits (page_fits(first, n) for each page's
// first position), else 1. Never loops past count pages.
int32_t more_controls_per_page(int32_t count, const std::function<bool(int32_t first, int32_t n)>& page_fits);
// ceil(count / per_page), with per_page held to 1..max(count, 1).
int32_t more_page_count(int32_t count, int32_t per_page);
// The floating notebook in an area A x H: the stored rectangle (empty: the
// default place) kept at least 260 x 260 and at most A x H and moved
// inside; empty when A or H is below 260.
ui::Rect floating_notebook_rect(const ui::Rect& stored, int32_t area_width, int32_t area_height);
// The notebook laid out in `rect`, its text area first given the rows that
// fit beside the rest of the notebook: max(4, 1 + (rect height - the
// notebook's height with one row) / line height).
void layout_notebook(ui::WidgetRoot& root, ui::TextArea* text, const ui::Rect& rect);
// A dragged card's offsets held so the card stays in the main area: x + dx
// within 0 .. max(W - width, 0), bottom + dy within height + 16 .. bottom.
void clamp_card_offsets(int32_t x, int32_t bottom, int32_t width, int32_t height, int32_t main_width, int32_t& dx,
                        int32_t& dy);

ui::Rect rect_union(const ui::Rect& a, const ui::Rect& b);

}  // namespace tarnwick::dopus
