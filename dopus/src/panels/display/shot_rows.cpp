// The shot rows of the shot templates card: one row per shot of the
// template being edited, at most 32, each with its switch, its line, its
// "Produce this shot only" button and the two buttons that move it.
#include <cstdio>
#include <utility>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/capture_math.h"
#include "tarnwick/panels/display/display_panel.h"

namespace tarnwick::dopus {

namespace {

ui::IconButton* add_row_button(DisplayPanel& panel, ui::Row& row, int32_t id, std::u16string_view tip,
                               std::string_view icon) {
    ui::IconButton* b = row.add(make_icon_button(id, tip));
    b->fixed_width = 32;
    b->icon = panel.icon_mask(icon);
    return b;
}

}  // namespace

std::u16string shot_row_text(size_t number, const ShotRowEntry& shot) {
    char head[16], size[48];
    std::snprintf(head, sizeof head, "%02zu ", number);
    std::snprintf(size, sizeof size, ", %ux%u ", shot.width, shot.height);
    return utf8_to_utf16(head) + shown_model_name(shot.name, 64) + utf8_to_utf16(size) + shot.output;
}

ui::Column* DisplayPanel::add_shot_list(ui::Widget& card) {
    auto list = std::make_unique<ui::Column>();
    list->gap = 0;
    shot_list = card.add(std::move(list));
    rebuild_shot_rows(shot_rows, shot_rows_running);
    return shot_list;
}

void DisplayPanel::rebuild_shot_rows(std::vector<ShotRowEntry> shots, bool running) {
    const bool same = shots == shot_rows && running == shot_rows_running && shot_list &&
                      shot_list->children.size() == std::min(shots.size(), kMaxShotRows);
    shot_rows = std::move(shots);
    shot_rows_running = running;
    if (!shot_list || same) return;
    const ui::Theme& theme = toolbar_root.theme;
    const size_t n = std::min(shot_rows.size(), kMaxShotRows);
    shot_list->visible = n > 0;
    // As many rows as before: each is updated in place, so that a press on
    // a row's button (a move) never destroys the button it landed on.
    if (shot_list->children.size() == n) {
        for (size_t i = 0; i < n; ++i) {
            ui::Widget& row = *shot_list->children[i];
            const ShotRowEntry& shot = shot_rows[i];
            if (row.children.size() < 5) continue;
            if (auto* on = dynamic_cast<ui::Toggle*>(row.children[0].get())) on->on = shot.on;
            if (auto* label = dynamic_cast<ui::Label*>(row.children[1].get())) label->text = shot_row_text(i + 1, shot);
            row.children[2]->enabled = !running && shot.still;
            row.children[3]->enabled = i > 0;
            row.children[4]->enabled = i + 1 < shot_rows.size();
        }
        return;
    }
    shot_list->clear_children();
    for (size_t i = 0; i < n; ++i) {
        const ShotRowEntry& shot = shot_rows[i];
        const int32_t index = int32_t(i);
        auto row = std::make_unique<ui::Row>();
        row->fixed_height = 34;
        row->gap = 12;
        auto on = std::make_unique<ui::Toggle>();
        on->id = kShotIncludeBase + index;
        on->on = shot.on;
        on->fixed_width = theme.switch_width;
        row->add(std::move(on));
        row->add(make_label(shot_row_text(i + 1, shot), 0));
        add_row_button(*this, *row, kShotOnlyBase + index, u"Produce this shot only", "produce_shot")->enabled =
            !running && shot.still;
        // Down stays on for the last row shown while a later shot exists.
        add_row_button(*this, *row, kShotUpBase + index, u"Move this shot up", "shot_up")->enabled = i > 0;
        add_row_button(*this, *row, kShotDownBase + index, u"Move this shot down", "shot_down")->enabled =
            i + 1 < shot_rows.size();
        shot_list->add(std::move(row));
    }
}

}  // namespace tarnwick::dopus
