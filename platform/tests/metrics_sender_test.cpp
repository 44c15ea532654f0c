// The report sender's jobs for a window: one at a time, an outcome kept for
// each, the window's message posted whatever happened; uploads here go to a
// closed port on this machine, so they fail without leaving it.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "run_program.h"
#include "tarnwick/platform/metrics_assembly.h"
#include "tarnwick/platform/metrics_sender.h"
#include "tarnwick/platform/metrics_session.h"
#include "test_support.h"

using namespace tarnwick::platform;

namespace {

constexpr UINT job_done = WM_APP + 7;

struct MessageWindow {
    HWND hwnd = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ~MessageWindow() { DestroyWindow(hwnd); }
    // Waits for the job's message.
    bool wait_done(int timeout_ms = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            MSG msg;
            if (PeekMessageW(&msg, hwnd, job_done, job_done, PM_REMOVE)) return true;
            Sleep(5);
        }
        return false;
    }
};

}  // namespace

TEST(MetricsSender, JobsRunOneAtATimeAndLeaveOutcomes) {
    // A port on this machine that nothing listens on.
    set_report_upload_address(L"http://127.0.0.1:9");
    MessageWindow w;
    ASSERT_NE(w.hwnd, nullptr);

    // A send without a capture: nothing uploaded, and the window still hears.
    const uint64_t lone = start_send(w.hwnd, job_done, "note", L"");
    ASSERT_NE(lone, 0u);
    ASSERT_TRUE(w.wait_done());
    std::optional<JobOutcome> o = job_outcome(w.hwnd, lone);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->state, Job_NothingUploaded);

    ASSERT_TRUE(reopen_session("Local\\tarnwick-metrics-sender-" + std::to_string(ticks_now())).open);
    std::thread([] {
        begin_span(7);
        record_value(93, 3);
        end_span(7);
    }).join();
    const uint64_t capture = start_capture(w.hwnd, job_done, 320, 200);
    ASSERT_NE(capture, 0u);
    // A second starter while the job runs changes nothing.
    const uint64_t refused = start_resend(w.hwnd, job_done);
    ASSERT_TRUE(w.wait_done());
    if (refused != 0) {
        ASSERT_TRUE(w.wait_done());  // the capture had already ended
    }
    o = job_outcome(w.hwnd, capture);
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->no_session);
    EXPECT_EQ(o->facts.pane_width, 320u);
    EXPECT_EQ(o->facts.scene_objects, 3u);
    EXPECT_EQ(o->facts.records, 3u);
    EXPECT_TRUE(has_captured_report(w.hwnd));

    // The send writes the report and its summary, then the upload fails.
    tw_test::TempDir dir;
    const uint64_t send = start_send(w.hwnd, job_done, "slow\tpane", dir.path().wstring());
    ASSERT_NE(send, 0u);
    ASSERT_TRUE(w.wait_done());
    o = job_outcome(w.hwnd, send);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->state, Job_UploadFailed);
    EXPECT_EQ(o->upload.status, UploadStatus::NetworkFailed);
    ASSERT_FALSE(o->report_path.empty());
    const tarnwick::Result<MetricsReport> written = decode_report(tw_test::read_all(o->report_path));
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value().note, "slow\tpane");
    EXPECT_TRUE(std::filesystem::exists(summary_path(o->report_path)));
    EXPECT_FALSE(has_captured_report(w.hwnd));

    // Nothing was uploaded, so a resend has nothing to send.
    const uint64_t resend = start_resend(w.hwnd, job_done);
    ASSERT_TRUE(w.wait_done());
    EXPECT_EQ(job_outcome(w.hwnd, resend)->state, Job_NothingUploaded);
    close_session();
}

TEST(MetricsSender, ReportNamesDifferAndShutdownRefusesJobs) {
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) names.insert(report_file_name());
    EXPECT_EQ(names.size(), 50u);
    const std::string name = *names.begin();
    EXPECT_EQ(name.rfind("report-", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 10), ".twmetrics");

    MessageWindow w;
    shutdown_metrics();
    EXPECT_EQ(start_capture(w.hwnd, job_done, 1, 1), 0u);
    EXPECT_EQ(start_send(w.hwnd, job_done, "", L""), 0u);
    EXPECT_EQ(start_resend(w.hwnd, job_done), 0u);
    EXPECT_EQ(session_section(), nullptr);
}

// The stand-in for the metrics card, end to end up to the network: its
// report lands in the folder with every record of its four threads, and the
// upload to a closed port on this machine fails.
TEST(MetricsSender, UploadHostRecordsCapturesWritesAndSends) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path host = std::filesystem::path(std::wstring(self, n)).parent_path() / "metrics_upload_host.exe";
    ASSERT_TRUE(std::filesystem::exists(host));
    tw_test::TempDir dir;
    const std::string folder = dir.path().string();
    EXPECT_EQ(tw_test::run_program({host.string(), "http://127.0.0.1:9", "--note", "from the host", "--folder", folder}),
              1);
    std::vector<std::filesystem::path> reports;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() == ".twmetrics") reports.push_back(e.path());
    ASSERT_EQ(reports.size(), 1u);
    const tarnwick::Result<MetricsReport> r = decode_report(tw_test::read_all(reports[0]));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().note, "from the host");
    EXPECT_EQ(r.value().pane_width, 800u);
    size_t records = 0;
    for (const RecordBlock& b : r.value().blocks) records += b.records.size();
    EXPECT_EQ(records, 4u * 200 * 5);
    EXPECT_EQ(r.value().records_lost, 0u);
    EXPECT_TRUE(std::filesystem::exists(summary_path(reports[0].wstring())));
}
