// A card's "Back to this card's defaults", clicked on the card or pressed by
// a control line. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// Puts card `card` back to its defaults (the panel's reset of that card);
// a choice or a switch the reset moved is then pressed at its marked state
// as a click on it is, since what it stands for (the tone operator, the
// environment shown, the floor) is kept apart from its widget, and the
// window takes the panel's settings. True when anything changed.
bool reset_panel_card(ViewerState& state, HWND window, int32_t card);

}  // namespace tarnwick::dopus
