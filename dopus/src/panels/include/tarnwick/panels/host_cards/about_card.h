// The about card: the content of the plug-in's about window. One card 600 px
// wide with the version, build and wire protocol, the log file link, the
// credits of the libraries, artwork and techniques the product carries, and
// the button that opens the licence texts. The window owns the card, supplies
// the facts and acts on the ids the card reports.
#pragma once

#include <cstdint>
#include <string>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/tiles.h"
#include "tarnwick/ui/widget.h"

namespace tarnwick::dopus {

inline constexpr int32_t kAboutCardId = 40;
inline constexpr int32_t kAboutOpenNoticesId = 41;
inline constexpr int32_t kAboutLogLinkId = 43;
inline constexpr int32_t kAboutCloseId = 44;
// The card's width, and the margin above and below it in the window.
inline constexpr int32_t kHostCardWidth = 600;
inline constexpr int32_t kHostCardMargin = 18;

struct AboutInfo {
    std::u16string version;
    std::u16string build;
    std::u16string wire_protocol;
    std::u16string notices_path;  // empty when the notices file is not installed
    std::u16string log_path;      // empty when there is no log file
};

struct AboutCard {
    ui::WidgetRoot root;
    ui::Card* card = nullptr;
    ui::StatRow* version = nullptr;
    ui::StatRow* build = nullptr;
    ui::StatRow* wire_protocol = nullptr;
    ui::Label* notices = nullptr;
    ui::Link* log_link = nullptr;
    ui::Button* open_notices = nullptr;
};

// Makers shared with the settings card.
std::unique_ptr<ui::Separator> make_separator();
std::unique_ptr<ui::StatRow> make_card_stat_row(std::u16string_view label, int32_t label_width, int32_t height);
std::unique_ptr<ui::Label> make_card_label(std::u16string_view text, int32_t style, int32_t height);
// A button 30 px high; the accent marks the primary button of its row.
std::unique_ptr<ui::Button> make_card_button(int32_t id, std::u16string_view text, int32_t width, bool accent);

// Builds the tree into the card's root; the values stay empty until the first
// refresh.
void build_about_card(AboutCard& about);
void refresh_about_card(AboutCard& about, const AboutInfo& info);
// Lays a host card out in a client area of width x height: 600 px wide,
// centred, 18 px above and below, scrolling when the area is too short.
// Returns the client height the card needs (its natural height + 36).
int32_t layout_host_card(ui::WidgetRoot& root, ui::Card& card, int32_t width, int32_t height);
inline int32_t layout_about_card(AboutCard& about, int32_t width, int32_t height) {
    return layout_host_card(about.root, *about.card, width, height);
}
// Scrolls by a pixel delta; true when the offset changed.
bool scroll_about_card(AboutCard& about, int32_t delta);

}  // namespace tarnwick::dopus
