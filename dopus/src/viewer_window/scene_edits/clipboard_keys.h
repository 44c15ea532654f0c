// Animation keys on the window's own clipboard: Ctrl+C with keys selected on
// the docked timeline copies them (from the graph when it is shown, else
// from the key rows), and Ctrl+V after such a copy writes them at the
// playhead. Keys that all belong to one object go onto the picked object
// when another one is picked.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/ui/track_rows.h"

namespace tarnwick::ui {
class CurveView;
}

namespace tarnwick::dopus {

struct ViewerState;
struct WindowClipboard;

// The graph's selected keys (handles count as their key), one copy per
// document key, sorted by track, target kind, target, channel and time,
// with times relative to the earliest.
std::vector<::tarnwick::ui::KeyCopy> curve_view_keys(const ::tarnwick::ui::CurveView& view);

// The selected keys of the docked timeline (of the graph when it shows);
// none outside a model pane or without the docked timeline.
std::vector<::tarnwick::ui::KeyCopy> selected_keys(const ViewerState& state);
// `keys` (selected_keys) into `clipboard` (the window's); false (the
// clipboard as it was) when there are none.
bool copy_keys(WindowClipboard& clipboard, std::vector<::tarnwick::ui::KeyCopy> keys);

// The object copied keys are written onto: the picked object when every key
// belongs to one other object and the picked object is below
// `object_count`; -1 (each key into its own target) otherwise.
int32_t key_paste_target(std::span<const ::tarnwick::ui::KeyCopy> keys, int32_t picked, int32_t object_count);

// The copied keys at the playhead; then the scene posed there, the edited
// clip baked, the animation kept and the timeline's rows and transport
// refreshed. False when nothing was written.
bool paste_keys(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
