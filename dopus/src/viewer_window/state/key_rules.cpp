/*
 * Sorts virtual keys by pure functions of their arguments, with no state kept between calls. Ctrl
 * letters are looked up before the plain keys, and modifiers and timing are worked out apart from
 * the key's kind.
 */
#include "viewer_window/state/key_rules.h"

namespace tarnwick::dopus {
namespace {

// Virtual-key codes (winuser.h), kept here so the rules need no Windows
// header.
enum : uint32_t {
    vk_back = 0x08, vk_return = 0x0D, vk_pause = 0x13, vk_capital = 0x14, vk_escape = 0x1B, vk_prior = 0x21,
    vk_next = 0x22, vk_end = 0x23, vk_home = 0x24, vk_left = 0x25, vk_up = 0x26, vk_right = 0x27, vk_down = 0x28,
    vk_snapshot = 0x2C, vk_insert = 0x2D, vk_delete = 0x2E, vk_lwin = 0x5B, vk_rwin = 0x5C, vk_apps = 0x5D,
    vk_f1 = 0x70, vk_f24 = 0x87, vk_numlock = 0x90, vk_scroll = 0x91,
};

int32_t plain_kind(uint32_t vk) {
    switch (vk) {
    case vk_back: return 0;
    case vk_delete: return 1;
    case vk_return: return 2;
    case vk_escape: return 3;
    case vk_left: return 4;
    case vk_right: return 5;
    case vk_up: return 6;
    case vk_down: return 7;
    case vk_home: return 8;
    case vk_end: return 9;
    default: return -1;
    }
}

// Letter keys have their uppercase ASCII codes as virtual keys, so character literals serve as
// cases.
int32_t ctrl_letter_kind(uint32_t vk, bool shift) {
    switch (vk) {
    case 'A': return 10;
    case 'X': return 11;
    case 'C': return 12;
    case 'V': return 13;
    case 'Z': return shift ? 15 : 14;
    case 'Y': return 15;
    default: return -1;
    }
}

}  // namespace

// Ctrl+B matches neither table and gives -1; so does A without Ctrl, as letters are looked up only
// with Ctrl.
int32_t panel_key_kind(uint32_t vk, bool ctrl, bool shift) {
    if (ctrl) {
        const int32_t letter = ctrl_letter_kind(vk, shift);
        if (letter >= 0) return letter;
    }
    return plain_kind(vk);
}

bool is_text_key(uint32_t vk, bool ctrl) {
    if (ctrl) return false;
    switch (vk) {
    case vk_pause:
    case vk_capital:
    case vk_prior:
    case vk_next:
    case vk_up:
    case vk_down:
    case vk_snapshot:
    case vk_insert:
    case vk_lwin:
    case vk_rwin:
    case vk_apps:
    case vk_numlock:
    case vk_scroll: return false;
    default: return !(vk >= vk_f1 && vk <= vk_f24);
    }
}

// Ctrl and Shift together give 0x101.
uint16_t key_modifiers(bool ctrl, bool shift) { return uint16_t((shift ? 1u : 0u) | (ctrl ? 0x100u : 0u)); }

// Unsigned subtraction survives the tick count's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms, which is
// inside. Exactly 50 is outside, and a `then` later than `now` wraps to a huge difference and is
// outside too.
bool within_key_window(uint32_t now, uint32_t then) { return uint32_t(now - then) < 50u; }

}  // namespace tarnwick::dopus
