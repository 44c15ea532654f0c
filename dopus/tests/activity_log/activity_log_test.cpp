// The session log under wine: entries another process pushes into its ring
// reach the file line by line, 128 at most behind, named by the local time.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "activity_test_support.h"
#include "log_capture.h"
#include "peer/activity_entries.h"
#include "tarnwick/viewer/activity.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// TARNWICK_ACTIVITY_DIR for one test, put back after it.
class ActivityDir {
public:
    explicit ActivityDir(const std::filesystem::path& folder) {
        wchar_t old[272];
        const DWORD n = GetEnvironmentVariableW(L"TARNWICK_ACTIVITY_DIR", old, 272);
        // The call returns 0 for a missing variable and, on success, the length without the
        // terminator; below 272 the whole value fitted into the buffer.
        had_ = n > 0 && n < 272;
        if (had_) old_ = old;
        SetEnvironmentVariableW(L"TARNWICK_ACTIVITY_DIR", folder.wstring().c_str());
    }
    // A null value removes the variable, so a test that began without it ends without it.
    ~ActivityDir() { SetEnvironmentVariableW(L"TARNWICK_ACTIVITY_DIR", had_ ? old_.c_str() : nullptr); }

private:
    bool had_ = false;
    std::wstring old_;
};

std::vector<std::filesystem::path> logs_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    // A folder that was never made counts as one without logs; the iterator below would throw on
    // it.
    if (!std::filesystem::is_directory(folder, ignored)) return found;
    for (const auto& item : std::filesystem::directory_iterator(folder)) found.push_back(item.path());
    // Directory order is unspecified, so the paths are sorted to give a stable result.
    std::sort(found.begin(), found.end());
    return found;
}

// Splits at line feeds and keeps empty lines between them. A final line feed adds no empty line:
// "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // Without a further line feed, end is npos and the count is huge; substr cuts it at the
        // end of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string file_text(const std::filesystem::path& path) {
    // Binary mode keeps carriage returns, so the comparisons see the bytes as written.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opens the ring of `name` once the writer has made it.
std::shared_ptr<platform::ActivityRing> wait_for_ring(const std::string& name) {
    // At most 3000 tries 10 ms apart, about 30 s, then null.
    for (int i = 0; i < 3000; ++i) {
        if (auto ring = platform::ActivityRing::open(name)) return ring;
        Sleep(10);
    }
    return nullptr;
}

// Stops the log and gives its thread time to drain and close the file.
void stop_and_settle(ActivityLog& log) {
    log.stop();
    Sleep(800);
}

}  // namespace

// Covers the text of one entry: 250 us is shown as 0.25 ms, each detail line is indented by six
// spaces, and blank detail lines are left out.
TEST(ActivityLog, FormatsEntriesAsHeaderAndIndentedCommandLines) {
    platform::ActivityEntry e;
    e.time_ms = 1'790'000'000'000ull;
    e.revision = 7;
    e.duration_us = 250;
    e.phrase = "Moved Chair.";
    // Taken from the formatter itself, so the expected text fits whatever time zone the test runs
    // in.
    const std::string time = format_local_time(e.time_ms, false);
    EXPECT_EQ(format_log_entry(e), time + "  revision 7  0.25 ms  Moved Chair.\n");
    e.detail = "first\n\nsecond\n";
    EXPECT_EQ(format_log_entry(e), time + "  revision 7  0.25 ms  Moved Chair.\n      first\n      second\n");
    // The line feed splits the detail, while the carriage return before it stays in the line and
    // is written out as the visible text \x0d.
    e.detail = "\nonly\r\n";
    EXPECT_EQ(format_log_entry(e), time + "  revision 7  0.25 ms  Moved Chair.\n      only\\x0d\n");
    // Written raw, this phrase would begin a second line that looks like a real header. Its line
    // break must come out as \x0d\x0a in text, leaving one line.
    e.phrase = "A.\r\n" + time + "  revision 99  0.00 ms  Forged.";
    e.detail.clear();
    const std::vector<std::string> lines = lines_of(format_log_entry(e));
    ASSERT_EQ(lines.size(), 1u) << "one header line, whatever the phrase holds";
    EXPECT_NE(lines[0].find("A.\\x0d\\x0a"), std::string::npos);
    // The second form goes into file names, where Windows allows no colon.
    EXPECT_EQ(format_local_time(e.time_ms, true).find(':'), std::string::npos);
    EXPECT_EQ(format_local_time(e.time_ms, true).size(), 19u);
}

