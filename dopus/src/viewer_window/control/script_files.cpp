#include "viewer_window/control/script_files.h"

#include <atomic>
#include <filesystem>
#include <memory>

#include "tarnwick/viewer_base/detached_work.h"
#include "tarnwick/viewer/disk_file.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/base/utf16.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/control_reports.h"
#include "viewer_window/control/script_card.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

std::optional<platform::ControlAnswer> no_runner(ViewerState&, HWND, const ScriptRunStart&) {
    return platform::make_control_answer(platform::ControlStatus::Refused, "scripts are not run by this viewer yet");
}

std::atomic<ScriptRunHook> g_run_hook{&no_runner};

std::string file_name_of(const std::wstring& path) {
    return narrow(std::filesystem::path(path).filename().wstring());
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

void free_landed(WPARAM, LPARAM lparam) { delete reinterpret_cast<ScriptFileLanded*>(lparam); }

// Shows the read script in the notebook and ends its job.
void show_landed(ViewerState& s, HWND window, const ScriptFileLanded& landed) {
    script_file_opened(s, window, landed.path, landed.text);
    if (landed.value && s.control) update_control_job(s, landed.value, 1, "opened " + file_name_of(landed.path));
}

// A read script into the notebook, unless that would lose unsaved text; a
// window that shows no model opens the demo model first (no per-file
// records of it kept) and shows the script once that open ends.
void open_into_notebook(ViewerState& s, HWND window, const std::shared_ptr<ScriptFileLanded>& landed) {
    const uint64_t job = landed->value;
    if (notebook_unsaved(s) && !s.scripts.question_showing) {
        if (job && s.control) {
            if (ControlJob* waiting = find_control_job(*s.control, job)) waiting->code = 2;
            update_control_job(s, job, 2, "the notebook holds unsaved changes");
            return;
        }
        // Discard lands the same record again.
        ask_before_replacing_notebook(s, window,
                                      [landed](ViewerState& st, HWND w) { open_into_notebook(st, w, landed); });
        return;
    }
    if (s.content_kind != ContentKind::model && !s.pending_open && !landed->demo_path.empty()) {
        OpenOptions options;
        options.options[Open_Keep_Mapping] = false;
        options.options[Open_Save_Leaving] = true;
        options.options[Open_Remember_Recent] = false;
        options.options[Open_Report_Zoom] = true;
        options.options[Open_Transient] = true;
        options.options[Open_Bare] = false;
        ViewerState* state = &s;
        options.then = [state, window, landed](bool) { show_landed(*state, window, *landed); };
        const std::wstring demo = widen(landed->demo_path);
        if (open_file(s, window, demo.c_str(), std::move(options))) return;
    }
    show_landed(s, window, *landed);
}

const bool g_script_read_freer_installed = [] {
    set_payload_freer(VWM_SCRIPT_READ, &free_landed);
    return true;
}();

void show_status(ViewerState& s, HWND window, const std::string& text) {
    if (s.display_panel.rec.script_status) s.display_panel.rec.script_status->text = utf8_to_utf16(text);
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

void set_script_run_hook(ScriptRunHook hook) { g_run_hook.store(hook ? hook : &no_runner); }

ScriptFileLanded read_script_on_disk(const std::wstring& path, uint64_t job, bool run, const std::wstring& extra) {
    ScriptFileLanded landed;
    landed.value = job;
    landed.flag = run;
    landed.second_path = extra;
    landed.path = path;
    // The size and the bytes come from one handle: exactly 4 MiB reads, a
    // byte more is refused before anything is read.
    const DiskFileRead read = read_disk_file(path.c_str(), script_file_limit);
    if (read.outcome == DiskFileRead::too_large) {
        landed.error = file_name_of(path) + " is too large to be a script";
    } else if (read.outcome != DiskFileRead::read && !(read.size == 0 && read.reason == "empty")) {
        // An empty file on a disk is an empty script, not an unreadable one.
        landed.error = file_name_of(path) + " could not be read";
    } else {
        landed.text = clean_script_text(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
    }
    if (!run) {
        // A script opened into the notebook of an empty window shows over
        // the demo model, when it is installed.
        const std::string demo = demo_asset_path();
        std::error_code error;
        if (!demo.empty() && std::filesystem::is_regular_file(std::filesystem::path(widen(demo)), error))
            landed.demo_path = demo;
    }
    return landed;
}

bool read_script_file_detached(ViewerState& s, HWND window, const std::wstring& path, bool run, uint64_t job,
                               const std::wstring& extra) {
    const bool started = run_detached([window, path, run, job, extra] {
        post_record(window, VWM_SCRIPT_READ, std::make_unique<ScriptFileLanded>(read_script_on_disk(path, job, run, extra)));
    });
    if (!started) update_control_job(s, job, 2, std::string(script_no_thread_error));
    return started;
}

void script_file_landed(ViewerState& s, HWND window, LPARAM lparam) {
    std::unique_ptr<ScriptFileLanded> landed = take_record<ScriptFileLanded>(VWM_SCRIPT_READ, lparam);
    if (!landed) return;
    const uint64_t job = landed->value;
    if (!landed->error.empty()) {
        if (job && s.control) update_control_job(s, job, 2, landed->error);
        else show_status(s, window, landed->error);
        return;
    }
    if (landed->flag) {
        ScriptRunStart start;
        start.text = std::move(landed->text);
        start.script_folder = std::filesystem::path(landed->path).parent_path().wstring();
        start.job = job;
        start.card_report = job == 0;
        start.card_script = landed->second_path;
        const std::optional<platform::ControlAnswer> answer = g_run_hook.load()(s, window, start);
        if (!answer) return;
        const std::string text(answer->body.begin(), answer->body.end());
        if (job && s.control) update_control_job(s, job, 2, first_line(text));
        else show_status(s, window, first_line(text));
        return;
    }
    open_into_notebook(s, window, std::make_shared<ScriptFileLanded>(std::move(*landed)));
}

}  // namespace tarnwick::dopus
