// Reading twd script files for the window: only a regular file on a disk,
// through one handle whose size is checked before anything is read (at
// most 4 MiB), so a pipe, a device or a file that grows after its size was
// asked is never read. The read runs on a detached job and lands as
// VWM_SCRIPT_READ (verbs/script_file_landing.h): the script is checked and
// run, or its text goes to the notebook. Errors: "<name> could not be read", "<name> is too large to be a
// script".
//
// Checking and running a script belong to the script runner; the window
// reaches it through one hook (set_script_run_hook), which the control
// verbs install as the program starts; without it, a script that would run
// is refused with "no script runner is installed in this viewer".
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tarnwick/platform/control_channel.h"
#include "tarnwick/viewer_records/templates/script_records.h"

namespace tarnwick::dopus {

struct ViewerState;

// What a script run is started with: the text, the folder its relative
// names are taken in, the control job that waits for it (0 none), whether
// its outcome goes to the scripts card and under which tile key.
struct ScriptRunStart {
    std::string text;
    std::wstring script_folder;
    uint64_t job = 0;
    bool card_report = false;
    std::wstring card_script;
};

// Checks and runs a script; an answer when it ends at once (refused, or the
// check could not start), none when the run answers later.
using ScriptRunHook = std::optional<platform::ControlAnswer> (*)(ViewerState& state, HWND window,
                                                                 const ScriptRunStart& start);
// Installs the runner (null puts the stand-in back).
void set_script_run_hook(ScriptRunHook hook);
// Checks and runs a script through the installed runner (the stand-in
// without one).
std::optional<platform::ControlAnswer> run_script_through_hook(ViewerState& state, HWND window,
                                                               const ScriptRunStart& start);

// The file name of a script's path (UTF-8), as the read's texts name it.
std::string script_file_name(const std::wstring& path);

// The read job's body.
ScriptFileLanded read_script_on_disk(const std::wstring& path, uint64_t job, bool run, const std::wstring& extra);
// Starts the read; false when no thread could be had (a waiting job then
// fails with "no thread could be had to read the script").
bool read_script_file_detached(ViewerState& state, HWND window, const std::wstring& path, bool run, uint64_t job,
                               const std::wstring& extra);

}  // namespace tarnwick::dopus
