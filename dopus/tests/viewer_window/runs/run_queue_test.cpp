// The run queue and its runner: run-file names and the sweep on a folder
// that also holds the user's own files, the job file, runs driven on a
// fake runner started by the queue (its command line read back through
// CommandLineToArgvW, the control lines it got, the counts), runs taken up
// from a process that ended, and a stalled runner ended with its helper.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/shots_ids.h"
#include "tarnwick/viewer/activity.h"
#include "tarnwick/viewer/runs/run_queue.h"
#include "tarnwick/viewer/runs/runner_control.h"
#include "tarnwick/viewer_records/templates/builtin_templates.h"
#include "test_support.h"
#include "viewer_window/capture/shot_runs.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/support/peer_process.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;
using testing::ScopedVariable;

// A process id that no process has (ids are multiples of four).
constexpr const wchar_t* kEndedPid = L"3999999999";

// Moves a file's last-write time back by whole days, so the sweep test need not wait for files to
// grow old. The ASSERT inside returns from this helper only; the calling test goes on with its
// failure recorded.
void age_by_days(const fs::path& path, int days) {
    // FILE_WRITE_ATTRIBUTES is all the access SetFileTime needs, and FILE_FLAG_BACKUP_SEMANTICS
    // lets the path be a folder as well as a file.
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path.string();
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    // FILETIME counts units of 100 ns, so a day is 86,400 s x 10,000,000 = 864,000,000,000 units.
    // An age of 3 takes off 2,592,000,000,000; an age of 0 leaves the time at now.
    t.QuadPart -= uint64_t(days) * 864000000000ull;
    FILETIME old{t.LowPart, t.HighPart};
    // The two null pointers leave the creation and access times as they are; only the last-write
    // time is aged.
    SetFileTime(h, nullptr, nullptr, &old);
    CloseHandle(h);
}

// Replaces whatever the file held. Binary mode keeps "\n" a single byte, and the temporary stream
// closes at the end of the statement, so the text is on disk before the caller's next step.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that does not exist gives an empty list, not a failure, so a test can poll a log the
// runner has not yet created.
std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> out;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(RunFiles, NamesKeysAndTheJobFile) {
    struct Name {
        const wchar_t* name;
        bool run_file;
    } names[] = {
        {L"120_3.twds", true},
        {L"120_3.twds.job", true},
        {L"120_3.twds.claim", true},
        {L"120_3.destination.ini", true},
        {L"120_folder_7.twds", true},
        {L"120_folder_7.twds.job", true},
        {L"120_folder_7.destination.ini", true},
        {L"notes.txt", false},
        {L"holiday.twds", false},
        {L"2024 report.pdf", false},
        {L"12.ini", false},
        {L"", false},
        // The user's own files that begin with a number and end as a run
        // file does.
        {L"2024 budget.job", false},
        {L"2024 budget.twds", false},
        {L"2024_budget.job", false},
        {L"2024.twds", false},
        {L"2024_.twds", false},
        {L"120_3.job", false},
        {L"120_3.claim", false},
        {L"120_3 copy.twds", false},
        {L"120_3.twds.bak", false},
        {L"120_3.TWDS", false},
        {L"120_folder_.twds", false},
        {L"120_folder7.twds", false},
        {L"_3.twds", false},
    };
    // The accepted shape is a number, an underscore, optionally "folder_", a second number, and
    // then exactly one of the endings in the first rows, in lower case. "120_3.job" fails because
    // .job counts only after .twds.
    for (const Name& n : names) EXPECT_EQ(is_run_file_name(n.name), n.run_file) << narrow(n.name);

    // All files of one run share one key, the path of its script. The .job and .claim endings are
    // added to the script's name, while .destination.ini takes the place of .twds, so the key has
    // to be rebuilt there.
    EXPECT_EQ(run_file_key(L"C:\\r\\12_1.twds.job"), L"C:\\r\\12_1.twds");
    EXPECT_EQ(run_file_key(L"C:\\r\\12_1.twds.claim"), L"C:\\r\\12_1.twds");
    EXPECT_EQ(run_file_key(L"C:\\r\\12_1.destination.ini"), L"C:\\r\\12_1.twds");
    EXPECT_EQ(run_file_key(L"C:\\r\\12_1.twds"), L"C:\\r\\12_1.twds");
    EXPECT_EQ(queuing_process_id(L"4321_folder_2.twds"), 4321u);
    EXPECT_EQ(queuing_process_id(L"job.twds"), 0u);
    // 99999999999 is above 4294967295, the largest 32-bit id. It has to give 0 like a name without
    // a number, not a wrapped value that could match some other process.
    EXPECT_EQ(queuing_process_id(L"99999999999_1.twds"), 0u);
    EXPECT_FALSE(process_is_running(0));
    EXPECT_TRUE(process_is_running(GetCurrentProcessId()));

    // Both backslashes and quotes are escaped inside the quoted path: C:\m\a "b".glb is written
    // with each backslash doubled and a backslash before each inner quote.
    EXPECT_EQ(open_line(L"C:\\m\\a \"b\".glb"), "open \"C:\\\\m\\\\a \\\"b\\\".glb\"\n");
    // The job file is three lines in a fixed order: destination, edited destination, runner. With
    // no edited destination its line stays, empty, so that the runner is still read from the third
    // line.
    const std::string job = job_file_text(L"Web still", L"", "runner");
    EXPECT_EQ(job, "Web still\n\nrunner\n");
    const JobLines lines = parse_job_lines(job);
    EXPECT_EQ(lines.destination, "Web still");
    EXPECT_EQ(lines.edited_destination, "");
    EXPECT_EQ(lines.runner, "runner");
    // A job file of only two lines still parses, with an empty runner name.
    EXPECT_EQ(parse_job_lines("a\nb").runner, "");
}

