// The keyboard's small rules: which panel key a virtual key is, which keys
// become characters, and the 50 ms window in which a key or character the
// host's accelerator hook already delivered is not handled again.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

// The panel's key kinds (ui::Key's numbering); -1 for a key with none.
// With Ctrl held the letter rows are tried first (A 10, X 11, C 12, V 13,
// Z 14, Y and Ctrl+Shift+Z 15); any other key with Ctrl takes its plain row
// (Ctrl+Left is kind 4, the modifiers travel beside the kind).
int32_t panel_key_kind(uint32_t virtual_key, bool ctrl, bool shift);

// True when the key, typed without Ctrl, gives a character: every key but
// Pause, Caps Lock, Page Up and Down, Up, Down, Print Screen, Insert, the
// Windows and Applications keys, F1 to F24, Num Lock and Scroll Lock.
bool is_text_key(uint32_t virtual_key, bool ctrl);

// The toolkit's modifier word: 1 in the low byte with Shift, in the high
// byte with Ctrl.
uint16_t key_modifiers(bool ctrl, bool shift);

// True while fewer than 50 ms have passed from `then` to `now` (GetTickCount
// values, compared across their wrap-around).
bool within_key_window(uint32_t now, uint32_t then);

}  // namespace tarnwick::dopus
