// What the pane hands to the shell or to another program: the export folder
// (a press of the panel), and the open file handed to the stand-alone
// viewer program on a double-click in a pane hosted elsewhere. Only paths
// the viewer chose itself are opened: the export folder it looked up, and a
// local file it has open, given to the program it found beside its own
// module as one quoted argument of CreateProcessW (no command processor).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tarnwick::dopus {

struct ViewerState;

// Runs `open` on a detached job; when it fails (or throws), or no job can be
// had, the window gets VWM_FOLDER_OPENED with `command` in wParam, which
// words the failure for that command. While the shell stub is on `open`
// runs at once on the calling thread.
void run_folder_job(HWND window, uint32_t command, std::function<bool()> open);

// Opens the export folder: with the shell when the host lets the window
// start programs (an empty folder or a shell refusal fails), else through
// the host's own opening of its export-folder place. Reported through
// run_folder_job; true when the job was handed on.
bool open_export_folder(HWND window, uint32_t command);

// A file the viewer may hand to another program: an absolute local path
// ("X:\..."), neither a device nor a network path, naming an existing
// regular file.
bool is_local_open_file(const std::wstring& path);

// Starts `program` (its full path as the application name) with `file` as
// its one quoted argument; false when it could not be started.
bool start_viewer_program(const std::wstring& program, const std::wstring& file);

// The open file in the stand-alone viewer program, after a double-click on
// the model pane's background: nothing (false) without an open local file,
// when the host may not start programs, when no viewer program is found or
// the program found is this process's own (the stand-alone viewer itself),
// or when it could not be started.
bool open_in_viewer_program(const ViewerState& s);

// For the tests: the program open_in_viewer_program starts (empty: the one
// found beside the module).
void set_viewer_program_for_tests(std::wstring program);

}  // namespace tarnwick::dopus