TEST(RunFiles, TheRunnerNameKeepsToTheEndpointRule) {
    struct Case {
        std::wstring value;
        const char* name;
    } cases[] = {
        {L"", "runner"},
        {L"batch-2.a_b", "batch-2.a_b"},
        {std::wstring(48, L'n'), nullptr},
        {std::wstring(49, L'n'), "runner"},
        {std::wstring(64, L'n'), "runner"},
        {L"x --parent 0", "runner"},
        {L"a\"b", "runner"},
    };
    // A null name in the table means the value itself is expected back. 48 characters are kept and
    // 49 fall back to "runner", as do values with a blank or a quote, which could otherwise split
    // into further arguments on the runner's command line.
    for (const Case& c : cases) {
        ScopedVariable name(L"TARNWICK_RUNNER_NAME", c.value);
        // A null value deletes the variable, so the first case covers a name that is not set at
        // all, not one that is set to nothing.
        if (c.value.empty()) SetEnvironmentVariableW(L"TARNWICK_RUNNER_NAME", nullptr);
        EXPECT_EQ(runner_name(), c.name ? std::string(c.name) : narrow(c.value)) << narrow(c.value);
    }
    {
        // A folder of 260 characters is too long to be taken, and the per-user folder is used in
        // its place. The inner block ends this override before the next one is made.
        ScopedVariable folder(L"TARNWICK_RUNS_DIR", std::wstring(260, L'd'));
        EXPECT_EQ(runs_folder(), per_user_runs_folder());
    }
    ScopedVariable folder(L"TARNWICK_RUNS_DIR", L"C:\\batch\\runs");
    EXPECT_EQ(runs_folder(), L"C:\\batch\\runs");
}

TEST(RunFiles, TheSweepDeletesOnlyStaleRunFilesAndLeavesTheUsersOwn) {
    tw_test::TempDir dir;
    const std::wstring ended(kEndedPid);
    const std::wstring own = std::to_wstring(GetCurrentProcessId());
    struct Entry {
        std::wstring name;
        int age_days;
        bool stays;
    } entries[] = {
        {L"notes.txt", 3, true},                      // the user's own file
        {L"2024 report.pdf", 3, true},                // leading digits, not a run file
        {L"2024 budget.job", 3, true},                // a run file's ending, not its name
        {ended + L" notes.twds", 3, true},
        {ended + L"_1.twds", 3, false},
        {ended + L"_1.twds.job", 3, false},
        {ended + L"_1.destination.ini", 3, false},
        {ended + L"_2.twds", 0, true},                // younger than a day
        {ended + L"_3.twds", 3, true},                // its key is claimed
        {own + L"_4.twds", 3, true},                  // queued by this live process
    };
    for (const Entry& e : entries) {
        write_text(dir.path() / e.name, "x");
        // The ageing has to follow the write, because writing sets the last-write time to now.
        age_by_days(dir.path() / e.name, e.age_days);
    }
    // The claim must stay alive until the checks at the end. The _3 script is three days old and
    // its process has ended, so this claim is the only thing that keeps it from the sweep.
    const RunClaim held = claim((dir.path() / (ended + L"_3.twds")).wstring());
    ASSERT_TRUE(held);
    EXPECT_FALSE(claim((dir.path() / (ended + L"_3.twds")).wstring())) << "one holder at a time";
    // The three deleted are the script, job file and edited destination of run _1.
    EXPECT_EQ(sweep_runs_folder(dir.path().wstring()), 3u);
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir.path() / e.name), e.stays) << narrow(e.name);
}

