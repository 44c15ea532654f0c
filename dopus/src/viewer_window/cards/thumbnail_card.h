// The display panel's thumbnails card ("What a lister thumbnail shows") in
// the viewer window: the host that lists files keeps the stamp settings and
// reaches the export agent, so the card shows the host's state and hands its
// presses to the host. A host without thumbnails (the stand-alone program)
// answers false, and the card is not offered there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tarnwick::dopus {

class DisplayPanel;

// The host's thumbnail settings and the export agent's state into the card
// (a note of the last press, when one was given, in place of the host's
// status); the card is offered exactly when the host answers.
void refresh_thumbnail_card(DisplayPanel& panel, const std::u16string& note = {});

// The card's ids: 80 "Stamp size in mm", 81 "Refresh the folders I am
// looking at", 86..88 the background tiles, and the card's own rail entry
// (445), whose opening first asks the host again. `claimed` tells whether
// the id was the card's; the result whether it was handled (the rail entry
// is left to the card toggle, so it answers false).
bool thumbnail_card_press(DisplayPanel& panel, HWND window, uint32_t id, bool& claimed);

}  // namespace tarnwick::dopus
