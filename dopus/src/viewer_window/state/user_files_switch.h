// The process-wide switches that keep the viewer off the user's files. While
// records are off the windows write no viewer.ini, no autosave and no
// per-file record, and read no per-file record; while the settings are not
// read a window starts from the default settings instead of viewer.ini.
// Both are off unless a host turns them on; read from any thread.
#pragma once

namespace tarnwick::dopus {

// Records off: no settings write, no per-file side record read or written.
bool user_files_disabled();
void set_records_off(bool off);

// The viewer settings are not read at a window's start (the defaults hold).
bool settings_not_read();
void set_settings_not_read(bool not_read);

}  // namespace tarnwick::dopus
