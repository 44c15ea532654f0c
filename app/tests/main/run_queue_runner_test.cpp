// The run queue with the real runner: two runs queued on two of assimp's
// STL samples start `tarnwick_view --serve --hidden` as the runner, which
// opens each model, takes the template of its destination file, produces
// it into a run folder beside the model and reports it complete; the queue
// counts both done and deletes their run files.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "samples.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/viewer/runs/run_files.h"
#include "tarnwick/viewer/runs/run_queue.h"
#include "tarnwick/viewer/runs/runner_control.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace tarnwick::dopus;

using app_test::EnvironmentValue;

// The vector takes the string's bytes as they are, so the "\n" line ends in the scripts and
// destinations are handed on unchanged.
void write_text(const fs::path& file, const std::string& text) {
    tw_test::write_all(file, std::vector<uint8_t>(text.begin(), text.end()));
}

// Serves for PNG files as well as text: the string is built from a byte range, so zero bytes in
// the file do not cut it short.
std::string text_of(const fs::path& file) {
    const std::vector<uint8_t> bytes = tw_test::read_all(file);
    return std::string(bytes.begin(), bytes.end());
}

// Polls `done` about every 100 ms and returns at the first true. The predicate runs many times, so
// it has to bear repeating; the stall test uses that to look for processes on each poll. The limit
// is checked between calls, so a slow predicate can overrun it.
bool eventually(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One last look after the deadline, so a result that came during the final sleep still counts,
    // and a limit of 0 seconds still tests once.
    return done();
}

TEST(RunQueueOnTheRealRunner, TwoQueuedRunsAreProducedBesideTheirModels) {
    const fs::path samples = tw_test::sample_folder("samples-assimp-stl", "fetch-model-samples.sh");
    if (samples.empty() || !fs::exists(samples / "Spider_binary.stl") || !fs::exists(samples / "Wuson.stl"))
        GTEST_SKIP() << "the assimp STL samples are not at hand";
    // Locals are destroyed in reverse order, so these folders outlive the environment values below
    // that point into them.
    tw_test::TempDir profile, runs, models;
    fs::create_directories(profile.path() / "Documents" / "Tarnwick");
    // The copies' names matter later: the run folder is looked for by the model's stem, so
    // spider.stl must give a folder that starts with "spider_Tiny_".
    const std::vector<fs::path> shown = {models.path() / "spider.stl", models.path() / "wuson.stl"};
    fs::copy_file(samples / "Spider_binary.stl", shown[0]);
    fs::copy_file(samples / "Wuson.stl", shown[1]);
    const EnvironmentValue home(L"USERPROFILE", profile.path().wstring());
    const EnvironmentValue folder(L"TARNWICK_RUNS_DIR", runs.path().wstring());
    // The process id in the name keeps two test programs running at the same time from sharing one
    // runner name.
    const EnvironmentValue name(L"TARNWICK_RUNNER_NAME", L"real-" + std::to_wstring(GetCurrentProcessId()));
    set_runner_settings({widen(TW_VIEW_EXE), 0});

    // One small shot. Its place, role and size come back in the picture's name checked below: the
    // first shot, hero, 48 by 32 gives 01_hero_48x32.png.
    const std::string tiny = "version = 1\n\nname = Tiny\nf.shots = 1\nf.s0.role = hero\nf.s0.w = 48\nf.s0.h = 32\n"
                             "f.s0.record_samples = 0\n";
    // The counts belong to the whole process, and other tests may have queued runs before, so only
    // differences from this snapshot are compared.
    const RunCounts before = run_counts();
    std::vector<fs::path> files;
    for (size_t i = 0; i < shown.size(); ++i) {
        // For process 1234 the first run's files are 1234_real_0.twds and
        // 1234_real_0.destination.ini. The index keeps the two runs apart.
        const std::wstring stem = std::to_wstring(GetCurrentProcessId()) + L"_real_" + std::to_wstring(i);
        const fs::path script = runs.path() / (stem + L".twds");
        const fs::path destination = runs.path() / (stem + L".destination.ini");
        // Both files are written in full before the run is queued, because it may be taken up at
        // once.
        write_text(script, open_line(shown[i].wstring()));
        write_text(destination, tiny);
        RunJob job;
        job.script = script.wstring();
        job.destination = L"Tiny";
        job.edited_destination = destination.wstring();
        // The job is moved away here, so the paths for the final check are taken from the local
        // variables.
        ASSERT_TRUE(enqueue_run(std::move(job)));
        files.push_back(script);
        files.push_back(destination);
    }
    // Two runs raise `waiting` by 2, and the wait ends when it is back at its old value. Reading
    // `done` straight afterwards relies on a run being counted as done or failed no later than it
    // stops being counted as waiting.
    const bool drained = eventually([&] { return run_counts().waiting == before.waiting; }, 100);
    // Reset before the assertion: a failing ASSERT leaves the test at once and would let these
    // settings reach the tests after it.
    set_runner_settings({});
    ASSERT_TRUE(drained);
    const RunCounts after = run_counts();
    EXPECT_EQ(after.done - before.done, 2u);
    EXPECT_EQ(after.failed - before.failed, 0u);

    for (const fs::path& model : shown) {
        SCOPED_TRACE(model.string());
        std::vector<fs::path> made;
        // rfind with position 0 matches only at the start of the name. What follows the prefix is
        // left open, so the count below also shows that no model was produced twice.
        for (const auto& e : fs::directory_iterator(models.path()))
            if (e.is_directory() && e.path().filename().wstring().rfind(model.stem().wstring() + L"_Tiny_", 0) == 0)
                made.push_back(e.path());
        ASSERT_EQ(made.size(), 1u);
        // A PNG file starts with the byte 0x89 and then the letters PNG, hence the three
        // characters from index 1.
        EXPECT_EQ(text_of(made[0] / "01_hero_48x32.png").substr(1, 3), "PNG");
        EXPECT_NE(text_of(made[0] / "manifest.txt").find("run: complete\n"), std::string::npos);
    }
    for (const fs::path& f : files) EXPECT_FALSE(fs::exists(f)) << f;
}


