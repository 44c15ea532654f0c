// The process-wide switch that keeps the viewer from writing user files: no
// autosave, no viewer.ini write, no per-file record, and no viewer.ini read
// at a window's start (its settings are the defaults). Off unless a host
// turns it on; read from any thread.
#pragma once

namespace tarnwick::dopus {

bool user_files_disabled();
void set_user_files_disabled(bool disabled);

}  // namespace tarnwick::dopus
