// The plug-in's file was once called "tarnwick-old.dll"; when both files sit
// in folders Directory Opus scans, it registers two plug-ins for the same
// formats. Retiring removes the older file, or moves it aside when it is
// loaded, in this library's folder and the per-user Viewers folder.
#pragma once

#include <string>

namespace tarnwick::dopus {

// What became of the older file in one folder.
enum class LegacyOutcome : int { none = 0, removed = 1, moved_aside = 2, stuck = 3 };

// Retires "tarnwick-old.dll" in `folder` (empty: nothing). Only a plain file
// of that name is touched: a folder or a reparse point (symbolic link,
// junction) of that name is left alone and counts as nothing found. A file
// that cannot be deleted is moved to the same name with ".disabled"
// appended, replacing an older one. Logs one WARN line by outcome.
LegacyOutcome retire_legacy_plugin_in(const std::wstring& folder);

// The folder of the module holding this code (empty when it cannot be told).
std::wstring own_module_folder();

// Retires the older file in this library's folder, then in
// %APPDATA%\GPSoftware\Directory Opus\Viewers.
void retire_legacy_plugin();

}  // namespace tarnwick::dopus
