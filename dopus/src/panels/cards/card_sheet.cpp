/*
 * Wraps a card's widget tree in a sheet, finds the header controls by id, and tidies the body
 * before it is shown. The first heading may move up into the header row, and the rest of a flat
 * body is split into groups. card_x() separately places a sheet under its anchor.
 */
#include "tarnwick/panels/cards/card_sheet.h"

#include <algorithm>
#include <utility>

#include "tarnwick/panels/cards/card_table.h"
#include "tarnwick/panels/cards/control_values.h"

namespace tarnwick::dopus {

namespace {

// Null both when the id is absent and when the widget has another type.
template <typename T>
T* find_as(ui::Widget* root, int32_t id) {
    return dynamic_cast<T*>(ui::find_widget(root, id));
}

// A heading that follows the header row replaces the empty title label.
void promote_heading(CardSheet& sheet, ui::Card& card) {
    if (!sheet.header_row || !sheet.title_label || !card.content) return;
    auto& body = card.content->children;
    // The header row must be the first child and the heading directly after it.
    if (body.size() < 2 || body[0].get() != sheet.header_row || !has_heading(*body[1])) return;
    auto& header = sheet.header_row->children;
    auto slot = std::find_if(header.begin(), header.end(),
                             [&](const std::unique_ptr<ui::Widget>& w) { return w.get() == sheet.title_label; });
    if (slot == header.end()) return;
    *slot = std::move(body[1]);  // destroys the title label
    // Removes the empty slot left by the move.
    body.erase(body.begin() + 1);
    sheet.title_label = nullptr;
}

// One Group per heading for a card that has none of its own.
bool group_by_headings(CardSheet& sheet, ui::Card& card) {
    if (!card.content || has_group(card)) return false;
    auto old = std::move(card.content->children);
    card.content->children.clear();
    size_t i = 0;
    // The header row stays outside the groups.
    if (!old.empty() && old[0].get() == sheet.header_row) card.content->children.push_back(std::move(old[i++]));
    ui::Group* group = nullptr;
    for (; i < old.size(); ++i) {
        // Widgets ahead of the first heading get a group of their own.
        if (!group || has_heading(*old[i])) group = card.content->add(std::make_unique<ui::Group>());
        group->children.push_back(std::move(old[i]));
    }
    return true;
}

}  // namespace

std::unique_ptr<CardSheet> make_card_sheet(ui::Widget* anchor, int32_t id, int32_t width,
                                           std::unique_ptr<ui::Widget> content) {
    auto sheet = std::make_unique<CardSheet>();
    sheet->id = id;
    sheet->anchor = anchor;
    sheet->width = width;
    sheet->root.set_root(std::move(content));
    ui::Widget* top = sheet->root.root.get();
    sheet->header_row = ui::find_widget(top, kHeaderRowId);
    sheet->title_label = find_as<ui::Label>(top, kTitleLabelId);
    sheet->defaults_button = find_as<ui::IconButton>(top, kDefaultsButtonId);
    sheet->close_button = find_as<ui::IconButton>(top, kCloseButtonId);
    if (auto* card = dynamic_cast<ui::Card*>(top)) {
        promote_heading(*sheet, *card);
        // Runs after the promotion, so a heading now in the header opens no group. The extra 16 is
        // added only if groups were made.
        if (!card_skips_grouping(id) && group_by_headings(*sheet, *card)) sheet->width += 16;
    }
    return sheet;
}

int32_t card_x(int32_t anchor_x0, int32_t anchor_x1, int32_t limit, int32_t width) {
    const int64_t room = int64_t(limit) - width;
    // Guarantees the clamp's lower bound of 16 stays below room.
    if (room < 17) return 16;
    const int64_t centre = (int64_t(anchor_x0) + anchor_x1) / 2;
    // With limit 800 and width 300, an anchor at 400 to 440 gives 420 - 150 = 270, while one at
    // 100 to 140 gives -30 and is held at 16.
    const int64_t x = std::clamp<int64_t>(centre - width / 2, 16, room);
    return int32_t(x);
}

}  // namespace tarnwick::dopus
