/*
 * Builds the about card as a tree of widgets, fills in its changing lines, and sizes and scrolls
 * it. build_about_card has to run first: it stores raw pointers to the rows that change, and the
 * refresh and scroll functions go through them without a null check. Fixed texts and the credit
 * tables are written once while building; version, paths and enabled states arrive with each
 * refresh. The small make_ functions and layout_host_card are not tied to this card, and the
 * settings card builds its rows with the same makers.
 */
#include "tarnwick/panels/host_cards/about_card.h"

#include <algorithm>
#include <memory>

namespace tarnwick::dopus {
namespace {

// Both pointers refer to string literals, which last for the whole run, so the tables can be
// constexpr and own nothing.
struct Credit {
    const char16_t* name;
    const char16_t* holders;
};

// The libraries this build links (the readers of FBX, glTF, Basis textures
// and tangent frames are the product's own code).
constexpr Credit kSoftware[] = {
    {u"OpenEXR", u"Contributors to the OpenEXR Project (BSD-3-Clause)"},
    {u"Imath", u"Contributors to the OpenEXR Project (BSD-3-Clause)"},
    {u"libdeflate", u"Eric Biggers (MIT)"},
    {u"Draco", u"The Draco Authors (Apache-2.0)"},
    {u"meshoptimizer", u"Arseny Kapoulkine (MIT)"},
    {u"Zstandard", u"Meta Platforms, Inc. and affiliates (BSD-3-Clause)"},
    {u"stb_image", u"Sean Barrett (MIT or public domain)"},
    {u"libjpeg-turbo", u"The libjpeg-turbo Project, the Independent JPEG Group (IJG, BSD-3-Clause)"},
    {u"zlib", u"Jean-loup Gailly and Mark Adler (zlib)"},
    {u"{fmt}", u"Victor Zverovich and contributors (MIT)"},
};
constexpr Credit kArtwork[] = {
    {u"Environment maps", u"Generated when the product is built; no outside source"},
    {u"Floor materials", u"Generated when the product is built; no outside source"},
    {u"Bundled character", u"None in this build"},
};
constexpr Credit kTechniques[] = {
    {u"Tone mapping", u"Stephen Hill, Krzysztof Narkowicz (ACES fitted curves)"},
    {u"Shading and IBL", u"Brian Karis (real shading in Unreal Engine 4)"},
    {u"Ambient occlusion", u"Jorge Jimenez, Xian-Chun Wu, Angelo Pesce, Adrian Jarabo (ground-truth AO)"},
    {u"Bloom", u"Jorge Jimenez (next-generation post-processing in Call of Duty)"},
    {u"Bilateral upsampling", u"Johannes Kopf, Michael Cohen, Dani Lischinski, Matt Uyttendaele"},
};

// N is deduced from the array, so a credit added to a table becomes one more row with no count to
// update. Rows are added in table order.
template <size_t N>
void add_credits(ui::Widget& parent, const Credit (&table)[N]) {
    for (const Credit& credit : table) {
        auto* row = parent.add(make_card_stat_row(credit.name, 150, 21));
        row->value = credit.holders;
    }
}

}  // namespace

std::unique_ptr<ui::Separator> make_separator() { return std::make_unique<ui::Separator>(); }

// The value is not set here: add_credits assigns it at once, while the cards keep the pointer that
// add returns and fill it on refresh.
std::unique_ptr<ui::StatRow> make_card_stat_row(std::u16string_view label, int32_t label_width, int32_t height) {
    auto row = std::make_unique<ui::StatRow>();
    row->name = label;
    row->name_width = label_width;
    row->fixed_height = height;
    return row;
}

std::unique_ptr<ui::Label> make_card_label(std::u16string_view text, int32_t style, int32_t height) {
    auto label = std::make_unique<ui::Label>();
    label->text = text;
    label->style = style;
    label->fixed_height = height;
    return label;
}

std::unique_ptr<ui::Button> make_card_button(int32_t id, std::u16string_view text, int32_t width, bool accent) {
    auto button = std::make_unique<ui::Button>();
    button->id = id;
    button->text = text;
    button->fixed_width = width;
    button->fixed_height = 30;
    button->on = accent;  // an "on" button is drawn filled with the accent
    return button;
}

// Rows whose content changes are stored in `about` and get that content only from
// refresh_about_card, so a refresh has to follow before they show anything useful.
void build_about_card(AboutCard& about) {
    auto card = std::make_unique<ui::Card>();
    card->id = kAboutCardId;
    ui::Column& body = *card->content;

    auto* heading = body.add(std::make_unique<ui::Row>());
    heading->fixed_height = 30;
    heading->add(make_card_label(u"TARNWICK", 2, 30));
    body.add(make_card_label(u"HDR images and 3D models in Directory Opus", 0, 24));
    body.add(make_separator());
    about.version = body.add(make_card_stat_row(u"Version", 116, 24));
    about.build = body.add(make_card_stat_row(u"Build", 116, 24));
    about.wire_protocol = body.add(make_card_stat_row(u"Wire protocol", 116, 24));
    body.add(make_card_label(u"LOG FILE", 2, 31));
    auto link = std::make_unique<ui::Link>();
    link->id = kAboutLogLinkId;
    link->fixed_height = 22;
    about.log_link = body.add(std::move(link));
    body.add(make_separator());
    body.add(make_card_label(u"THIRD-PARTY SOFTWARE", 2, 24));
    add_credits(body, kSoftware);
    body.add(make_card_label(u"SHIPPED ARTWORK", 2, 34));
    add_credits(body, kArtwork);
    body.add(make_card_label(u"TECHNIQUES", 2, 34));
    add_credits(body, kTechniques);
    body.add(make_separator());
    body.add(make_card_label(u"", 0, 22));
    body.add(make_card_label(u"", 0, 22));
    body.add(make_card_label(u"FULL LICENCE TEXTS", 2, 31));
    about.notices = body.add(make_card_label(u"", 0, 22));
    auto* buttons = body.add(std::make_unique<ui::Row>());
    buttons->fixed_height = 44;
    about.open_notices = buttons->add(make_card_button(kAboutOpenNoticesId, u"Open notices", 168, false));
    buttons->add(make_card_button(kAboutCloseId, u"Close", 88, true));

    // The raw pointer is taken before the move, because moving into set_root leaves `card` empty.
    // The row pointers stored above are unaffected: moving a unique_ptr hands the card over
    // without relocating it.
    about.card = card.get();
    about.root.set_root(std::move(card));
}

// Can be called repeatedly: each call overwrites every changing field, including the enabled
// states, so nothing from an earlier AboutInfo lingers.
void refresh_about_card(AboutCard& about, const AboutInfo& info) {
    about.version->value = info.version;
    about.build->value = info.build;
    about.wire_protocol->value = info.wire_protocol;
    const bool has_log = !info.log_path.empty();
    // An empty path means there is no log; the link then carries an explanation instead of a path
    // and is disabled along with it.
    about.log_link->text = has_log ? info.log_path : u"Not available on this machine";
    about.log_link->enabled = has_log;
    const bool has_notices = !info.notices_path.empty();
    // The left literal is wrapped in a u16string because two plain literals cannot be joined with
    // +.
    about.notices->text =
        has_notices ? info.notices_path : std::u16string(u"THIRD-PARTY-NOTICES.md") + u" is missing from this install";
    about.open_notices->enabled = has_notices;
}

// Centres the card horizontally and returns the height it would need in full, margins included,
// even when less is shown. With a natural height of 700 and room for 500, the card is laid out 500
// high and the result is 700 plus both margins.
int32_t layout_host_card(ui::WidgetRoot& root, ui::Card& card, int32_t width, int32_t height) {
    // Clears the cap a previous call may have left, so the measurement below does not start from
    // an old, smaller window.
    card.fixed_height = 0;
    const int32_t natural = card.height(root.theme, kHostCardWidth);
    const int32_t room = height - 2 * kHostCardMargin;
    if (room < natural) card.fixed_height = std::max(room, 0);
    const int32_t shown = std::max(std::min(room, natural), 0);
    const int32_t x = (width - kHostCardWidth) / 2;
    card.layout(root.theme, ui::Rect{x, kHostCardMargin, x + kHostCardWidth, kHostCardMargin + shown});
    return natural + 2 * kHostCardMargin;
}

// No limit is applied here: the sum goes to set_scroll, and its answer is passed back to the
// caller.
bool scroll_about_card(AboutCard& about, int32_t delta) {
    return about.card->set_scroll(about.card->scroll_offset + delta);
}

}  // namespace tarnwick::dopus
