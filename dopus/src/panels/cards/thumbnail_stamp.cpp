/*
 * Builds the thumbnail stamp settings as a column of controls and later writes the viewer's state
 * into them. build hands the column to its caller and keeps plain pointers to the controls inside,
 * so set must not be called after that column is destroyed. Tile ids are the strip's base plus the
 * option's position, which stamp_background_of_id undoes.
 */
#include "tarnwick/panels/cards/thumbnail_stamp.h"

#include <algorithm>
#include "tarnwick/panels/cards/control_makers.h"

#include "tarnwick/ui/tiles.h"

namespace tarnwick::dopus {

// The captions array needs at least count entries. Tile n gets the id base + n, so the caller must
// leave count ids free after base. The column owns the returned grid.
ui::Grid* add_choice_strip(ui::Widget& column, std::u16string_view title, int32_t base, const char16_t* const* captions,
                           int32_t count) {
    auto* row = column.add(std::make_unique<ui::Row>());
    row->fixed_height = 40;
    ui::Label* label = row->add(make_label(title, 0, 0, 96));
    label->fixed_height = 24;
    auto* grid = row->add(std::make_unique<ui::Grid>());
    grid->min_cell_width = 44;
    grid->fixed_cell_height = 32;
    // As many columns as options, so the strip is not broken into rows by the column limit.
    grid->max_columns = count;
    grid->gap = 8;
    for (int32_t n = 0; n < count; ++n) grid->add(make_tile(base + n, captions[n]));
    return grid;
}

std::unique_ptr<ui::Column> ThumbnailStampSettings::build() {
    auto column = std::make_unique<ui::Column>();
    auto toggle = std::make_unique<ui::Toggle>();
    toggle->id = kStampToggleId;
    toggle->label = u"Stamp size in mm";
    toggle->fixed_height = 40;
    stamp_toggle = column->add(std::move(toggle));
    column->add(std::make_unique<ui::Separator>());
    static const char16_t* const kBackgrounds[3] = {u"Clear", u"Env", u"Flat"};
    background_choice = add_choice_strip(*column, u"Background", kStampBackgroundBase, kBackgrounds, 3);
    column->add(std::make_unique<ui::Separator>());
    auto* row = column->add(std::make_unique<ui::Row>());
    row->fixed_height = 40;
    refresh_button = row->add(make_button(kStampRefreshId, u"Refresh the folders I am looking at"));
    refresh_button->fixed_width = 232;
    stamp_note = column->add(make_label(u"", 0));
    stamp_note->fixed_height = 22;
    return column;
}

// Each control is checked for null, so calling this before build does nothing.
void ThumbnailStampSettings::set(const StampSettingsState& state) {
    if (stamp_toggle) {
        stamp_toggle->on = state.size_in_mm;
        // The marks are fixed at off and the first background, whatever the state holds.
        stamp_toggle->mark = false;
        stamp_toggle->marked = true;
    }
    if (background_choice) {
        // A background past the table selects no tile.
        background_choice->select(kStampBackgroundBase + int32_t(std::min<uint32_t>(state.background, 3)));
        background_choice->mark_id = kStampBackgroundBase;
        background_choice->marked = true;
    }
    if (refresh_button) refresh_button->enabled = state.agent_available;
    if (stamp_note) stamp_note->text = state.agent_available ? state.note : u"Refresh needs the export agent";
}

// Gives 0 to 2 for the three tiles and -1 for other ids.
int32_t stamp_background_of_id(int32_t id) {
    return id >= kStampBackgroundBase && id < kStampBackgroundBase + 3 ? id - kStampBackgroundBase : -1;
}

}  // namespace tarnwick::dopus
