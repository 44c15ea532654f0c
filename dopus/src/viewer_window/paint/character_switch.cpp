/*
 * Compares the number of the newest choice with the last one answered; while they differ and
 * own_scene is set, the pane waits.
 */
#include "viewer_window/paint/character_switch.h"

#include "tarnwick/viewer/pane.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool pane_waits_for_character(const ViewerState& s) {
    return s.characters.own_scene && s.characters.choice_answered != s.characters.choice_request;
}

void hold_pane_for_character(const CharacterState& characters, PaneRenderer* renderer, PaneFrameState& frame,
                             uint64_t request) {
    if (request != characters.choice_request) return;
    if (renderer && renderer->busy()) renderer->cancel();
    // The dropped request never lands to clear its key.
    frame.requested_key = 0;
}

void character_choice_answered(CharacterState& characters, uint64_t request) {
    // A late answer to an older choice changes nothing, so the wait for the newest goes on.
    if (request == characters.choice_request) characters.choice_answered = request;
}

void forget_character_choice(CharacterState& characters) {
    // With request 5 and answered 4, both become 6: the wait ends, and a late answer 5 no longer
    // matches.
    characters.choice_answered = ++characters.choice_request;
}

}  // namespace tarnwick::dopus
