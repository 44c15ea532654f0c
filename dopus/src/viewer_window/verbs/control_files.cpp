/*
 * Answers the batches whose first line is a destination or journal verb and carries both through
 * to their background results. A destination line registers a job, reads and parses the file on a
 * detached thread and posts the outcome back to the window, where the landing handler installs the
 * templates and settles the job. A journal lives in two shared pointers of the window state, its
 * file record and its writer. Steps are built on the UI thread as scene scripts and handed to the
 * writer, which alone picks the file name and does the disk work. Errors met there stay in the
 * file record until the closing append reports them.
 */
#include "viewer_window/verbs/control_files.h"

#include <filesystem>
#include <memory>
#include <span>
#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/script/answer_names.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/script_text.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/disk_file.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/templates/journal_text.h"
#include "tarnwick/viewer_records/templates/shot_template_text.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/writer_records.h"
#include "tarnwick/wire/text.h"
#include "viewer_window/control/window_scene_script.h"
#include "viewer_window/exports/export_jobs.h"
#include "viewer_window/history/history.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_verbs.h"
// Last: its namespace dopus::ui would hide tarnwick::ui from the panel
// headers above.
#include "tarnwick/viewer/host_registry.h"

namespace tarnwick::dopus {
namespace {

using platform::ControlAnswer;
using platform::ControlStatus;

ControlAnswer refused(const std::string& text) { return platform::make_control_answer(ControlStatus::Refused, text); }

ControlAnswer with_job(ControlAnswer answer, uint64_t id) {
    answer.job_id = id;
    return answer;
}

// Gives the last part of the path only, so an answer never spells out the folder the file was
// resolved to.
std::string shown_name(const std::wstring& path) {
    return script::answer_name(narrow(std::filesystem::path(path).filename().wstring()));
}

// The message number is the only clue to the record's type, so each freer must cast to the type
// that post_record is given for that message.
void free_destination(WPARAM, LPARAM lparam) { delete reinterpret_cast<DestinationBox*>(lparam); }
void free_journal_written(WPARAM, LPARAM lparam) { delete reinterpret_cast<JournalWritten*>(lparam); }

// The initializer runs during static initialization, before any window can post one of these
// records; the bool exists only to give the calls a place to run.
const bool g_file_verb_freers_installed = [] {
    set_payload_freer(VWM_DESTINATION, &free_destination);
    set_payload_freer(VWM_JOURNAL_WRITTEN, &free_journal_written);
    return true;
}();

// Every step the history takes is a step of a running journal.
const bool g_journal_steps_installed =
    (set_history_step_action([](ViewerState& s) { journal_current_step(s, false); }), true);

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// --- the journal writer ------------------------------------------------------

// Settles the journal's file once: beside the given path, or in the export
// folder, always a name made new so that nothing is overwritten.
void settle_journal_file(JournalFile& j) {
    // A settled name or an error ends the search for good: later appends go to the same file, and
    // a journal that failed once keeps its first error.
    if (!j.file.empty() || !j.error.empty()) return;
    if (!j.given_path.empty()) {
        const std::filesystem::path given(j.given_path);
        const DWORD attributes = GetFileAttributesW(j.given_path.c_str());
        // The attributes cannot be had, as when nothing has that name yet, so the given path is
        // used as it stands. Nothing is created here; the first append does that through
        // OPEN_ALWAYS.
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            j.file = j.given_path;
            return;
        }
        std::wstring path;
        const HANDLE made = create_unique_file(given.parent_path().wstring(), given.stem().wstring(),
                                               given.extension().wstring(), j.given_path, path);
        if (made == INVALID_HANDLE_VALUE) {
            j.error = "no free name beside " + narrow(j.given_path);
            return;
        }
        // Only the name is wanted. The empty file stays behind to hold it, and append_to_file
        // opens it again by path.
        CloseHandle(made);
        j.file = path;
        return;
    }
    const ExportFolder folder = look_up_export_folder();
    if (!folder.error.empty()) {
        j.error = folder.error;
        return;
    }
    std::wstring path;
    const HANDLE made = create_unique_file(folder.path, j.stem, L".twds", L"", path);
    if (made == INVALID_HANDLE_VALUE) {
        j.error = "no free name for " + narrow(j.stem) + " in the export folder";
        return;
    }
    CloseHandle(made);
    j.file = path;
}

// Opens and closes the file for each append, so no handle is held between steps. FILE_APPEND_DATA
// puts every write at the end, and other programs may read the file meanwhile.
void append_to_file(JournalFile& j, const std::string& text) {
    const HANDLE file = CreateFileW(j.file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // WriteFile takes a 32-bit length, so a longer text is refused here instead of being cut by
    // the DWORD cast below.
    bool ok = file != INVALID_HANDLE_VALUE && text.size() <= MAXDWORD;
    if (ok) {
        DWORD written = 0;
        // A short write counts as a failure too. The error set below makes write_journal skip the
        // appends that follow.
        ok = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!ok) j.error = "the journal could not be written to " + narrow(j.file);
}

void write_journal(JournalAppend& append) {
    if (!append.journal) return;
    JournalFile& j = *append.journal;
    settle_journal_file(j);
    if (j.error.empty()) {
        const std::string text = journal_text(j, std::span<const script::SceneScript>(append.steps), append.ends);
        if (!text.empty()) append_to_file(j, text);
    }
    // Ordinary steps carry no job and end here, even after an error. Only the closing append can
    // ask for a report, which is where an earlier failure comes to light.
    if (append.reply_job == 0 || !append.reply_window) return;
    auto report = std::make_unique<JournalWritten>();
    report->job = append.reply_job;
    report->ok = j.error.empty();
    report->message = report->ok ? "wrote " + narrow(j.file) : j.error;
    post_record(static_cast<HWND>(append.reply_window), VWM_JOURNAL_WRITTEN, std::move(report));
}

struct JournalStep {
    void operator()(JournalAppend& append) const { write_journal(append); }
};

void post_journal_append(const ViewerState& s, JournalAppend append) {
    if (!s.journal_writer || !s.journal_file) return;
    // The append shares ownership of the file record, so it stays valid after the window has
    // dropped its own pointer.
    append.journal = s.journal_file;
    post_latest_counted(s.journal_writer, std::move(append), JournalStep{});
}

}  // namespace

// --- destination -------------------------------------------------------------

std::wstring destination_path(const std::string& word, const std::wstring& shown_file) {
    const std::wstring wide = widen(word);
    const std::filesystem::path p(wide);
    // A letter and colon with no slash after it, such as "C:shots.txt", has a root name but is
    // still relative. The bare "C:" counts as well.
    const bool drive_relative = wide.size() >= 2 && is_drive_letter(wide[0]) && wide[1] == L':' &&
                                (wide.size() == 2 || (wide[2] != L'\\' && wide[2] != L'/'));
    // Two leading slashes begin a server or device name, which the
    // library's path type does not always count as a root name.
    const bool two_slashes = wide.size() >= 2 && (wide[0] == L'\\' || wide[0] == L'/') &&
                             (wide[1] == L'\\' || wide[1] == L'/');
    const bool relative = !two_slashes && (!p.has_root_name() || drive_relative);
    // With no shown file there is no folder to resolve against, and the word is returned
    // unchanged.
    if (!relative || shown_file.empty()) return wide;
    const std::filesystem::path folder = std::filesystem::path(shown_file).parent_path();
    // The drive or leading slash must go, because joining a rooted path would discard the folder.
    // With D:\models\car.glb shown, both "C:shots.txt" and "\shots.txt" become
    // D:\models\shots.txt, and "..\shots.txt" becomes D:\shots.txt.
    const std::filesystem::path rest = drive_relative ? std::filesystem::path(wide.substr(2)) : p.relative_path();
    return (folder / rest).lexically_normal().wstring();
}

// Runs off the UI thread, so it takes only values and no ViewerState. A non-empty error marks
// failure; otherwise there is at least one template, which destination_landed relies on when it
// takes the front one.
DestinationBox read_destination(const std::wstring& path, uint64_t job) {
    DestinationBox box;
    box.job = job;
    // One handle gives the type, the size and the bytes: a pipe, a device
    // or a file past the limit is never read.
    const DiskFileRead read = read_disk_file(path.c_str(), kDestinationFileLimit);
    if (read.outcome != DiskFileRead::read) {
        box.error = "the file could not be read";
        return box;
    }
    box.templates =
        parse_shot_templates(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
    if (box.templates.empty()) box.error = "the file holds no shot template";
    return box;
}

ControlAnswer control_destination(ViewerState& s, HWND window, size_t line_count,
                                  const std::vector<std::string>& words, bool dry_run) {
    if (line_count > 1) return refused("line 1: destination stands in a batch of its own");
    if (words.size() != 2) return refused("line 1: destination <file>");
    // Checked before the dry run returns, so a dry run also answers Busy when the real line would.
    if (const std::optional<std::string> busy = control_busy_reason(s))
        return platform::make_control_answer(ControlStatus::Busy, *busy);
    const std::wstring path = destination_path(words[1], s.file_path);
    if (dry_run) return would_apply_answer(1, "would read the shot templates of " + shown_name(path));
    // The job is registered first because the thread needs its id to name it in the record. The
    // path, too, is worked out beforehand, as it depends on window state.
    const uint64_t id = add_control_job(*s.control, "destination").id;
    const bool started = run_detached([window, path, id] {
        post_record(window, VWM_DESTINATION, std::make_unique<DestinationBox>(read_destination(path, id)));
    });
    if (!started) {
        // The job already exists, so it is settled as failed (state 2; 1 is success) as well as
        // the line being refused.
        update_control_job(s, id, 2, "no thread was free to read the file");
        return refused("line 1: no thread was free to read the file");
    }
    return with_job(platform::make_control_answer(ControlStatus::Ok,
                                                  "job " + std::to_string(id) + " destination " + shown_name(path) + "\n"),
                    id);
}

void destination_landed(ViewerState& s, HWND window, LPARAM lparam) {
    // Takes ownership of the posted record, which is then freed on every way out.
    std::unique_ptr<DestinationBox> box = take_record<DestinationBox>(VWM_DESTINATION, lparam);
    if (!box) return;
    if (!box->error.empty()) {
        update_control_job(s, box->job, 2, box->error);
        return;
    }
    // The name is copied out before the next line moves the templates away.
    const std::string first = script::answer_name(narrow(box->templates.front().name));
    s.shots_card.set_shot_templates(std::move(box->templates), {});
    s.shots_card.select_template(0);
    update_control_job(s, box->job, 1, first);
    InvalidateRect(window, nullptr, FALSE);
}

// --- journal -----------------------------------------------------------------

bool start_journal(ViewerState& s, HWND, const std::wstring& given_path, const std::wstring& stem) {
    if (s.journal_file) return false;
    auto journal = std::make_shared<JournalFile>();
    journal->given_path = given_path;
    journal->stem = stem;
    s.journal_file = std::move(journal);
    s.journal_writer = std::make_shared<LatestWriter<JournalAppend>>();
    journal_current_step(s, false);
    return true;
}

void journal_current_step(ViewerState& s, bool forced) {
    // Called after every history step, so having no journal is the usual case and returns quietly.
    if (!s.journal_file || !s.journal_writer || s.content_kind != ContentKind::model) return;
    if (!forced && composition_in_flight(s)) return;
    JournalAppend append;
    // Objects still without an id get one before the script is built from them.
    give_script_ids(s.content_kind, s.objects, s.composition);
    append.steps.push_back(window_scene_script(s));
    post_journal_append(s, std::move(append));
}

void close_journal(ViewerState& s, HWND window, uint64_t job) {
    if (!s.journal_file) return;
    // Forced, so the final state is recorded even while a composition is in flight, when an
    // ordinary step would be skipped.
    journal_current_step(s, true);
    JournalAppend end;
    end.ends = true;
    // Job and window go together: if either is absent both are cleared, and write_journal then
    // sends no report.
    end.reply_job = window ? job : 0;
    end.reply_window = job ? window : nullptr;
    // Must come before the resets below, since post_journal_append drops an append once the window
    // has no journal.
    post_journal_append(s, std::move(end));
    // The writer's worker keeps the journal and the writer alive until the
    // last append is written.
    s.journal_file.reset();
    s.journal_writer.reset();
}

void journal_written(ViewerState& s, LPARAM lparam) {
    std::unique_ptr<JournalWritten> record = take_record<JournalWritten>(VWM_JOURNAL_WRITTEN, lparam);
    if (record) update_control_job(s, record->job, record->ok ? 1 : 2, record->message);
}

ControlAnswer control_journal(ViewerState& s, HWND window, size_t line_count, const std::vector<std::string>& words,
                              bool dry_run) {
    if (line_count > 1) return refused("line 1: journal stands in a batch of its own");
    if (words.size() >= 2 && words.size() <= 3 && words[1] == "start") {
        if (s.journal_file) return refused("line 1: a journal is running; journal stop ends it");
        // Without a stem the name is "journal". The name is a wish: the writer settles on a free
        // one, and the "wrote" message at the stop gives the file actually used.
        const std::string stem = words.size() == 3 ? words[2] : std::string("journal");
        if (!wire::is_plain_name(stem))
            return refused("line 1: " + script::answer_name(stem) +
                           " is not a file name: no folder, drive, colon, wildcard or leading dot");
        if (s.in_preview_pane || !ui::current_host()->writes_own_files())
            return refused("line 1: this host writes no files of its own");
        if (dry_run) return would_apply_answer(1, "would start the journal " + stem + ".twds in the export folder");
        // The empty path is what sends settle_journal_file to the export folder.
        start_journal(s, window, L"", widen(stem));
        return platform::make_control_answer(ControlStatus::Ok, "journal " + stem + ".twds in the export folder\n");
    }
    // Takes exactly two words, so "journal stop now" falls through to the usage line.
    if (words.size() == 2 && words[1] == "stop") {
        if (!s.journal_file) return refused("line 1: no journal is running; journal start begins one");
        if (dry_run) return would_apply_answer(1, "would stop the journal");
        const uint64_t id = add_control_job(*s.control, "journal").id;
        // Returns before the file is finished; the job is settled later by journal_written, once
        // the writer has handled the end.
        close_journal(s, window, id);
        return with_job(platform::make_control_answer(ControlStatus::Ok, "job " + std::to_string(id) + " journal\n"),
                        id);
    }
    return refused("line 1: journal start [<stem>] | journal stop");
}

// Only the first line's verb decides. A batch with a journal line further down gets no answer
// here, while one that begins with journal and has more lines is refused by the verb itself.
std::optional<ControlAnswer> control_file_verbs(ViewerState& s, HWND window, const std::string& lines, bool dry_run) {
    const std::vector<script::Line> numbered = script::split_lines(lines);
    if (numbered.empty() || !s.control) return std::nullopt;
    std::vector<std::string> words;
    std::string error;
    // A line that cannot be split is not reported here; the error text is dropped and the batch
    // counts as none of these verbs.
    if (!script::split_words(numbered.front().text, words, error) || words.empty()) return std::nullopt;
    const std::optional<script::EditVerb> verb = script::edit_verb_named(words[0]);
    if (verb == script::EditVerb::destination) return control_destination(s, window, numbered.size(), words, dry_run);
    if (verb == script::EditVerb::journal) return control_journal(s, window, numbered.size(), words, dry_run);
    return std::nullopt;
}

}  // namespace tarnwick::dopus
