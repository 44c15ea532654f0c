// The lighting card's shadow and group switches (497..499, 501..503), the
// presses in the scene list whose switches belong to the lights, and
// the scene card's texture override of the picked object
// (`scene_ids::kOverrideTextures`, 0x40000 + i, 0x41000 + i), in a model
// pane.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// `claimed` tells whether the press was taken here; the answer is the
// press's result (true: handled). A press in the scene list that is not a
// light's switch goes on to the scene list's own handling.
bool light_card_press(ViewerState& state, HWND window, uint32_t id, bool& claimed);

}  // namespace tarnwick::dopus
