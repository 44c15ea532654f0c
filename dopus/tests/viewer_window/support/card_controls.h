// Where a control of the side panel's cards stands, for tests that click it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/widget.h"

namespace tarnwick::dopus::testing {

// Whether `target` lies in `w`'s tree with every widget on the way down,
// itself included, visible: a button in a hidden row is not seen.
inline bool seen_within(const ::tarnwick::ui::Widget* w, const ::tarnwick::ui::Widget* target) {
    if (!w || !w->visible) return false;
    if (w == target) return true;
    for (const auto& c : w->children)
        if (seen_within(c.get(), target)) return true;
    return false;
}

// The place of control `id` on the card that holds it (opened first), laid
// out for the window's client; empty when it is hidden or disabled.
inline ::tarnwick::ui::Rect card_control_rect(HWND w, DisplayPanel& p, int32_t id) {
    RECT client{};
    GetClientRect(w, &client);
    for (const ControlEntry& e : p.card_control_list()) {
        if (e.id != id) continue;
        if (p.open_card != e.card_id) p.toggle_popup(e.card_id);
        p.layout(client.right, client.bottom);
        const CardSheet* sheet = p.sheet(e.card_id);
        if (!sheet || !sheet->shown) return {};
        const ::tarnwick::ui::Widget* found = ::tarnwick::ui::find_widget(sheet->root.root.get(), id);
        return found && seen_within(sheet->root.root.get(), found) && found->enabled ? found->rect
                                                                                      : ::tarnwick::ui::Rect{};
    }
    return {};
}

}  // namespace tarnwick::dopus::testing
