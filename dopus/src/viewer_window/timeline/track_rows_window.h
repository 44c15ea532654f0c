// The timeline card's track view kept in step with the window: its rows
// built from the animation document with the names the window knows (the
// composed model's parts, the scene cameras, the rig-light channels and the
// card controls), folded as the pick asks, and a key drag on the rows taken
// into the document (the transport buttons are show_transport,
// anim/clip_time.h).
#pragma once

#include <windows.h>

#include "tarnwick/ui/track_rows.h"
#include "viewer_window/anim/anim_document.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct CurveTarget;
struct TickState;
struct ViewerState;

// The names the rows show: one per node of the composed model (the node's
// name; else the display name of the object drawn at that node; else, with
// a file open, the file's name), the scene cameras' names, and for every
// setting channel of the document a rig light's "Key light Intensity" or
// the card control's label (an id no control has gets no name).
::tarnwick::ui::TrackNames track_names(const ViewerState& state);

// Rebuilds the track view's rows from the document; the selection is
// carried onto the rebuilt rows, and rows that come out the same are left
// untouched. Group rows fold as the view remembers them, else all but the
// picked object's when there is more than one. The view's clock follows the
// window's, and the timeline's range widens to hold every key. Nothing
// without a track view.
// The rebuild writes the window's document and clock (the range widened to
// the keys, saved), the panel's views and the graph's target.
void sync_track_rows(ViewerState& state);

// Takes a key drag the track view ended into the document: the selected
// keys move by the drag's whole frames, the scene is posed again at the
// playhead, a keyed clip is baked again and the document saved; the rows
// are rebuilt with the moved keys still selected. True when keys moved.
bool take_track_view_edits(ViewerState& state, HWND window);

// After a panel input (once the panel's settings are in the window's
// state): the curve view's and the track view's edits; the rows are
// rebuilt when there were edits. Returns whether there were.
bool take_timeline_view_edits(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
