/*
 * Takes over the record that the window message carries and sends it one of three ways: a read
 * error is reported, a flagged record goes to the script run hook, and the rest go to the
 * notebook. A job number of 0 means no control job waits, so messages then go to the status text
 * instead. The notebook path shares ownership of the record, because the unsaved-text question and
 * the demo open both finish it later through callbacks.
 */
#include "viewer_window/verbs/script_file_landing.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/capture/host_status.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/control/script_files.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/control_reports.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Shows the read script in the notebook and ends its job.
void show_landed(ViewerState& s, HWND window, const ScriptFileLanded& landed) {
    script_file_opened(s.display_panel, s.scripts, s.send.script_status, s.opened_script_path, window, landed);
    report_zoom_to_host(window, s);
    // A script opened without a control job has no job to end, so nothing is reported for it.
    if (landed.value && s.control) update_control_job(s, landed.value, 1, "opened " + script_file_name(landed.path));
}

// A read script into the notebook, unless that would lose unsaved text; a
// window that shows no model opens the demo model first (no per-file
// records of it kept) and shows the script once that open ends.
void open_into_notebook(ViewerState& s, HWND window, const std::shared_ptr<ScriptFileLanded>& landed) {
    const uint64_t job = landed->value;
    // Unsaved text holds the landing back only while no question is showing.
    if (notebook_unsaved(s) && !s.scripts.question_showing) {
        if (job && s.control) {
            // The code is set before the update that ends the job, so it is already in place when
            // the end is reported.
            if (ControlJob* waiting = find_control_job(*s.control, job)) waiting->code = 2;
            update_control_job(s, job, 2, "the notebook holds unsaved changes");
            return;
        }
        // Discard lands the same record again.
        ask_before_replacing_notebook(s.display_panel, s.scripts, window,
                                      [landed](ViewerState& st, HWND w) { open_into_notebook(st, w, landed); });
        return;
    }
    // With an open already pending, or no demo path in the record, the script is shown without a
    // model.
    if (s.content_kind != ContentKind::model && !s.pending_open && !landed->demo_path.empty()) {
        OpenOptions options;
        options.options[Open_Keep_Mapping] = false;
        options.options[Open_Save_Leaving] = true;
        options.options[Open_Remember_Recent] = false;
        options.options[Open_Report_Zoom] = true;
        options.options[Open_Transient] = true;
        options.options[Open_Bare] = false;
        ViewerState* state = &s;
        // The open's result is ignored: the script is shown whether the demo opened or not. The
        // captured pointer keeps the record alive until then.
        options.then = [state, window, landed](bool) { show_landed(*state, window, *landed); };
        const std::wstring demo = widen(landed->demo_path);
        // When open_file returns false, control falls through and the script is shown at once.
        if (open_file(s, window, demo.c_str(), std::move(options))) return;
    }
    show_landed(s, window, *landed);
}

void show_status(DisplayPanel& panel, HWND window, const std::string& text) {
    if (panel.rec.script_status) panel.rec.script_status->text = utf8_to_utf16(text);
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

void script_file_landed(ViewerState& s, HWND window, LPARAM lparam) {
    std::unique_ptr<ScriptFileLanded> landed = take_record<ScriptFileLanded>(VWM_SCRIPT_READ, lparam);
    if (!landed) return;
    const uint64_t job = landed->value;
    if (!landed->error.empty()) {
        // State 2 marks the job as failed.
        if (job && s.control) update_control_job(s, job, 2, landed->error);
        else show_status(s.display_panel, window, landed->error);
        return;
    }
    if (landed->flag) {
        ScriptRunStart start;
        start.text = std::move(landed->text);
        start.script_folder = std::filesystem::path(landed->path).parent_path().wstring();
        start.job = job;
        // Only a run that no control job waits for reports its outcome on the card.
        start.card_report = job == 0;
        start.card_script = landed->second_path;
        // An empty result means the text was taken on for checking, and its outcome comes later.
        // An answer here is an early refusal, which still has to be reported.
        const std::optional<platform::ControlAnswer> answer = run_script_through_hook(s, window, start);
        if (!answer) return;
        const std::string text(answer->body.begin(), answer->body.end());
        if (job && s.control) update_control_job(s, job, 2, first_line(text));
        else show_status(s.display_panel, window, first_line(text));
        return;
    }
    open_into_notebook(s, window, std::make_shared<ScriptFileLanded>(std::move(*landed)));
}

}  // namespace tarnwick::dopus
