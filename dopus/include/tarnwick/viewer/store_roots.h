// The two roots of the per-user files: the roaming application data folder
// and the LocalLow fallback. The stores keep their files there, and the
// online library its kept pieces.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::dopus {

// "<APPDATA>\Tarnwick"; empty when APPDATA is unset or empty. Worked out
// afresh on every call.
std::wstring roaming_store_root();
// The override when one is set; else "<LOCALAPPDATA cut before its last
// '\'>\LocalLow\Tarnwick"; empty when LOCALAPPDATA is unset, empty or holds
// no '\'.
std::wstring fallback_store_root();
// Sets the override to "<folder>\Tarnwick"; an empty folder clears it. Called
// once at start-up by the host that runs at low integrity.
void set_fallback_store_root(std::wstring_view folder);

// The variable's value; a value that is unset, empty, or changed length
// between asking its length and reading it counts as unset.
std::wstring read_env_wide(const wchar_t* name);

}  // namespace tarnwick::dopus
