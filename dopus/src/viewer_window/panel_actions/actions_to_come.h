// The panel presses whose actions live in units that are not in the tree
// yet: each is named after the action it stands for and answers false
// (refused, nothing changed) until its unit brings the real one; the
// dispatch calls them and reports their answer.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// --- the rig card, skin binding, motions, weight painting and posing ---
bool start_joint_adjustment(ViewerState& state, HWND window);         // 510 "Adjust joints"
bool end_joint_adjustment(ViewerState& state, HWND window, bool discard);  // 852 "Done", 853 "Discard changes"

// --- clips, drivers and keys of other units ---
bool choose_clip_file(ViewerState& state, HWND window);               // 580 "Add a clip file"
bool key_pressed_control(ViewerState& state, uint32_t id);            // after every press

// --- folders, runs and objects ---
bool open_export_folder(ViewerState& state, HWND window);             // 433
bool put_object_back(ViewerState& state, HWND window);                // 458

// --- records written by other units ---
bool save_places(ViewerState& state);  // the capture places, after 707 and 709

}  // namespace tarnwick::dopus
