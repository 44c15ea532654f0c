/*
 * Checks the rotating file sink and the debugger sink, together with the level names, the level
 * setting and folder creation. The fixture points the local data root at a temporary folder, from
 * which the log's path follows. Records are made by hand with a fixed thread tag, so apart from
 * the time the written line can be compared exactly. The root and the level variable belong to the
 * whole process and are reset after each test.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tarnwick/base/sys.h"
#include "tarnwick/viewer/log_sinks.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// A null `file` stands for a record without a position. The time is the current one, so tests
// match it by pattern and not by value.
LogRecord make_record(int32_t level, std::string text, const char* file = "codec", int32_t line = 88) {
    LogRecord r;
    r.level = level;
    r.text = std::move(text);
    r.file = file;
    r.line = line;
    r.thread_tag = 48213;
    r.time = sys_time_ticks();
    return r;
}

std::string read_text(const std::filesystem::path& path) {
    auto bytes = tw_test::read_all(path);
    return std::string(bytes.begin(), bytes.end());
}

// Points the local data root at a temporary folder for one test.
struct LogSinkTest : ::testing::Test {
    tw_test::TempDir dir;
    void SetUp() override { set_local_data_folder(dir.path().wstring()); }
    void TearDown() override {
        set_local_data_folder(L"");
        SetEnvironmentVariableW(L"TARNWICK_LOG_LEVEL", nullptr);
    }
    // Spells the expected layout out separately, so that comparing it with log_file_path() is a
    // real check of that function.
    std::filesystem::path log_path() const { return dir.path() / "Tarnwick" / "logs" / "tarnwick.log"; }
};

}  // namespace

TEST_F(LogSinkTest, FileLinesHaveStampLevelTagTextAndPosition) {
    // The folders below the root don't exist yet, so the sink has to create them. The file is read
    // while the sink is still alive, so a line must be on disk and readable by others once write
    // returns.
    auto sink = make_rotating_file_sink();
    sink->write(make_record(log_warn, "some message"));
    sink->write(make_record(log_info, "no position", nullptr));
    const std::string text = read_text(log_path());
    const std::regex shape(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[WARN\\] \\[tid 48213\\] some message \\(codec:88\\)\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[INFO\\] \\[tid 48213\\] no position\n");
    // regex_match must cover the whole text, so an extra line, or a position after the second
    // message, fails the test.
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
    EXPECT_EQ(log_file_path(), log_path().wstring());
}

TEST_F(LogSinkTest, RotatesAtExactlyOneMebibyte) {
    // The log is filled in before any sink has run, so its folder must be made here.
    create_folders(log_path().parent_path().wstring());
    // One byte below the limit the line is appended, and the file may grow past the limit; exactly
    // at the limit the old file becomes ".1" and the new one holds just the fresh line.
    for (uint64_t size : {log_rotate_bytes - 1, log_rotate_bytes}) {
        std::error_code ignored;
        std::filesystem::remove(log_path().wstring() + L".1", ignored);
        tw_test::write_all(log_path(), std::vector<uint8_t>(size_t(size), 'x'));
        // A new sink for each size, so that it starts with the file already at that size.
        RotatingFileSink sink;
        sink.write(make_record(log_info, "next"));
        const bool rotated = std::filesystem::exists(log_path().wstring() + L".1");
        EXPECT_EQ(rotated, size == log_rotate_bytes) << size;
        if (rotated) {
            EXPECT_EQ(std::filesystem::file_size(log_path().wstring() + L".1"), size);
            EXPECT_LT(std::filesystem::file_size(log_path()), 200u);
        } else {
            EXPECT_GT(std::filesystem::file_size(log_path()), size);
        }
    }
}

TEST_F(LogSinkTest, NoRootMeansNoFileButNoFailure) {
    set_local_data_folder(L"");
    wchar_t saved[260];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, 260);
    // With the override cleared, this variable is the remaining source of a root; both must be
    // gone for the path to be empty.
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    EXPECT_TRUE(local_data_folder().empty());
    EXPECT_TRUE(log_file_path().empty());
    RotatingFileSink sink;
    EXPECT_TRUE(sink.path().empty());
    sink.write(make_record(log_error, "dropped"));
    make_debug_string_sink()->write(make_record(log_error, "to the debugger"));
    // The call returns 0 for an unset variable and the needed size, above 259, for a value that
    // doesn't fit; in both cases `saved` holds nothing to put back.
    if (n > 0 && n < 260) SetEnvironmentVariableW(L"LOCALAPPDATA", saved);
    EXPECT_FALSE(std::filesystem::exists(log_path()));
}

// What the debugger sink hands the system: the level-tagged line, nothing
// of the file, thread or time.
TEST_F(LogSinkTest, DebuggerSinkHandsOnTheTaggedLine) {
    // The lambda captures nothing, so the list it fills must be static. Being static it outlives a
    // run of the test and is cleared first.
    static std::vector<std::string> handed;
    handed.clear();
    DebugStringSink debugger([](const char* line) { handed.emplace_back(line); });
    debugger.write(make_record(log_error, "to the debugger"));
    debugger.write(make_record(log_debug, "a second line", nullptr));
    EXPECT_EQ(handed, (std::vector<std::string>{"[Tarnwick] [ERROR] to the debugger\n",
                                                 "[Tarnwick] [DEBUG] a second line\n"}));
}

TEST_F(LogSinkTest, LevelFromEnvironment) {
    // Names match exactly, in lower case and without spaces; anything else leaves the level at the
    // 2 it started with. "off" gives 6, one above the last named level, FATAL at 5.
    struct Case {
        const wchar_t* value;
        int32_t expected;
    } cases[] = {{L"off", 6},    {L"trace", 0}, {L"debug", 1},   {L"info", 2},
                 {L"warn", 3},   {L"error", 4}, {L"Debug", 2},   {L"fatal", 2},
                 {L"", 2},       {L" warn", 2}, {nullptr, 2},
                 {L"warnwarnwarnwarnwarnwarnwarnwarn", 2}};  // 32 characters: ignored
    for (const Case& c : cases) {
        SetEnvironmentVariableW(L"TARNWICK_LOG_LEVEL", c.value);
        int32_t level = 2;
        log_level_from_environment(level);
        EXPECT_EQ(level, c.expected) << (c.value ? std::filesystem::path(c.value).string() : "(unset)");
    }
}

TEST_F(LogSinkTest, NamesAndBuildKind) {
    const char* expected[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "?", "?"};
    for (int level = 0; level <= 7; ++level) EXPECT_STREQ(log_level_name(level), expected[level]);
    EXPECT_STREQ(log_level_name(-1), "?");
    EXPECT_STREQ(build_kind(), "release");
}

TEST_F(LogSinkTest, CreateFoldersMakesEveryLevel) {
    const auto deep = dir.path() / "a" / "b" / "c";
    std::wstring path = deep.wstring();
    // The path is handed over with forward slashes alone, so they must be taken as separators too.
    for (auto& c : path)
        if (c == L'\\') c = L'/';
    create_folders(path);
    EXPECT_TRUE(std::filesystem::is_directory(deep));
}
