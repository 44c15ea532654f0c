// The start-up read of the viewer settings that makes a window ready. A
// window created while the settings are published gets them at once; the
// first one otherwise starts one read of "viewer.ini" on a job, and every
// window created while it runs (and the choice of the active viewer) waits
// for the same read. The read is joined
// when the process's statics go (before the settings store they read is
// destroyed), so a process that ends right after making a window never
// leaves the read running into a destroyed store.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::dopus {

struct ViewerSettings;

// What waits for the read: called on the reading thread with what was read
// (the defaults when the store could not be read).
using SettingsReadThen = std::function<void(const ViewerSettings&)>;

// Joins the read in flight, or starts one, and runs `then` with its outcome;
// on the calling thread when no job can be started.
void after_settings_read(SettingsReadThen then);

// Posts VWM_SETTINGS_SEED to the window with the viewer settings: the
// published copy at once, else when the read the window joins has ended.
// When no job can be started the store is read here.
void start_settings_seed(HWND window);

// The 1-based position of the environment called `name` among the library's
// names (exact match), 0 when the name is empty or not there.
int32_t environment_position_of(const std::string& name, const std::vector<std::string>& names);

// Waits for a settings read in flight to end (also when its thread was ended
// by the process's exit). Tests call it before they read what it seeds.
void join_settings_seed();

}  // namespace tarnwick::dopus
