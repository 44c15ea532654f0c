// A display panel whose toolbar holds an entry for every card of the card
// table and every plain entry the card units add, as the finished
// constructor will have them: each card is an empty card frame. For the
// toolbar, mode and control-walk tests and the benchmark.
#pragma once

#include <memory>

#include "tarnwick/panels/cards/card_table.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/panels/ids/weight_paint_ids.h"

namespace tarnwick::dopus::test_cards {

// The plain entries the shading, floor, thumbnail and reset cards add.
inline constexpr int32_t kPlainEntries[] = {28, 381, 18, 704, 711, 699, 700, 701, 33, 34, 11, 718};
// The weight-paint entries the rig docks add.
inline constexpr int32_t kPaintEntries[] = {weight_paint_ids::kBonesCard, weight_paint_ids::kUndoStroke,
                                            weight_paint_ids::kRedoStroke};

inline void add_every_card(DisplayPanel& panel) {
    for (const CardInfo& c : card_table()) {
        if (!c.tooltip || c.id == toolbar_ids::kDocumentation || c.id == toolbar_ids::kModeChip) continue;
        if (panel.sheet(c.id)) continue;
        panel.add_card(c.id, c.tooltip, c.width, make_card_frame(false));
    }
    // The constructor's own cards already made some of these entries.
    auto add_entry = [&panel](int32_t id, std::u16string_view tip) {
        for (const auto& w : panel.toolbar->children)
            if (w->id == id) return;
        panel.add_rail_entry(id, tip);
    };
    for (int32_t id : kPlainEntries) add_entry(id, u"entry");
    for (int32_t id : kPaintEntries) add_entry(id, u"paint");
    panel.arrange_toolbar();
    if (CardSheet* more = panel.sheet(toolbar_ids::kMore)) panel.toolbar->overflow = more->entry;
    panel.refresh_rail();
}

// Takes a built card and its toolbar entry out of the panel, so that a
// test can put a card of its own under the same id.
inline void remove_card(DisplayPanel& panel, int32_t id) {
    std::erase_if(panel.card_sheets, [id](const auto& s) { return s->id == id; });
    std::erase_if(panel.rail_entries, [id](const ui::Widget* w) { return w->id == id; });
    std::erase_if(panel.toolbar->children, [id](const auto& w) { return w->id == id; });
}

}  // namespace tarnwick::dopus::test_cards