// The queue with the fake runner in place of tarnwick_view, on a runs
// folder and runner name of this test's own.
class RunQueueOnFakeRunner : public ::testing::Test {
protected:
    // The process id in the runner's name keeps test processes running side by side off each
    // other's control pipe. The variables have to be set before a run is queued, since the fake
    // runner reads them once, when it starts.
    void SetUp() override {
        runner = "fake-" + std::to_string(GetCurrentProcessId());
        name_variable = std::make_unique<ScopedVariable>(L"TARNWICK_RUNNER_NAME", widen(runner));
        folder_variable = std::make_unique<ScopedVariable>(L"TARNWICK_RUNS_DIR", dir.path().wstring());
        log_variable = std::make_unique<ScopedVariable>(L"FAKE_RUNNER_LOG", (dir.path() / "runner.log").wstring());
        set_runner_settings({(testing::test_program_folder() / L"fake_runner.exe").wstring(), 0});
        // The tests expect exact numbers of warnings, so those logged earlier are taken out first.
        tw_test::WarnLines::get().take();
    }
    // The settings are not tied to the fixture's lifetime; left in place, they would have later
    // tests in this process start the fake runner.
    void TearDown() override { set_runner_settings({}); }

    // The model named in the default text need not exist: the fake runner records the "script run"
    // line but never opens the script.
    fs::path script(const std::wstring& name, const std::string& text = "open \"model.stl\"\n") {
        const fs::path path = dir.path() / name;
        write_text(path, text);
        return path;
    }
    RunJob job(const fs::path& path, const wchar_t* destination, const fs::path& edited = {}) {
        RunJob j;
        j.script = path.wstring();
        j.destination = destination;
        j.edited_destination = edited.wstring();
        return j;
    }
    std::vector<std::string> log() { return lines_of(dir.path() / "runner.log"); }
    // The fake runner writes "closed" only when its window gets WM_CLOSE. A runner that is
    // terminated, or that leaves because its parent ended, does not add the line, so this tells an
    // orderly close from the other ends.
    bool runner_closed() {
        const auto l = log();
        return !l.empty() && l.back() == "closed";
    }

    // Declared before the variables and so destroyed after them: the environment stops naming this
    // folder before the folder object goes.
    tw_test::TempDir dir;
    std::string runner;
    std::unique_ptr<ScopedVariable> name_variable, folder_variable, log_variable;
};

