// The pane while the shown clip is being put on another character: once the
// choice job runs, its answer replaces the scene, so the motion file's own
// rig is not drawn again meanwhile and a frame of it still being drawn is
// stopped. The render helper is then free when the driven body arrives,
// instead of drawing a picture nobody will see first.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

class PaneRenderer;
struct CharacterState;
struct PaneFrameState;
struct ViewerState;

// True while the newest character choice has not answered: the pane asks
// no frame meanwhile (the answer repaints the window).
bool pane_waits_for_character(const ViewerState& state);

// A choice job numbered `request` has started: the pane's pending request
// is dropped and its render in flight stopped at its next cancel check
// (`renderer` the window's pane renderer, null while it has none).
void hold_pane_for_character(const CharacterState& characters, PaneRenderer* renderer, PaneFrameState& frame,
                             uint64_t request);

// The choice numbered `request` answered (shown or dropped) or could not
// start: the pane asks again when it next paints.
void character_choice_answered(CharacterState& characters, uint64_t request);

// A new file's clip was adopted: an answer still on its way belongs to the
// clip shown before and is dropped when it lands.
void forget_character_choice(CharacterState& characters);

}  // namespace tarnwick::dopus
