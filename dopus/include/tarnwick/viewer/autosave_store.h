// The autosave in the user's roaming store: "<roaming store>\autosave"
// (autosave.h does the work).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/scene_state/scene_state.h"

namespace tarnwick::dopus {

// "<APPDATA>\Tarnwick\autosave"; empty when the roaming folder is unknown.
std::wstring autosave_folder();
// write_autosave_in and list_autosaves_in for that folder (empty results
// when it is unknown).
std::wstring write_autosave(const SceneState& state, std::wstring_view scene_path, int64_t unix_seconds);
std::vector<std::wstring> list_autosaves();

}  // namespace tarnwick::dopus
