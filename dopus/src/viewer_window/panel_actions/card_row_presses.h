// Presses of the cards' own rows in a model pane:
// - the add buttons of the user's own pictures: "Add your own HDRIs" (61),
//   "Add your own backdrop images" (159), "Add your own gobo images" (335)
//   and "Add a floor of your own" (375) open that folder on a detached job
//   (a folder that does not open is worded by VWM_FOLDER_OPENED for the
//   press's id) and leave a note on the card that says what to put there;
//   the backdrops, the gobos or the floors are read again;
// - the floor card's Scale, Pan X, Pan Y and Rotation sliders (377..380):
//   the view takes the floor's values;
// - the scene card's "Group" (`scene_ids::kGroup`);
// - the capture card (29) asks whether the sibling app runs as it opens;
//   its send rows' "Send" and "Leave" (840..845) and "Send to Quillmor"
//   (846);
// - "Stop taking commands" (850): the viewer settings' take_commands
//   becomes 0 and the process gives up the control pipe.
// UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// The notes the add buttons leave on their cards.
inline constexpr char16_t kEnvironmentAddNote[] =
    u"Put .hdr or .exr files in the folder that opened, then reopen this card.";
inline constexpr char16_t kBackdropAddNote[] = u"Put .jpg or .png files in the folder that opened, then reopen this card.";
inline constexpr char16_t kGoboAddNote[] =
    u"Put a black and white picture in the folder that opened, then reopen this card.";
inline constexpr char16_t kFloorAddNote[] =
    u"Put a picture or a floor zip in the folder that opened, then reopen this card. A picture alone bakes flat "
    u"and matte: name a <picture>_normal and <picture>_rough beside it, or drop the zip a pack came in.";

// `claimed` tells whether `id` is one of these presses; the answer is the
// press's result (true: handled).
bool card_row_press(ViewerState& state, HWND window, uint32_t id, bool& claimed);

}  // namespace tarnwick::dopus
