#include "viewer_window/paint/character_switch.h"

#include "tarnwick/viewer/pane.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool pane_waits_for_character(const ViewerState& s) {
    return s.characters.own_scene && s.characters.choice_answered != s.characters.choice_request;
}

void hold_pane_for_character(ViewerState& s, uint64_t request) {
    if (request != s.characters.choice_request) return;
    if (s.pane_renderer && s.pane_renderer->busy()) s.pane_renderer->cancel();
    // The dropped request never lands to clear its key.
    s.pane_frame.requested_key = 0;
}

void character_choice_answered(ViewerState& s, uint64_t request) {
    if (request == s.characters.choice_request) s.characters.choice_answered = request;
}

void forget_character_choice(ViewerState& s) {
    s.characters.choice_answered = ++s.characters.choice_request;
}

}  // namespace tarnwick::dopus
