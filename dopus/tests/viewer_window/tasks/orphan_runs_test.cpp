// Taking up orphaned runs: only this user's runs, only from the runs folder
// (the per-user one here), never over the network, each one logged, once per process.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "log_capture.h"
#include "tarnwick/viewer/window_messages.h"
#include "test_support.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/tasks/orphan_runs.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

TEST(OrphanRuns, WhichProcessesResume) {
    struct Case {
        const wchar_t* command_line;
        const wchar_t* program;
        bool wanted;
    };
    const Case cases[] = {
        {L"dopus.exe", L"C:\\Program Files\\GPSoftware\\Directory Opus\\dopus.exe", true},
        {L"x", L"C:\\Tools\\TARNWICK_VIEW.EXE", true},
        {L"tarnwick_view.exe --serve --hidden", L"C:\\Tools\\tarnwick_view.exe", false},
        {L"explorer.exe", L"C:\\Windows\\explorer.exe", false},
        {L"prevhost.exe", L"C:\\Windows\\system32\\prevhost.exe", false},
        {L"", L"dopus.exe.bak", false},
    };
    for (const Case& c : cases) EXPECT_EQ(wants_orphan_resume(c.command_line, c.program), c.wanted) << c.program;
}

TEST(OrphanRuns, NetworkPaths) {
    struct Case {
        const wchar_t* path;
        bool network;
    };
    const Case cases[] = {
        {L"\\\\server\\share\\runs", true}, {L"//server/share/runs", true}, {L"\\\\?\\UNC\\server\\share", true},
        {L"\\\\?\\C:\\runs", false},         {L"C:\\runs", false},           {L"runs\\job.twds", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_network_path(c.path), c.network) << fs::path(c.path).string();
}

class OrphanRunsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder = per_user_runs_folder();
        ASSERT_FALSE(folder.empty());
        fs::create_directories(folder);
        // One file per test process: ctest runs the cases side by side.
        own = fs::path(folder) / (L"orphan_test_" + std::to_wstring(GetCurrentProcessId()) + L"_1.twds");
        std::ofstream(own) << "run\n";
        tw_test::WarnLines::get().take();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(own, ec);
    }
    std::wstring folder;
    fs::path own;
};

TEST_F(OrphanRunsFolder, OnlyRunsInsideThePerUserFolderThatThisUserOwnsAreTakenUp) {
    EXPECT_TRUE(owned_by_current_user(own.wstring()));
    struct Case {
        std::wstring file;
        bool taken;
        const char* refusal;
    };
    const Case cases[] = {
        {own.wstring(), true, nullptr},
        {folder + L"\\..\\elsewhere.twds", false, "outside the runs folder"},
        {folder + L"x\\job.twds", false, "outside the runs folder"},  // a sibling folder whose name starts alike
        {L"\\\\server\\share\\job.twds", false, "outside the runs folder"},
        {folder + L"\\missing.twds", false, "does not belong to this user"},
    };
    size_t calls = 0;
    const size_t taken = take_up_orphan_runs_checked(
        folder, [&](const std::wstring& given, const std::function<bool(const std::wstring&)>& may_take) {
            ++calls;
            EXPECT_EQ(given, folder);
            size_t n = 0;
            for (const Case& c : cases) {
                tw_test::WarnLines::get().take();
                const bool got = may_take(c.file);
                EXPECT_EQ(got, c.taken) << fs::path(c.file).string();
                if (c.refusal) {
                    EXPECT_EQ(tw_test::WarnLines::get().matching(c.refusal).size(), 1u);
                }
                n += got ? 1 : 0;
            }
            return n;
        });
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(taken, 1u);
}

TEST_F(OrphanRunsFolder, AnyOtherFolderIsRefusedWithoutLookingInside) {
    const struct {
        std::wstring folder;
    } cases[] = {{fs::temp_directory_path().wstring()}, {L"\\\\server\\share\\Tarnwick\\runs"}, {folder + L"\\sub"}};
    for (const auto& c : cases) {
        tw_test::WarnLines::get().take();
        bool called = false;
        EXPECT_EQ(take_up_orphan_runs_checked(c.folder,
                                              [&](const std::wstring&, const std::function<bool(const std::wstring&)>&) {
                                                  called = true;
                                                  return size_t(1);
                                              }),
                  0u);
        EXPECT_FALSE(called);
        EXPECT_EQ(tw_test::WarnLines::get().matching("only from the runs folder").size(), 1u);
    }
}

TEST_F(OrphanRunsFolder, ResumesOncePerProcessOnAJob) {
    std::atomic<int> runs{0};
    auto take_up = [&](const std::wstring&, const std::function<bool(const std::wstring&)>&) {
        runs.fetch_add(1);
        return size_t(0);
    };
    EXPECT_FALSE(resume_orphan_runs_once(L"tarnwick_view.exe --serve", L"tarnwick_view.exe", take_up));
    EXPECT_TRUE(resume_orphan_runs_once(L"dopus.exe", L"C:\\Opus\\dopus.exe", take_up));
    EXPECT_FALSE(resume_orphan_runs_once(L"dopus.exe", L"C:\\Opus\\dopus.exe", take_up));
    EXPECT_TRUE(tw_test::eventually([&] { return runs.load() == 1; }, 10));
    Sleep(50);
    EXPECT_EQ(runs.load(), 1);
}

// The window's take-up message starts the same job at any time: a run file
// whose queuing process has ended and whose script is gone is cleared from
// the runs folder.
TEST(OrphanRuns, TheWindowsTakeUpMessageStartsTheJob) {
    tw_test::TempDir dir;
    testing::ScopedVariable folder(L"TARNWICK_RUNS_DIR", dir.path().wstring());
    const fs::path job = dir / "4294967000_1.twds.job";  // no such process, no such script
    std::ofstream(job) << "runner tarnwick\n";
    ASSERT_TRUE(fs::exists(job));
    HWND w = testing::make_viewer_window(0, 320, 240, false);
    ASSERT_TRUE(w);
    ASSERT_TRUE(PostMessageW(w, VWM_TAKE_UP_RUNS, 0, 0));
    EXPECT_TRUE(testing::pump_until([&] { return !fs::exists(job); }, 10000)) << "the orphaned run file stayed";
    DestroyWindow(w);
}

}  // namespace
}  // namespace tarnwick::dopus
