/*
 * Parses a script's text into steps on a detached job and posts the filled record back to the
 * window. The calling thread raises the control session's count of checks in flight before the job
 * starts and gives an answer only when no job could be had. Inside the job the text is first cut
 * down to one section when one is asked for, then parsed with the names the record brings. The
 * count comes down here only when the job does not start or its record cannot be posted; a posted
 * record leaves it raised.
 */
#include "viewer_window/control/script_check.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/script.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/state/control_reports.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

constexpr char kNoCheckThread[] = "no thread could be had to check the script";

void free_parsed(WPARAM, LPARAM lparam) { delete reinterpret_cast<ScriptParsed*>(lparam); }

}  // namespace

// Cuts wide_text down to the section whose "##" is on the 0-based line cell_line and puts the
// trimmed title in log_label. When the text has fewer lines, or that line does not begin with
// "##", wide_text is left empty.
void ScriptParsed::take_cell() {
    std::wstring_view script = wide_text;
    size_t at = 0;
    for (int32_t n = 0; n < cell_line; ++n) {
        const size_t lf = script.find(L'\n', at);
        if (lf == std::wstring_view::npos) {
            wide_text.clear();
            return;
        }
        at = lf + 1;
    }
    if (script.substr(at, 2) != L"##") {
        wide_text.clear();
        return;
    }
    const size_t header_end = std::min(script.find(L'\n', at), script.size());
    std::wstring_view title = script.substr(at + 2, header_end - at - 2);
    while (!title.empty() && (title.front() == L' ' || title.front() == L'\t')) title.remove_prefix(1);
    while (!title.empty() && (title.back() == L' ' || title.back() == L'\t' || title.back() == L'\r'))
        title.remove_suffix(1);
    log_label = std::wstring(title);
    std::wstring cell;
    if (cell_line >= 1) cell = widen(script::twd_header_line) + L"\n" + std::wstring(size_t(cell_line - 1), L'\n');
    size_t line = at;
    bool first = true;
    while (line < script.size()) {
        const size_t lf = script.find(L'\n', line);
        const std::wstring_view one = script.substr(line, lf == std::wstring_view::npos ? script.size() - line : lf - line);
        // The section's own "##" must not end it, hence `first`; the next one does.
        if (!first && one.substr(0, 2) == L"##") break;
        first = false;
        cell.append(one);
        cell.push_back(L'\n');
        if (lf == std::wstring_view::npos) break;
        line = lf + 1;
    }
    wide_text = std::move(cell);
}

void check_script(ScriptParsed& p) {
    if (p.cell_line >= 0) p.take_cell();
    if (!p.wide_text.empty()) {
        p.text = narrow(p.wide_text);
        p.wide_text.clear();
    }
    std::vector<std::string> known;
    for (const ScriptName& n : p.names) known.push_back(n.name);
    p.error.clear();
    p.ok = script::parse_script(p.text, p.steps, p.error, known);
}

std::optional<platform::ControlAnswer> check_script_detached(ViewerState& s, HWND window, std::unique_ptr<ScriptParsed> parsed) {
    static const bool freer_set = (set_payload_freer(VWM_SCRIPT_CHECKED, &free_parsed), true);
    (void)freer_set;
    if (!s.control) s.control = make_control_session();
    if (!s.control || !parsed) return platform::make_control_answer(platform::ControlStatus::InternalError, kNoCheckThread);
    // A check that cannot come back takes itself off the count, so queued
    // calls do not wait for it for good.
    std::shared_ptr<std::atomic<uint32_t>> count = s.control->checks_in_flight;
    // Raised before the job starts: the job may lower it before run_detached returns, and an
    // unsigned count lowered from 0 would wrap.
    count->fetch_add(1);
    // Read now, since `parsed` is moved into the box next and the failure path still needs the
    // job.
    const uint64_t job = parsed->job;
    // A lambda holding a unique_ptr cannot be copied; the shared box lets the job's callable be
    // copied and still hand the record over once.
    auto box = std::make_shared<std::unique_ptr<ScriptParsed>>(std::move(parsed));
    const bool started = run_detached([window, box, count] {
        std::unique_ptr<ScriptParsed> p = std::move(*box);
        check_script(*p);
        if (post_record(window, VWM_SCRIPT_CHECKED, std::move(p)) != PostOutcome::posted) {
            count->fetch_sub(1);
            nudge_control_calls(window);
        }
    });
    if (started) return std::nullopt;
    count->fetch_sub(1);
    update_control_job(s, job, 2, kNoCheckThread);
    return platform::make_control_answer(platform::ControlStatus::InternalError, kNoCheckThread);
}

}  // namespace tarnwick::dopus
