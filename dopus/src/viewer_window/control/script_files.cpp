#include "viewer_window/control/script_files.h"

#include <atomic>
#include <filesystem>
#include <memory>

#include "base/detached_work.h"
#include "files/disk_file.h"
#include "tarnwick/base/utf16.h"
#include "viewer_window/control/control_session.h"
#include "viewer_window/control/control_verbs.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/jobs/hand_back.h"
#include "viewer_window/jobs/messages.h"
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
        if (std::optional<std::string> demo = demo_folder_from_environment()) landed.demo_folder = std::move(*demo);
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
    // Opening into the notebook, unless that would lose unsaved text.
    if (notebook_unsaved(s) && !s.scripts.question_showing) {
        if (job && s.control) {
            if (ControlJob* waiting = find_control_job(*s.control, job)) waiting->code = 2;
            update_control_job(s, job, 2, "the notebook holds unsaved changes");
            return;
        }
        auto again = std::make_shared<std::unique_ptr<ScriptFileLanded>>(std::move(landed));
        ask_before_replacing_notebook(s, window, [again](ViewerState& st, HWND w) {
            if (*again) show_opened_script(st, w, (*again)->path, (*again)->text);
        });
        return;
    }
    show_opened_script(s, window, landed->path, landed->text);
    if (job && s.control) update_control_job(s, job, 1, "opened " + file_name_of(landed->path));
}

}  // namespace tarnwick::dopus