TEST_F(RunQueueOnFakeRunner, RunsAreDrivenInOrderCountedAndTheirFilesDeleted) {
    // The counts run on across the tests of one process, so each test compares differences with a
    // starting value, not totals.
    const RunCounts before = run_counts();
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    const fs::path first = script(pid + L"_0.twds");
    const fs::path second = script(pid + L"_1.twds");
    const fs::path edited = dir.path() / (pid + L"_1.destination.ini");
    write_text(edited, "# edited\n");
    // The fake runner refuses any line that holds "refuse". The word is in this script's path, so
    // the run fails on its very first line.
    const fs::path refused = script(pid + L"_refuse_2.twds");
    ASSERT_TRUE(enqueue_run(job(first, L"Web still")));
    ASSERT_TRUE(enqueue_run(job(second, L"ArtStation", edited)));
    ASSERT_TRUE(enqueue_run(job(refused, L"X")));
    ASSERT_TRUE(tw_test::eventually([&] { return run_counts().waiting == before.waiting; }, 120));
    const RunCounts after = run_counts();
    // Each accepted Produce takes three status requests in the fake runner: the first two answer
    // "run progress 1 of 2" and the third says the run is complete.
    EXPECT_EQ(after.done - before.done, 2u);
    EXPECT_EQ(after.failed - before.failed, 1u);
    // "closed" is the last line expected below, so the log may be compared only after it has been
    // written.
    ASSERT_TRUE(tw_test::eventually([&] { return runner_closed(); }, 60)) << "WM_CLOSE once the queue drained";

    const std::string quoted_first = "\"" + narrow(first.wstring()) + "\"";
    // A run without an edited destination presses its destination by name, quoted when it holds a
    // blank. A run with one sends the file's path instead, so "ArtStation" never appears. The
    // refused run stops after its script line, with neither a destination nor Produce.
    const std::vector<std::string> expected = {
        "args|--serve|--hidden|--serve-name|" + runner + "|--parent|" + narrow(pid),
        "line script run " + quoted_first,
        "line press shots.\"Web still\"",
        "line press shots.Produce",
        "line script run \"" + narrow(second.wstring()) + "\"",
        "line destination \"" + narrow(edited.wstring()) + "\"",
        "line press shots.Produce",
        "line script run \"" + narrow(refused.wstring()) + "\"",
        "closed",
    };
    // The whole log can be compared because status requests are not recorded; their number depends
    // on timing.
    EXPECT_EQ(log(), expected);
    // A refused run is cleaned up like a finished one, so its script and job file must be gone
    // too.
    for (const fs::path& p : {first, second, edited, refused}) {
        EXPECT_FALSE(fs::exists(p)) << p.string();
        EXPECT_FALSE(fs::exists(p.wstring() + L".job")) << p.string();
    }
    EXPECT_EQ(tw_test::WarnLines::get().matching("runs: the runner refused the scene").size(), 1u);
}

TEST_F(RunQueueOnFakeRunner, RunsOfAnEndedProcessAreTakenUpUnderTheirClaim) {
    const RunCounts before = run_counts();
    const std::wstring ended(kEndedPid);
    const fs::path mine = script(ended + L"_5.twds");
    // Even a subfolder of the runs folder counts as outside. The file is never created, so the
    // refusal rests on the path alone.
    const fs::path outside = dir.path() / "elsewhere" / (ended + L"_5.destination.ini");
    write_text(mine.wstring() + L".job", "Web still\n" + narrow(outside.wstring()) + "\n" + runner + "\n");
    const fs::path other = script(ended + L"_6.twds");
    write_text(other.wstring() + L".job", "Web still\n\nsomeone-else\n");
    // The script itself is deliberately not written; only its job file exists.
    const fs::path gone = dir.path() / (ended + L"_7.twds");
    write_text(gone.wstring() + L".job", "Web still\n\n" + runner + "\n");
    const fs::path alive = script(std::to_wstring(GetCurrentProcessId()) + L"_8.twds");
    write_text(alive.wstring() + L".job", "Web still\n\n" + runner + "\n");
    write_text(dir.path() / "notes.txt", "the user's");
    // The user's own files of a run file's ending are neither taken nor
    // deleted, though no script of their key exists.
    write_text(dir.path() / "2024 budget.job", "the user's");
    // The content would make a valid job for this very runner, so only the form of the name keeps
    // the file from being taken.
    write_text(dir.path() / (ended + L" plan.job"), "Web still\n\n" + runner + "\n");

    // Only run _5 qualifies: _6 names another runner, _7 has no script, _8 belongs to a live
    // process, and the remaining files do not have run-file names.
    EXPECT_EQ(take_up_orphan_runs(dir.path().wstring()), 1u);
    EXPECT_EQ(tw_test::WarnLines::get().matching("names a destination outside the runs folder").size(), 1u);
    ASSERT_TRUE(tw_test::eventually([&] { return run_counts().done - before.done == 1; }, 120));
    ASSERT_TRUE(tw_test::eventually([&] { return runner_closed(); }, 60));
    const auto l = log();
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[1], "line script run \"" + narrow(mine.wstring()) + "\"");
    EXPECT_EQ(l[2], "line press shots.\"Web still\"") << "the outside destination was dropped";
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(mine.wstring() + L".claim"));
    EXPECT_TRUE(fs::exists(other.wstring() + L".job")) << "another runner's run stays";
    EXPECT_FALSE(fs::exists(other.wstring() + L".claim")) << "its claim was released";
    EXPECT_FALSE(fs::exists(gone.wstring() + L".job")) << "a job without its script goes";
    EXPECT_TRUE(fs::exists(alive.wstring() + L".job")) << "a live process's run is left alone";
    EXPECT_TRUE(fs::exists(dir.path() / "notes.txt"));
    EXPECT_TRUE(fs::exists(dir.path() / "2024 budget.job"));
    EXPECT_TRUE(fs::exists(dir.path() / (ended + L" plan.job")));
}