TEST(ActivityLog, CopiesAnotherProcessesEntriesAsTheyArrive) {
    tw_test::TempDir dir;
    // Three levels that do not exist yet, so the log has to make the whole path.
    const std::filesystem::path folder = dir / "made" / "on" / "demand";
    ActivityDir env(folder);
    const std::string name = activity_test::unique_name("log");
    activity_test::Writer writer({L"push", std::wstring(name.begin(), name.end()), L"40", L"15", L"1500"});
    ASSERT_TRUE(writer.started());
    std::shared_ptr<platform::ActivityRing> ring = wait_for_ring(name);
    ASSERT_NE(ring, nullptr);
    ActivityLog log;
    EXPECT_TRUE(log.start(ring));
    EXPECT_FALSE(log.start(ring)) << "a running log does not start again";
    // The writer must have ended before the log is stopped, or later entries would be missing from
    // the file.
    ASSERT_EQ(writer.wait(60000), 0u);
    stop_and_settle(log);
    const std::vector<std::filesystem::path> files = logs_in(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".log");
    std::string expected;
    for (uint64_t n = 1; n <= 40; ++n) expected += format_log_entry(activity_peer::entry(n));
    // Compared line by line so that a failure names the first line that differs.
    const std::vector<std::string> got = lines_of(file_text(files[0])), want = lines_of(expected);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

TEST(ActivityLog, AWriterFarAheadLeavesTheNewest128InOrder) {
    tw_test::TempDir dir;
    ActivityDir env(dir.path());
    const std::string name = activity_test::unique_name("ahead");
    activity_test::Writer writer({L"push", std::wstring(name.begin(), name.end()), L"300", L"0", L"3000"});
    std::shared_ptr<platform::ActivityRing> ring = wait_for_ring(name);
    ASSERT_NE(ring, nullptr);
    // The log starts only after all 300 entries are in the ring, which puts it further behind than
    // the ring reaches. The wait lasts about 15 s at most.
    for (int i = 0; i < 3000 && ring->head() < 300; ++i) Sleep(5);
    ASSERT_EQ(ring->head(), 300u);
    ActivityLog log;
    ASSERT_TRUE(log.start(ring));
    stop_and_settle(log);
    const std::vector<std::filesystem::path> files = logs_in(dir.path());
    ASSERT_EQ(files.size(), 1u);
    std::string expected;
    // 300 - 128 + 1 = 173 is the oldest entry still held; entries 1 to 172 must not appear.
    for (uint64_t n = 173; n <= 300; ++n) expected += format_log_entry(activity_peer::entry(n));
    EXPECT_EQ(file_text(files[0]), expected);
}

TEST(ActivityLog, NoEntryLeavesNoFileAndAStoppedLogStartsAgain) {
    tw_test::TempDir dir;
    const std::filesystem::path folder = dir / "never";
    ActivityDir env(folder);
    const std::string name = activity_test::unique_name("quiet");
    auto ring = std::shared_ptr<platform::ActivityRing>(platform::ActivityRing::create(name));
    ASSERT_NE(ring, nullptr);
    ActivityLog log;
    // A refused null ring must not leave the log marked as running, since the next start has to
    // succeed.
    EXPECT_FALSE(log.start(nullptr));
    ASSERT_TRUE(log.start(ring));
    stop_and_settle(log);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "no entry, no folder";
    auto again = std::shared_ptr<platform::ActivityRing>(platform::ActivityRing::create(name + "-2"));
    ASSERT_TRUE(log.start(again));
    again->push(activity_peer::entry(1));
    stop_and_settle(log);
    // One file in all: the first run had no entry and left none, the second wrote its single
    // entry.
    EXPECT_EQ(logs_in(folder).size(), 1u);
}

TEST(ActivityLog, AllSixteenNamesTakenIsToldAndNothingIsWritten) {
    tw_test::TempDir dir;
    ActivityDir env(dir.path());
    // Every name the log could take in the next few seconds.
    const uint64_t now = unix_time_ms();
    // Four stamps one second apart with 16 names each, 64 files, so the names stay taken if the
    // clock moves on before the log opens its file. Attempt 1 has no number; the others run from "
    // (2)" to " (16)".
    for (uint64_t k = 0; k < 4; ++k) {
        const std::string stamp = format_local_time(now + k * 1000, true);
        for (int attempt = 1; attempt <= 16; ++attempt) {
            const std::string file = stamp + (attempt == 1 ? "" : " (" + std::to_string(attempt) + ")") + ".log";
            std::ofstream(dir / file) << "taken";
        }
    }
    auto ring = std::shared_ptr<platform::ActivityRing>(platform::ActivityRing::create(activity_test::unique_name("full")));
    ASSERT_NE(ring, nullptr);
    tw_test::WarnLines::get().take();
    ActivityLog log;
    // Starting succeeds although no name is free, because the file is opened only for the first
    // entry.
    ASSERT_TRUE(log.start(ring));
    ring->push(activity_peer::entry(1));
    stop_and_settle(log);
    EXPECT_EQ(tw_test::WarnLines::get().matching("activity: the session log could not be opened").size(), 1u);
    // Checks every file in the folder, so an overwritten one and an additional one would both
    // fail.
    for (const auto& file : logs_in(dir.path())) EXPECT_EQ(file_text(file), "taken");
    // The first attempt's name, then " (2)": the two names a second gives.
    const std::wstring first = session_log_path(1), second = session_log_path(2);
    EXPECT_EQ(first.substr(first.size() - 4), L".log");
    EXPECT_EQ(second.substr(second.size() - 8), L" (2).log");
}
