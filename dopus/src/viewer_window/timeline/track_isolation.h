// The isolate marks of the timeline's rows: the track view's selected row
// marked or unmarked by "Isolate". A mark names the row by what it shows
// (AnimWindowState::isolated_rows), so rebuilding the rows keeps it; the
// marks of one model go when another is shown.
#pragma once

namespace tarnwick::dopus {

class DisplayPanel;
struct AnimWindowState;

// Flips the mark of the track view's selected row: set when it was not,
// taken off when it was. False, and nothing changed, without a track view
// or without a selected row.
bool flip_isolate_mark(const DisplayPanel& panel, AnimWindowState& anim);

}  // namespace tarnwick::dopus
