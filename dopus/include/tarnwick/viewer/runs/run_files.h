// The runs folder and the files of one queued run: the script (whose full
// path is the run's key and whose name begins with the queuing process's
// id), the job file (key + ".job"), the claim file (key + ".claim") and the
// edited destination (the key with ".destination.ini" for its extension).
// Also the sweep of stale run files, which touches nothing but names of
// those forms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::dopus {

// TARNWICK_RUNS_DIR when set and shorter than 260 characters, else
// "<temp>\Tarnwick\runs". Not created here.
std::wstring runs_folder();
// "<the user's temporary folder>Tarnwick\runs"; empty when that folder
// cannot be read.
std::wstring per_user_runs_folder();
// TARNWICK_RUNNER_NAME when it holds 1 to 63 characters and passes the
// endpoint-name rule, else "runner".
std::string runner_name();
// The control pipe of the runner's endpoint.
std::string runner_pipe_name();

// The claim of a run: its ".claim" file opened with no sharing and deleted
// on close. Empty when another process holds it or it cannot be opened.
using RunClaim = std::shared_ptr<void>;
RunClaim claim(const std::wstring& key);

// The line that opens a file in a run's script: open "PATH" with quotes and
// backslashes escaped, ended by a line feed.
std::string open_line(const std::wstring& path);

// The three lines of a job file: destination name, edited destination path
// (or nothing), runner name, each ended by a line feed.
std::string job_file_text(const std::wstring& destination, const std::wstring& edited_destination,
                          const std::string& runner);
struct JobLines {
    std::string destination, edited_destination, runner;  // as stored (UTF-8)
};
// The first three lines of a job file's text, split at line feeds.
JobLines parse_job_lines(std::string_view text);

// The decimal digits at the start of a file name; 0 without any.
uint32_t queuing_process_id(std::wstring_view file_name);
// A process of that id runs now (id 0, or one that cannot be opened, does not).
bool process_is_running(uint32_t process_id);

// A name of a run file, as the viewer names them: the queuing process's id,
// "_" or "_folder_", the run's number, then ".twds" (the script),
// ".twds.job", ".twds.claim" or ".destination.ini", letter case as written.
bool is_run_file_name(std::wstring_view file_name);
// The key a run file belongs to (".job"/".claim" cut; ".destination.ini"
// replaced by ".twds"; a script is its own key).
std::wstring run_file_key(const std::wstring& path);

// Deletes run files at least a day old whose queuing process is gone and
// whose key no process claims; any other file, and names of other forms,
// stay. Returns the number deleted.
size_t sweep_runs_folder(const std::wstring& folder);

}  // namespace tarnwick::dopus
