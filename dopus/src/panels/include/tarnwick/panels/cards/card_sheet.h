// A card sheet: one floating card of the display panel with its own widget
// root. The sheet keeps the card's header controls (the header row 382, the
// title label 383, "Back to this card's defaults" 384 and "Close" 715) and,
// when it is made, moves a leading heading into the header row and groups a
// card without groups of its own into one group per heading.
#pragma once

#include <cstdint>
#include <memory>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/widget.h"

namespace tarnwick::dopus {

inline constexpr int32_t kHeaderRowId = 382;
inline constexpr int32_t kTitleLabelId = 383;
inline constexpr int32_t kDefaultsButtonId = 384;
inline constexpr int32_t kCloseButtonId = 715;

struct CardSheet {
    ui::WidgetRoot root;             // its root widget is the card's content (as a rule a Card)
    int32_t id = 0;                  // card id; also its toolbar entry's id and its command id
    ui::Widget* entry = nullptr;     // the toolbar entry made for the card; null for a sheet made directly
    ui::Widget* anchor = nullptr;    // the widget the card is placed against
    int32_t width = 0;               // fixed width in pixels (16 more once its content was grouped)
    bool shown = false;              // set by the panel's layout while the card is laid out
    ui::Widget* header_row = nullptr;
    ui::Label* title_label = nullptr;  // null once a heading took its place
    ui::IconButton* defaults_button = nullptr;
    ui::IconButton* close_button = nullptr;
    int32_t drag_x = 0, drag_y = 0;  // offsets of a card dragged by its header row
    bool refresh_flags[2] = {false, false};
    uint8_t popup_kind = 0;  // 0 stands for kind 1; 1 motion, rig and brush cards; 2 scripts and values
    bool card_flag = false;  // passed to the popup state when the card opens
};

// Makes a sheet: the content becomes the root's widget, the header controls
// are found by id, a heading that follows the header row takes the title
// label's place, and a Card without any Group (unless card_skips_grouping)
// is regrouped with one Group per heading and made 16 px wider. Content may
// be null (an empty sheet).
std::unique_ptr<CardSheet> make_card_sheet(ui::Widget* anchor, int32_t id, int32_t width,
                                           std::unique_ptr<ui::Widget> content);

// Horizontal placement of an open card: centred on the middle of the
// anchor's extent [anchor_x0, anchor_x1), kept at least 16 px from the left
// and no further right than limit - width; at 16 when limit - width is below
// 17.
int32_t card_x(int32_t anchor_x0, int32_t anchor_x1, int32_t limit, int32_t width);

}  // namespace tarnwick::dopus