TEST_F(RunQueueOnFakeRunner, AStalledRunnerIsEndedWithItsRenderHelper) {
    const fs::path helper = dir.path() / "tarnwick_render.exe";
    fs::copy_file(testing::test_program_folder() / L"fake_runner.exe", helper);
    // Both variables must be in place before the run is queued, because the runner takes its
    // environment at start and does not look again.
    ScopedVariable mode(L"FAKE_RUNNER_MODE", L"stall");
    ScopedVariable helper_path(L"FAKE_RUNNER_HELPER", helper.wstring());
    // Replaces the settings made in SetUp. The 3000 is in milliseconds and shows up as "3 s" in
    // the warning below. In stall mode each status repeats "run progress 0 of 2", so nothing ever
    // counts as movement.
    set_runner_settings({(testing::test_program_folder() / L"fake_runner.exe").wstring(), 3000});
    const RunCounts before = run_counts();
    const fs::path stalled = script(std::to_wstring(GetCurrentProcessId()) + L"_9.twds");
    ASSERT_TRUE(enqueue_run(job(stalled, L"Web still")));
    ASSERT_TRUE(tw_test::eventually([&] { return run_counts().failed - before.failed == 1; }, 120));
    EXPECT_EQ(tw_test::WarnLines::get().matching("has not moved for 3 s; ending it").size(), 1u);
    DWORD helper_id = 0;
    // The fake runner logs its helper as "helper " and the process id. The prefix is 7 characters
    // long, so "helper 5120" gives 5120.
    for (const std::string& line : log())
        if (line.rfind("helper ", 0) == 0) helper_id = DWORD(std::stoul(line.substr(7)));
    // The helper line is written only if the process did start. Without this check an id of 0
    // would pass the next one for nothing, as process 0 is reported as not running.
    ASSERT_NE(helper_id, 0u);
    // Left alone, the helper sleeps for 120 s, so its end soon after the 3 s stall shows that it
    // was ended along with the runner.
    EXPECT_TRUE(tw_test::eventually([&] { return !process_is_running(helper_id); }, 30));
    EXPECT_FALSE(fs::exists(stalled));
    EXPECT_FALSE(runner_closed()) << "ended, not closed";
}

TEST_F(RunQueueOnFakeRunner, ProduceInAWindowThatDoesNotServeQueuesTheRunWithItsTemplate) {
    HWND w = testing::ready_viewer_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.shots_card.working = *find_builtin_template(L"Web still");
    const RunCounts before = run_counts();
    const ContentKind shown = s.content_kind;
    s.content_kind = ContentKind::model;  // a press is taken only over a shown model
    ASSERT_TRUE(start_shot_run(s, w, -1));
    // The real kind is put back before any message is pumped, so the window's handlers do not act
    // on a kind set only for the press.
    s.content_kind = shown;
    EXPECT_EQ(s.shots_card.run_texts[0], u"Queued. The Activity window shows its progress.");
    // The run belongs to the queue, so the window must not take itself to be producing.
    EXPECT_FALSE(s.shot_run_active);
    ASSERT_TRUE(testing::pump_until([&] { return run_counts().done - before.done == 1; }, 120000));
    const auto l = log();
    ASSERT_GE(l.size(), 4u);
    // Only the start of the script's name is compared: the folder and this process's id are known
    // here, the number after the underscore is the queue's choice.
    const std::string head = "line script run \"" + narrow(dir.path().wstring()) + "\\" +
                             std::to_string(GetCurrentProcessId()) + "_";
    EXPECT_EQ(l[1].rfind(head, 0), 0u) << l[1];
    EXPECT_EQ(l[2].rfind("line destination \"", 0), 0u) << l[2];
    // The template in the card travels as an edited destination file, not as a press of its name,
    // so changes made in the card reach the runner.
    EXPECT_NE(l[2].find(".destination.ini\""), std::string::npos) << l[2];
    EXPECT_EQ(l[3], "line press shots.Produce");
    // The queue timer turns the counts into the card's text.
    EXPECT_TRUE(testing::pump_until([&] { return s.shots_card.run_texts[0] == u"1 done, 0 failed."; }, 30000));
    close_activity_window();
    DestroyWindow(w);
}

