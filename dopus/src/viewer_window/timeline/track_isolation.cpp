/*
 * Toggles an isolate mark for the selected row in the window's list of marks, leaving the rows
 * themselves untouched.
 */
#include "viewer_window/timeline/track_isolation.h"

#include <algorithm>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/track_view.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool flip_isolate_mark(const DisplayPanel& panel, AnimWindowState& anim) {
    const ::tarnwick::ui::TrackView* view = panel.tc.tracks;
    if (!view || view->selected_row < 0 || size_t(view->selected_row) >= view->rows.size()) return false;
    const ::tarnwick::ui::TrackRow& row = view->rows[size_t(view->selected_row)];
    const IsolatedRow mark{row.target_kind, row.target, row.channel};
    std::vector<IsolatedRow>& marks = anim.isolated_rows;
    // std::erase returns how many marks it removed, so 0 means the row was unmarked and the mark
    // is added; this also keeps duplicates out.
    if (std::erase(marks, mark) == 0) marks.push_back(mark);
    return true;
}

}  // namespace tarnwick::dopus
