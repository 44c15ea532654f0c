// Where a control of the side panel's cards stands, for tests that click it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/panels/ids/timeline_ids.h"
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
// out for the window's client; empty when it is hidden or disabled. An id
// more than one card builds (the cards' Reset) is looked for on the card of
// key `page` when one is given.
inline ::tarnwick::ui::Rect card_control_rect(HWND w, DisplayPanel& p, int32_t id, const char* page = nullptr) {
    RECT client{};
    GetClientRect(w, &client);
    for (const ControlEntry& e : p.card_control_list()) {
        if (e.id != id) continue;
        if (page && (!e.card_key || std::string_view(e.card_key) != page)) continue;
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

// The place of control `id` on the scene dock or the timeline dock (`dock`
// is scene_ids::kCard or timeline_ids::kCard), the dock shown first (as its
// rail entry shows it); empty when it is hidden or disabled, or when it
// lies below the window's bottom (the dock would have to scroll first).
inline ::tarnwick::ui::Rect dock_control_rect(HWND w, DisplayPanel& p, int32_t dock, int32_t id) {
    RECT client{};
    GetClientRect(w, &client);
    (dock == timeline_ids::kCard ? p.timeline_dock_wanted : p.scene_dock_wanted) = true;
    p.layout(client.right, client.bottom);
    const CardSheet* sheet = p.sheet(dock);
    if (!sheet || !sheet->root.root) return {};
    const ::tarnwick::ui::Widget* found = ::tarnwick::ui::find_widget(sheet->root.root.get(), id);
    if (!found || !seen_within(sheet->root.root.get(), found) || !found->enabled || found->rect.y1 > client.bottom)
        return {};
    return found->rect;
}

}  // namespace tarnwick::dopus::testing
