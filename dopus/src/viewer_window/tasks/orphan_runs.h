// Taking up orphaned runs: runs queued by a process that has ended are taken
// up again once per process, when a file-manager or stand-alone viewer (not a
// serving one) starts. A run's files tell another process what to load and
// where to write, so only runs that this user queued are taken up: only from
// the runs folder (runs_folder), never from a network path, only files owned
// by the current user; the queue logs every run it takes up.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tarnwick/viewer/runs/run_files.h"

namespace tarnwick::dopus {

// A UNC path (\\server\share, \\?\UNC\...) or a path on a drive the system
// reports as remote.
bool is_network_path(std::wstring_view path);

// True when the file's owner is the user this process runs as.
bool owned_by_current_user(const std::wstring& path);

// The check a run file passes before it is taken up: inside `folder` (no
// ".." or other escape), not on a network path, owned by the current user.
// Logs the refusal at warn ("runs: ...").
bool may_take_up_run(const std::wstring& folder, const std::wstring& file);

// Whether this process resumes orphaned runs at all: not with "--serve" on
// the command line, and only when the host program's file name is
// "dopus.exe" or "tarnwick_view.exe" (any case).
bool wants_orphan_resume(std::wstring_view command_line, std::wstring_view host_program);

// The take-up itself (the run queue's): walks `folder`, asks `may_take` of
// each run before it moves it, and returns the number taken up.
using TakeUpRuns = std::function<size_t(const std::wstring& folder,
                                        const std::function<bool(const std::wstring& file)>& may_take)>;

// The job body: refuses a folder that is not the runs folder or lies on a
// network path (warn), else runs `take_up` with may_take_up_run. Returns
// the count taken up.
size_t take_up_orphan_runs_checked(const std::wstring& folder, const TakeUpRuns& take_up);

// Once per process (atomic flag), when wants_orphan_resume: starts a detached
// job with take_up_orphan_runs_checked on the per-user runs folder. Returns
// whether a job was started.
bool resume_orphan_runs_once(std::wstring_view command_line, std::wstring_view host_program, TakeUpRuns take_up);
// The window's call: this process's command line and program, and the run
// queue's take_up_orphan_runs.
bool resume_orphan_runs_once();
// The same job at any time, whatever the process (the window's
// VWM_TAKE_UP_RUNS): false when no thread took it.
bool take_up_orphan_runs_now();

}  // namespace tarnwick::dopus
