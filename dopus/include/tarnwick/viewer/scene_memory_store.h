// scenes.ini in the user store: the setup the viewer remembers for each
// model file (scene_memory.h is its text). Writes replace the roaming copy,
// or the LocalLow copy when the roaming one refuses; reads take both.
#pragma once

#include <string>

#include "tarnwick/scene_state/scene_lines.h"

namespace tarnwick::dopus {

// The file's record, first, with the current time; an empty list removes
// it. False for an empty path, a failed transform or when neither copy took
// the write. Never throws.
bool write_store(const SceneLines& lines, const std::wstring& path);
bool store_scene_state(const std::wstring& path, const SceneLines& lines);

// The remembered lines of the file; empty when none or on any failure.
SceneLines load_scene_memory(const std::wstring& path);

// Removes the file's record from every copy (the user store's pruning);
// false for an empty path or when the pruning fails.
bool forget_scene_memory(const std::wstring& path);

// Files with a remembered setup in the copy that loads first (roaming,
// else LocalLow); 0 when there is none.
size_t scene_memory_count();

// Hands the store's pruning transform to the user store (once).
void register_scene_memory_remover();

}  // namespace tarnwick::dopus
