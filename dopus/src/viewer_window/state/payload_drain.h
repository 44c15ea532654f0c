// The window's messages that carry an owned record in lParam, and how a
// record is freed when no window state takes it: a message that arrives
// before creation finished or after destruction, and the messages still
// queued when the window is destroyed (the drain).
//
// The code that defines a record message installs its freer once per id
// (set_payload_freer); the window procedure calls it for a message that finds
// no state.
#pragma once

#include <windows.h>

#include <array>

namespace tarnwick::dopus {

// The record-carrying ids, in the order the drain takes them.
inline constexpr std::array<UINT, 32> kPayloadDrainOrder = {
    0x1477, 0x147B, 0x147A, 0x1472, 0x147F, 0x14F0, 0x14F1, 0x147E, 0x147D, 0x1471, 0x1476,
    0x1475, 0x1474, 0x1461, 0x145F, 0x1460, 0x14F2, 0x14F4, 0x14F5, 0x14F6, 0x14F8, 0x14F7,
    0x14F9, 0x14FA, 0x14FB, 0x1465, 0x14FC, 0x1466, 0x14FE, 0x14FD, 0x14FF, 0x1500,
};

// The window's private message range.
inline constexpr UINT kFirstViewerMessage = 0x1401;
inline constexpr UINT kLastViewerMessage = 0x1501;

// Frees the record a message of one id carries (lParam may be 0).
using PayloadFreer = void (*)(WPARAM wparam, LPARAM lparam);

// Installs (or, with null, removes) the freer of one id of the private range;
// ids outside it are ignored. Safe from any thread.
void set_payload_freer(UINT message, PayloadFreer freer);
// Frees the message's record through its id's freer; false when the id has
// none (the message carries no record).
bool free_message_payload(UINT message, WPARAM wparam, LPARAM lparam);

// Takes every queued message of the record-carrying ids for `window` out of
// the calling thread's queue, in drain order, and hands each to the window's
// procedure (which, finding no state, frees its record). A quit message met
// while draining is posted again with its exit code and ends that id's
// drain. Returns the number of messages taken (quit messages not counted).
int drain_payload_messages(HWND window);

}  // namespace tarnwick::dopus
