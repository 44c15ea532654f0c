// The runner: a hidden serving viewer (tarnwick_view --serve --hidden
// --serve-name NAME --parent PID) that the run queue's worker starts,
// drives with control lines, watches, and closes or ends. Everything here
// runs on the worker thread through the worker's one ControlClient.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::platform {
class ControlClient;
}

namespace tarnwick::dopus {

struct RunJob;

// tarnwick_view.exe beside the module in `module_folder`, else in the folder
// "app" beside that folder; the first that exists as a file. Empty when
// neither does or the folder is empty.
std::wstring viewer_program_in(const std::wstring& module_folder);
// The stand-alone viewer program (started as the runner, handed an open
// file, started as the export agent): viewer_program_in for the folder of
// the module that holds this code; empty when there is none.
std::wstring viewer_program_path();

// The command line the runner gets, every argument quoted the way
// CommandLineToArgvW reads it.
std::wstring runner_command_line(const std::wstring& program, const std::string& runner, uint32_t parent_id);

// "press shots." and the name, the name quoted when it holds a blank.
std::string press_destination_line(const std::wstring& destination);
// The status text reports an idle runner: longer than 6 bytes and holding "busy no".
bool status_is_idle(std::string_view status);
// The "\nbusy " and "\nrun progress " lines of a status text, joined.
std::string status_fingerprint(std::string_view status);
// The first "\nrun " line ends its state with " files complete".
bool status_says_complete(std::string_view status);

// For the tests: the program started as the runner (empty: viewer_program_path)
// and the stall limit (0: 30 minutes).
struct RunnerSettings {
    std::wstring program;
    uint32_t stall_ms = 0;
};
void set_runner_settings(RunnerSettings settings);

bool start_runner(platform::ControlClient& client);
bool run_job(platform::ControlClient& client, const RunJob& job, uint64_t sequence, bool& stop_requested);
bool watch_production(platform::ControlClient& client, uint64_t sequence, bool& stop_requested);
bool production_complete(platform::ControlClient& client);
// Posts WM_CLOSE to the runner's windows and waits up to 30 s for it.
void close_runner(platform::ControlClient& client);
// Terminates the runner's render helpers, then the runner.
void end_runner(platform::ControlClient& client);

}  // namespace tarnwick::dopus