// The top-level windows of a process.
std::vector<HWND> windows_of(DWORD pid) {
    struct Find {
        DWORD pid;
        std::vector<HWND> found;
    } find{pid, {}};
    // EnumWindows takes a plain function pointer, so the lambda can capture nothing; the process
    // id and the result list travel through the LPARAM. Returning TRUE keeps the enumeration going
    // to the last window.
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* f = reinterpret_cast<Find*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == f->pid) f->found.push_back(w);
            return TRUE;
        },
        LPARAM(&find));
    return find.found;
}

// A run queued by a viewer that was killed before its worker took the run:
// its script, edited destination and job file stay in the runs folder. The
// next tarnwick_view that starts (a window, not a serving viewer) takes the
// run up under its claim, starts the runner and produces it beside the
// model; the run's files go and the user's own file in the folder stays.
TEST(RunQueueOnTheRealRunner, ARunLeftByAKilledViewerIsProducedByTheNextViewer) {
    const fs::path samples = tw_test::sample_folder("samples-assimp-stl", "fetch-model-samples.sh");
    if (samples.empty() || !fs::exists(samples / "Spider_binary.stl"))
        GTEST_SKIP() << "the assimp STL samples are not at hand";
    tw_test::TempDir profile, runs, models;
    fs::create_directories(profile.path() / "Documents" / "Tarnwick");
    const fs::path model = models.path() / "spider.stl";
    fs::copy_file(samples / "Spider_binary.stl", model);
    // The same name goes into the environment the next viewer inherits and into the last line of
    // the job file.
    const std::wstring runner = L"orphan-" + std::to_wstring(GetCurrentProcessId());
    const EnvironmentValue home(L"USERPROFILE", profile.path().wstring());
    const EnvironmentValue folder(L"TARNWICK_RUNS_DIR", runs.path().wstring());
    const EnvironmentValue name(L"TARNWICK_RUNNER_NAME", runner);
    const std::wstring program = widen(TW_VIEW_EXE);

    // The queuing viewer, killed before it could run anything.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION killed{};
    std::wstring line = platform::make_command_line(program, {L"--call", L"status"});
    // Created suspended, the process never runs any of the program's code. It is there to supply
    // the id of a real viewer that has ended.
    ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                               nullptr, &startup, &killed));
    TerminateProcess(killed.hProcess, 1);
    // TerminateProcess only starts the ending, so the wait makes sure the process is gone before
    // files are left in its name.
    WaitForSingleObject(killed.hProcess, 30000);
    CloseHandle(killed.hThread);
    CloseHandle(killed.hProcess);
    // The files carry the ended process's id, not this one's: id 5120 gives 5120_0.twds,
    // 5120_0.destination.ini and 5120_0.twds.job.
    const std::wstring stem = std::to_wstring(killed.dwProcessId) + L"_0";
    const fs::path script = runs.path() / (stem + L".twds");
    const fs::path destination = runs.path() / (stem + L".destination.ini");
    const fs::path job = runs.path() / (stem + L".twds.job");
    write_text(script, open_line(model.wstring()));
    write_text(destination, "version = 1\n\nname = Tiny\nf.shots = 1\nf.s0.role = hero\nf.s0.w = 40\nf.s0.h = 24\n"
                            "f.s0.record_samples = 0\n");
    // Three lines: the destination's name, the path of its edited file and the runner's name.
    write_text(job, "Tiny\n" + narrow(destination.wstring()) + "\n" + narrow(runner) + "\n");
    write_text(runs.path() / "notes.txt", "the user's own");

    PROCESS_INFORMATION next{};
    line = platform::make_command_line(program, {});
    // A null environment block hands the child this process's own, so it sees the profile, runs
    // folder and runner name set above.
    ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &next));
    // Gives the run folder only once a manifest is in it, and an empty path until then, so a
    // folder just created is not taken for a result.
    const auto made = [&] {
        for (const auto& e : fs::directory_iterator(models.path()))
            if (e.is_directory() && e.path().filename().wstring().rfind(L"spider_Tiny_", 0) == 0 &&
                fs::exists(e.path() / "manifest.txt"))
                return e.path();
        return fs::path();
    };
    // The manifest alone is not enough: the script must be gone too, which shows that the run's
    // files are being cleared and not only that output was begun.
    const bool produced = eventually([&] { return !made().empty() && !fs::exists(script); }, 150);
    // The viewer is closed, or ended by force after 30 seconds, before anything is asserted, so a
    // failed run leaves no viewer behind.
    for (HWND w : windows_of(next.dwProcessId)) PostMessageW(w, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(next.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(next.hProcess, 1);
    CloseHandle(next.hThread);
    CloseHandle(next.hProcess);
    ASSERT_TRUE(produced) << "the run was not taken up";
    EXPECT_EQ(text_of(made() / "01_hero_40x24.png").substr(1, 3), "PNG");
    EXPECT_NE(text_of(made() / "manifest.txt").find("run: complete\n"), std::string::npos);
    // The wait above covered only the script, so the other two files get up to ten seconds more.
    EXPECT_TRUE(eventually([&] { return !fs::exists(job) && !fs::exists(destination); }, 10));
    EXPECT_FALSE(fs::exists(script.wstring() + L".claim"));
    EXPECT_EQ(text_of(runs.path() / "notes.txt"), "the user's own");
}


// The processes named `exe` (any case) whose parent is `parent`.
std::vector<DWORD> children_named(DWORD parent, const wchar_t* exe) {
    std::vector<DWORD> out;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // A failed snapshot looks the same as no children; the caller polls, so it simply tries again.
    if (snapshot == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, exe) == 0)
            out.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return out;
}