// The shots card's "Stop the runs" is there while a run waits, and goes
// once the press has dropped it and nothing waits any more.
TEST_F(RunQueueOnFakeRunner, StopTheRunsIsOfferedWhileARunWaits) {
    // Stalling keeps the run waiting long enough for the card to be looked at. No helper path is
    // set here, so the fake runner starts no helper.
    ScopedVariable mode(L"FAKE_RUNNER_MODE", L"stall");
    set_runner_settings({(testing::test_program_folder() / L"fake_runner.exe").wstring(), 3000});
    HWND w = testing::ready_viewer_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const auto stop_offered = [&] {
        // An empty rectangle stands for a control that the card does not show at present.
        return !testing::card_control_rect(w, s.display_panel, shots_ids::kStopRuns).empty();
    };
    EXPECT_FALSE(stop_offered()) << "nothing waits and the card offers to stop the runs";
    s.shots_card.working = *find_builtin_template(L"Web still");
    const RunCounts before = run_counts();
    const ContentKind shown = s.content_kind;
    s.content_kind = ContentKind::model;  // a press is taken only over a shown model
    ASSERT_TRUE(start_shot_run(s, w, -1));
    s.content_kind = shown;
    EXPECT_TRUE(testing::pump_until(stop_offered, 30000)) << "a run waits and the card offers no way to stop it";
    EXPECT_TRUE(apply_panel_action(s, w, shots_ids::kStopRuns));
    EXPECT_TRUE(testing::pump_until([&] { return !stop_offered(); }, 60000)) << "nothing waits and the stop stays";
    // The stop can race with the 3 s stall limit, so the run may end up counted as stopped or as
    // failed. The sum accepts either and still proves that the run was ended.
    EXPECT_TRUE(testing::pump_until([&] { return run_counts().failed + run_counts().stopped >
                                                  before.failed + before.stopped; }, 60000));
    close_activity_window();
    DestroyWindow(w);
}

TEST(RunnerControl, LinesAndStatusTexts) {
    EXPECT_EQ(press_destination_line(L"Web still"), "press shots.\"Web still\"");
    EXPECT_EQ(press_destination_line(L"X"), "press shots.X");
    struct Status {
        const char* text;
        bool idle, complete;
        const char* fingerprint;
    } statuses[] = {
        {"busy no", true, false, ""},
        {"busy n", false, false, ""},
        {"revision 3\nbusy no\nrun 4 files complete\n", true, true, "\nbusy no"},
        {"revision 3\nbusy a capture\nrun progress 2 of 9\nrun 0 files going", false, false,
         "\nbusy a capture\nrun progress 2 of 9"},
        {"revision 3\nbusy no\nrun 4 files stopped\nx files complete", true, false, "\nbusy no"},
    };
    // The fingerprint keeps the busy and progress lines and drops the revision and the file count.
    // Its search includes the line break before "busy", so a bare "busy no" gives an empty one.
    // "complete" counts only on the run line: "run 4 files stopped" followed by "x files complete"
    // is not complete.
    for (const Status& s : statuses) {
        EXPECT_EQ(status_is_idle(s.text), s.idle) << s.text;
        EXPECT_EQ(status_says_complete(s.text), s.complete) << s.text;
        EXPECT_EQ(status_fingerprint(s.text), s.fingerprint) << s.text;
    }
    // The runner's command line splits back into the same arguments, a
    // program path with blanks included.
    const std::wstring line = runner_command_line(L"C:\\Program Files\\Tarnwick\\tarnwick_view.exe", "runner", 42);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
    // The seven are the program, --serve, --hidden, --serve-name, runner, --parent and 42, which
    // puts the values at indexes 4 and 6. A smaller count must stop the test before those are
    // read.
    ASSERT_EQ(argc, 7);
    EXPECT_STREQ(argv[0], L"C:\\Program Files\\Tarnwick\\tarnwick_view.exe");
    EXPECT_STREQ(argv[4], L"runner");
    EXPECT_STREQ(argv[6], L"42");
    // CommandLineToArgvW returns the pointers and strings as one block, so a single LocalFree
    // releases them all.
    LocalFree(argv);
}

}  // namespace
}  // namespace tarnwick::dopus
