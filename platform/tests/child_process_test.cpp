/*
 * Builds a command line from awkward arguments and lets Windows split it again, then starts real
 * programs to see how an exit code and a failed start are reported. The first test starts no
 * process; the second expects its helper in the test program's own folder.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "tarnwick/platform/child_process.h"

using namespace tarnwick::platform;

// Every argument comes back from CommandLineToArgvW as it went in, however
// it mixes blanks, quotes and backslashes.
TEST(ChildProcess, ArgumentsSurviveTheSplitUnchanged) {
    const std::vector<std::wstring> arguments = {
        L"plain",         L"",          L"two words",       L"say \"hi\"",    L"trailing\\",
        L"C:\\a b\\",     L"\\\\server\\share\\x", L"\\\"",  L"a\\\\\"b",     L"tab\there",
        L"--fault",       L"&& del *",  L"%PATH%",          L"\"",            L"\\\\",
    };
    const std::wstring line = make_command_line(L"C:\\Program Files\\Tarnwick\\tarnwick_render.exe", arguments);
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    // The program comes first in the split, so 15 arguments give a count of 16 and argument i is
    // found at split[i + 1].
    ASSERT_EQ(count, int(arguments.size()) + 1);
    EXPECT_STREQ(split[0], L"C:\\Program Files\\Tarnwick\\tarnwick_render.exe");
    for (size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(std::wstring(split[i + 1]), arguments[i]) << i;
    // The array and its strings are one block, so a single LocalFree releases them all.
    LocalFree(split);
    EXPECT_EQ(quote_argument(L"plain"), L"plain");
    EXPECT_EQ(folder_of_path(L"C:\\a\\b.exe"), L"C:\\a");
}

TEST(ChildProcess, ReportsTheExitCodeAndAProgramThatCannotStart) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring folder = folder_of_path(std::wstring(self, n));
    // The stand-in helper answers a command line it does not know with its usage code.
    const ChildOutcome usage = run_child(folder + L"\\transport_peer.exe", {L"--what"}, nullptr);
    EXPECT_TRUE(usage.started) << usage.error;
    EXPECT_EQ(usage.exit_code, 2u);
    const ChildOutcome missing = run_child(folder + L"\\no_such_program.exe", {}, nullptr);
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error.find("CreateProcessW failed"), std::string::npos) << missing.error;
}
