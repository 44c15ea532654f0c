#include "viewer_window/control/script_files.h"

#include <atomic>
#include <filesystem>
#include <memory>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/disk_file.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/state/control_reports.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

std::optional<platform::ControlAnswer> no_runner(ViewerState&, HWND, const ScriptRunStart&) {
    return platform::make_control_answer(platform::ControlStatus::Refused, "no script runner is installed in this viewer");
}

std::atomic<ScriptRunHook> g_run_hook{&no_runner};

void free_landed(WPARAM, LPARAM lparam) { delete reinterpret_cast<ScriptFileLanded*>(lparam); }

// Set while the program's statics are initialized, so the freer is in place before a read can be
// started from the running window.
const bool g_script_read_freer_installed = [] {
    set_payload_freer(VWM_SCRIPT_READ, &free_landed);
    return true;
}();

}  // namespace

std::string script_file_name(const std::wstring& path) {
    // Only the last part of the path is kept: "scripts\walk.twds" gives "walk.twds".
    return narrow(std::filesystem::path(path).filename().wstring());
}

void set_script_run_hook(ScriptRunHook hook) { g_run_hook.store(hook ? hook : &no_runner); }

std::optional<platform::ControlAnswer> run_script_through_hook(ViewerState& s, HWND window,
                                                               const ScriptRunStart& start) {
    return g_run_hook.load()(s, window, start);
}

ScriptFileLanded read_script_on_disk(const std::wstring& path, uint64_t job, bool run, const std::wstring& extra) {
    ScriptFileLanded landed;
    // Filled before the file is touched, so the record of a failed read still names its job, its
    // path and whether it was to run.
    landed.value = job;
    landed.flag = run;
    landed.second_path = extra;
    landed.path = path;
    // The size and the bytes come from one handle: exactly 4 MiB reads, a
    // byte more is refused before anything is read.
    const DiskFileRead read = read_disk_file(path.c_str(), script_file_limit);
    if (read.outcome == DiskFileRead::too_large) {
        landed.error = script_file_name(path) + " is too large to be a script";
    } else if (read.outcome != DiskFileRead::read && !(read.size == 0 && read.reason == "empty")) {
        // An empty file on a disk is an empty script, not an unreadable one.
        landed.error = script_file_name(path) + " could not be read";
    } else {
        landed.text = clean_script_text(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
    }
    if (!run) {
        // A script opened into the notebook of an empty window shows over
        // the demo model, when it is installed.
        const std::string demo = demo_asset_path();
        // The error_code form keeps a failed query from throwing on the job; demo_path then stays
        // empty, as it does when the demo is not there.
        std::error_code error;
        if (!demo.empty() && std::filesystem::is_regular_file(std::filesystem::path(widen(demo)), error))
            landed.demo_path = demo;
    }
    return landed;
}

bool read_script_file_detached(ViewerState& s, HWND window, const std::wstring& path, bool run, uint64_t job,
                               const std::wstring& extra) {
    // Everything is captured by value because the job can outlive this call; the viewer state is
    // left out, as it is used only on the calling thread.
    const bool started = run_detached([window, path, run, job, extra] {
        post_record(window, VWM_SCRIPT_READ, std::make_unique<ScriptFileLanded>(read_script_on_disk(path, job, run, extra)));
    });
    // Nothing will be posted in this case, so the waiting job is told here.
    if (!started) update_control_job(s, job, 2, std::string(script_no_thread_error));
    return started;
}

}  // namespace tarnwick::dopus