bool still_running(DWORD pid) {
    // An ended process can still be opened while someone holds a handle to it, as the stall test
    // does for the runner. So opening it proves nothing, and the zero wait decides: a timeout
    // means it is still running.
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return false;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

// A production whose status stops moving for longer than the stall limit
// (two seconds here, one large still being rendered): the queue ends the
// runner and the render helper it started, and counts the run failed; the
// run's files go.
TEST(RunQueueOnTheRealRunner, AStalledRunnerIsEndedWithItsRenderHelper) {
    const fs::path samples = tw_test::sample_folder("samples-assimp-stl", "fetch-model-samples.sh");
    if (samples.empty() || !fs::exists(samples / "Spider_binary.stl"))
        GTEST_SKIP() << "the assimp STL samples are not at hand";
    tw_test::TempDir profile, runs, models;
    fs::create_directories(profile.path() / "Documents" / "Tarnwick");
    const fs::path model = models.path() / "spider.stl";
    fs::copy_file(samples / "Spider_binary.stl", model);
    const EnvironmentValue home(L"USERPROFILE", profile.path().wstring());
    const EnvironmentValue folder(L"TARNWICK_RUNS_DIR", runs.path().wstring());
    const EnvironmentValue name(L"TARNWICK_RUNNER_NAME", L"stall-" + std::to_wstring(GetCurrentProcessId()));
    set_runner_settings({widen(TW_VIEW_EXE), 2000});

    const std::wstring stem = std::to_wstring(GetCurrentProcessId()) + L"_stall";
    const fs::path script = runs.path() / (stem + L".twds");
    const fs::path destination = runs.path() / (stem + L".destination.ini");
    write_text(script, open_line(model.wstring()));
    // 4096 by 4096 is 16,777,216 pixels, against 1,536 for the 48 by 32 shot, so that the render
    // outlasts the 2000 ms limit; a shot finished sooner would be counted as done.
    write_text(destination, "version = 1\n\nname = Large\nf.shots = 1\nf.s0.role = hero\nf.s0.w = 4096\n"
                            "f.s0.h = 4096\nf.s0.record_samples = 2\n");
    const RunCounts before = run_counts();
    RunJob job;
    job.script = script.wstring();
    job.destination = L"Large";
    job.edited_destination = destination.wstring();
    ASSERT_TRUE(enqueue_run(std::move(job)));
    // 0 stands for not seen yet. Both ids have to be caught while the processes live, since a
    // snapshot lists only running ones.
    DWORD runner = 0, helper = 0;
    HANDLE runner_handle = nullptr;
    const bool ended = eventually(
        [&] {
            if (!runner) {
                const std::vector<DWORD> r = children_named(GetCurrentProcessId(), L"tarnwick_view.exe");
                if (!r.empty()) {
                    runner = r.front();
                    // Opened while the runner is alive: the handle keeps its exit code readable
                    // after the end and its id from being given to another process. The query
                    // right is for GetExitCodeProcess.
                    runner_handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, runner);
                }
            }
            if (runner && !helper) {
                // Looked for under the runner's id, so a render helper started by some other
                // viewer is not mistaken for this one.
                const std::vector<DWORD> h = children_named(runner, L"tarnwick_render.exe");
                if (!h.empty()) helper = h.front();
            }
            return run_counts().waiting == before.waiting;
        },
        180);
    set_runner_settings({});
    ASSERT_TRUE(ended);
    const RunCounts after = run_counts();
    EXPECT_EQ(after.failed - before.failed, 1u);
    EXPECT_EQ(after.done - before.done, 0u);
    ASSERT_NE(runner, 0u) << "the runner was never seen";
    // Without these two checks an id of 0 would pass the next test for nothing, as
    // still_running(0) cannot open a process and returns false.
    ASSERT_NE(helper, 0u) << "the runner's render helper was never seen";
    EXPECT_TRUE(eventually([&] { return !still_running(runner) && !still_running(helper); }, 30));
    // Ended, not closed: a closed runner leaves with 0.
    ASSERT_NE(runner_handle, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(runner_handle, &code));
    // A runner still alive would give 259 (STILL_ACTIVE) here, so 1 also tells that it has ended.
    EXPECT_EQ(code, 1u);
    CloseHandle(runner_handle);
    // The job file is checked too, though this test wrote none itself; its name is the script's
    // with .job added.
    for (const fs::path& f : {script, destination, fs::path(script.wstring() + L".job")})
        EXPECT_FALSE(fs::exists(f)) << f;
}

}  // namespace
