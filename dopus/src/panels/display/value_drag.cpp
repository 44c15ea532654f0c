// A control's value dragged on its own, outside the pointer routing: a
// control line or script that moves a slider to a place goes through here,
// so the appliers see the same change a pointer drag makes; and the middle
// button's scrub of a numeric control, one step a pixel.
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "tarnwick/ui/text_field.h"

namespace tarnwick::dopus {

namespace {

bool holds(const ui::WidgetRoot& r, int32_t x, int32_t y) { return r.root && r.root->rect.contains(x, y); }

}  // namespace

ui::WidgetRoot* DisplayPanel::value_root_at(int32_t x, int32_t y, int32_t& card) {
    card = 0;
    if (prompt_shown) return nullptr;
    struct Candidate {
        ui::WidgetRoot* root;
        int32_t card;
    };
    std::vector<Candidate> roots;
    CardSheet* open = sheet(open_card);
    if (open && open->shown && open_card != scene_ids::kCard && open_card != timeline_ids::kCard)
        roots.push_back({&open->root, open_card});
    if (CardSheet* t = timeline_docked ? sheet(timeline_ids::kCard) : nullptr)
        roots.push_back({&t->root, timeline_ids::kCard});
    if (CardSheet* s = scene_docked ? sheet(scene_ids::kCard) : nullptr) roots.push_back({&s->root, scene_ids::kCard});
    if (strip_shown) roots.push_back({&toolbar_root, 0});
    // The first root under the point answers, whether or not its control
    // takes the drag.
    for (const Candidate& c : roots) {
        if (!holds(*c.root, x, y)) continue;
        card = c.card;
        return c.root;
    }
    return nullptr;
}

bool DisplayPanel::value_root_current() const {
    if (!value_drag_root || value_drag_id == 0) return false;
    // Cards can be rebuilt in between.
    const CardSheet* card = value_drag_card ? sheet(value_drag_card) : nullptr;
    return value_drag_card ? card && &card->root == value_drag_root : value_drag_root == &toolbar_root;
}

bool DisplayPanel::begin_value_drag(int32_t x, int32_t y) {
    value_drag_root = nullptr;
    value_drag_card = 0;
    value_drag_id = 0;
    int32_t card = 0;
    ui::WidgetRoot* root = value_root_at(x, y, card);
    if (!root) return false;
    ui::Widget* w = ui::widget_at(root->root.get(), x, y);
    if (!w || w->id == 0 || !w->enabled || !w->captures_drag()) return false;
    value_drag_root = root;
    value_drag_card = card;
    value_drag_id = w->id;
    return true;
}

bool DisplayPanel::begin_scrub(int32_t x, int32_t y) {
    value_drag_root = nullptr;
    value_drag_card = 0;
    value_drag_id = 0;
    int32_t card = 0;
    ui::WidgetRoot* root = value_root_at(x, y, card);
    const int32_t id = root ? ui::steppable_at(root->root.get(), x, y) : 0;
    if (id == 0) return false;
    value_drag_root = root;
    value_drag_card = card;
    value_drag_id = id;
    return true;
}

bool DisplayPanel::scrub_by(float delta) {
    if (!value_root_current()) {
        end_scrub();
        return false;
    }
    ui::Widget* w = ui::find_widget(value_drag_root->root.get(), value_drag_id);
    if (!w || !ui::step_widget(value_drag_root->root.get(), value_drag_id, delta)) return false;
    mark_dirty(w->rect);
    apply_edits();
    refresh_look_cards();
    return true;
}

void DisplayPanel::end_scrub() {
    value_drag_root = nullptr;
    value_drag_card = 0;
    value_drag_id = 0;
}

bool DisplayPanel::drag_value_to(int32_t x) {
    if (!value_drag_root || value_drag_id == 0) return false;
    // The root must still be the one the drag began on.
    if (!value_root_current()) {
        value_drag_root = nullptr;
        value_drag_id = 0;
        return false;
    }
    ui::Widget* w = ui::find_widget(value_drag_root->root.get(), value_drag_id);
    if (!w || !w->enabled) return false;
    const uint64_t before = value_drag_root->state_hash(0, 0);
    w->on_drag(x, (w->rect.y0 + w->rect.y1) / 2);
    if (value_drag_root->state_hash(0, 0) == before) return false;
    mark_dirty(w->rect);
    apply_edits();
    refresh_look_cards();
    return true;
}

void DisplayPanel::clear_focus() {
    for (const int32_t id : {int32_t(scene_ids::kCard), int32_t(timeline_ids::kCard), open_card})
        if (CardSheet* s = id ? sheet(id) : nullptr) s->root.set_focus(0);
}

}  // namespace tarnwick::dopus
