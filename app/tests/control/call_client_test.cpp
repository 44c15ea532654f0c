// The --call client against the fake serving viewer: exit codes, printed
// answers, the viewer it starts and how, pictures written, jobs waited for
// and the file a job wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_test_support.h"
#include "control/control_route.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/control_channel.h"
#include "test_support.h"

namespace {

using app_test::drive;

std::wstring endpoint(const char* name) {
    // The process id keeps test programs running at the same time away from each other's viewer:
    // "codes" in process 1234 gives codes-1234.
    return tarnwick::widen(std::string(name) + "-" + std::to_string(GetCurrentProcessId()));
}

std::string temp_file(const std::wstring& name) {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW ends the folder with a backslash, so the name is simply appended. A file that
    // cannot be opened gives an empty string, which then fails the caller's comparison.
    std::ifstream in(std::filesystem::path(std::wstring(buffer, n) + name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ends the fake viewer of an endpoint.
void quit(const std::wstring& name) {
    // The word travels as a batch on standard input, and the result is not looked at. Call this
    // last for a name, since a later call on it would start a new viewer.
    drive({L"--serve-name", name, L"--call", L"apply", L"-"}, "quit\n");
}

// Exit 64 stands for words or input the client turns down, 2 for an answer such as refused, busy
// or stale, and 0 for ok and also for partial. All rows share one endpoint, so a viewer started by
// one row serves the later ones.
TEST(CallClient, ExitCodesAndOutput) {
    const std::wstring name = endpoint("codes");
    // The fake viewer echoes each request after the summary, so the rows show what was really
    // sent. A job wait of 0 goes out as 60000 ms, 900000 is cut to 600000, and a cancel waits 0. A
    // batch of 1048576 bytes, exactly 1 MiB, passes and one byte more is turned down. The run row
    // prints two answers, the apply's and then the finished job's.
    const struct {
        std::vector<std::wstring> words;
        std::string input;
        DWORD exit_code;
        std::string output;  // the start of what is printed
    } cases[] = {
        {{L"--call"}, "", 64, "usage: tarnwick_view.exe --call status | get"},
        {{L"--call", L"frob"}, "", 64, "usage: "},
        {{L"--call", L"status", L"now"}, "", 64, "usage: "},
        {{L"--call", L"look", L"--size", L"16385"}, "", 64, "usage: "},
        {{L"--call", L"apply", L"--base"}, "", 64, "cannot read --base\n"},
        {{L"--call", L"apply", L"no such file.twds"}, "", 64, "cannot read no such file.twds\n"},
        {{L"--call", L"get", L"light.*", L"floor.on"}, "", 0, "ok, revision 40\nget light.* floor.on since 0 form 0\n"},
        {{L"--call", L"list", L"controls", L"2"}, "", 0, "ok, revision 40\nget list controls 2 since 0"},
        {{L"--call", L"apply", L"-", L"--dry-run", L"--base", L"9"}, "a = 1\nb = 2\n", 0,
         "ok, revision 12, applied 2\napply mode 3 base 9\na = 1\n"},
        {{L"--call", L"apply"}, "partial\n", 0, "partial, revision 12, applied 1\n"},
        {{L"--call", L"apply", L"-"}, "refuse\n", 2, "refused, revision 12, applied 1\n"},
        {{L"--call", L"apply", L"-"}, std::string(1048576, 'a'), 0, "ok, revision 12\napply mode 0 base 0\naaa"},
        {{L"--call", L"apply", L"-"}, std::string(1048577, 'a'), 64,
         "the batch is 1048577 bytes; a batch holds at most 1 MiB\n"},
        {{L"--call", L"apply", L"-"}, "busy\n", 2, "busy, "},
        {{L"--call", L"get", L"stale"}, "", 2, "stale, "},
        {{L"--call", L"pick", L"3", L"10", L"20"}, "", 0, "ok, revision 7\npick 3 10 20"},
        {{L"--call", L"job", L"wait", L"2", L"0"}, "", 0, "ok, revision 7\njob action 0 id 2 wait 60000"},
        {{L"--call", L"job", L"wait", L"2", L"900000"}, "", 0, "ok, revision 7\njob action 0 id 2 wait 600000"},
        {{L"--call", L"job", L"cancel", L"4"}, "", 0, "ok, revision 7\njob action 1 id 4 wait 0"},
        {{L"--call", L"run", L"shot", L"a b", L"k=v"}, "", 0,
         "ok, revision 12, applied 1, job 5\napply mode 0 base 0\nrun \"shot\" \"a b\" k=v\n\nok, revision 7\njob 5 "
         "done after waiting up to 600000 ms\n"},
    };
    for (const auto& c : cases) {
        // The endpoint has to come before the row's words, because --call takes everything after
        // it as its own.
        std::vector<std::wstring> args = {L"--serve-name", name};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const app_test::Run r = drive(args, c.input);
        std::string shown;
        for (const auto& w : c.words) shown += "[" + tarnwick::narrow(w) + "]";
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exit_code, c.exit_code) << shown << "\n" << r.output;
        // Only the beginning is compared, as the echo of the largest batch is long. An output
        // shorter than expected makes substr return what there is, so the check fails without
        // throwing.
        EXPECT_EQ(r.output.substr(0, c.output.size()), c.output) << shown;
    }
    quit(name);
}

TEST(CallClient, EndpointNamesAreRefusedBeforeAnythingStarts) {
    // One name with a space and a switch in it, one a single character over the limit of 48, and
    // one with a quote.
    for (const std::wstring& bad : {std::wstring(L"x --agent"), std::wstring(49, L'a'), std::wstring(L"a\"b")}) {
        const app_test::Run r = drive({L"--serve-name", bad, L"--call", L"status"});
        EXPECT_EQ(r.exit_code, 64u) << tarnwick::narrow(bad);
        // With position 0, rfind matches at the start only, so this asks whether the output begins
        // with the text.
        EXPECT_EQ(r.output.rfind("--serve-name takes 1 to 48", 0), 0u) << r.output;
    }
}

TEST(CallClient, StartsTheViewerWithItsOwnSwitchesQuoted) {
    const std::wstring name = endpoint("start.me_1");
    const app_test::Run r = drive({L"--serve-name", name, L"--hidden", L"--call", L"status"});
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    // The fake viewer leaves its arguments in this file, one to a line. The client adds --serve
    // itself and passes on the --hidden that stood before --call; the call's own words are not
    // among them.
    EXPECT_EQ(temp_file(L"fake_viewer_" + name + L".args"), "--serve\n--hidden\n--serve-name\n" + tarnwick::narrow(name) + "\n");
    quit(name);

    // No program to start: the call ends at once with exit 1.
    const app_test::Run none = drive({L"--serve-name", endpoint("nobody"), L"--viewer", L"C:\\no such\\viewer.exe",
                                      L"--call", L"status"});
    // Exit 1 keeps a viewer that could not be started apart from bad words (64) and a refused
    // request (2).
    EXPECT_EQ(none.exit_code, 1u);
    EXPECT_EQ(none.output, "no Tarnwick viewer is serving, and none could be started\n");
}

// Four connections that say nothing take every pipe instance; the server
// closes them once they have been idle a while, and the call is answered.
TEST(CallClient, FourIdleConnectionsDoNotLockACallOut) {
    const std::wstring name = endpoint("held");
    // Starts the viewer, so that its pipe exists: the opens below use OPEN_EXISTING and would fail
    // without it.
    ASSERT_EQ(drive({L"--serve-name", name, L"--call", L"status"}).exit_code, 0u);
    const std::wstring pipe = tarnwick::widen(tarnwick::platform::control_pipe_name(tarnwick::narrow(name)));
    std::vector<tarnwick::PipeHandle> held;
    for (int i = 0; i < 4; ++i) {
        // Nothing is written to these handles, and the vector keeps them open during the call, so
        // it is the server that has to give an instance up.
        held.emplace_back(CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.back()) << i << " GetLastError " << GetLastError();
    }
    const app_test::Run r = drive({L"--serve-name", name, L"--call", L"status"});
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(r.output.rfind("ok", 0), 0u) << r.output;
    quit(name);
}

// A route kept between calls, as the MCP server keeps it, outlives the
// server closing its idle connection: the next call connects again.
TEST(CallClient, ARouteCallsAgainAfterItsIdleConnectionWasClosed) {
    const std::wstring name = endpoint("idle");
    // The driver starts the viewer, so the route made below finds one serving and need not start
    // one from the test program.
    ASSERT_EQ(drive({L"--serve-name", name, L"--call", L"status"}).exit_code, 0u);
    tarnwick::app::RouteOptions options;
    options.endpoint_name = tarnwick::narrow(name);
    tarnwick::app::ControlRoute route(options);
    tarnwick::app::ToolCall status;
    status.tool = "status";
    ASSERT_TRUE(route.call(status).answered);
    // One second more than the server's idle limit. It is read from the default limits, so the
    // wait follows a change there, but it is long enough only for a server that uses those
    // defaults.
    Sleep(tarnwick::platform::ControlServerLimits{}.idle_ms + 1000);
    const tarnwick::app::RouteResult again = route.call(status);
    EXPECT_TRUE(again.answered) << again.error;
    EXPECT_EQ(again.status, 0u);
    quit(name);
}

TEST(CallClient, LookWritesThePicture) {
    const std::wstring name = endpoint("look");
    tw_test::TempDir dir;
    const std::wstring out = (dir / "F.png").wstring();
    app_test::Run r = drive({L"--serve-name", name, L"--call", L"look", L"--png", L"--size", L"320x240", L"--out", out});
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    const auto png = tw_test::read_all(dir / "F.png");
    // The signature of a PNG file is 8 bytes long, so this asks for more than that and also guards
    // the index below.
    ASSERT_GT(png.size(), 8u);
    // The signature starts with the byte 0x89, which puts the 'P' of "PNG" at index 1.
    EXPECT_EQ(png[1], 'P');
    // The answer's summary comes first, then a line with the path, the picture's size and the byte
    // count, which must be the length of the file on disk.
    EXPECT_EQ(r.output, "ok, revision 7, look 1, 320x240\n" + tarnwick::narrow(out) + " 320x240 " +
                            std::to_string(png.size()) + " bytes\n");

    // Without --out: the temporary folder; a side past 2048 is asked as 2048.
    r = drive({L"--serve-name", name, L"--call", L"look", L"--size", L"4000x100"});
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    // Only the side that is too long is cut, so 4000x100 becomes 2048x100 and the proportions
    // change. The 2 is the number of the look, which the file name in the next check carries too.
    EXPECT_NE(r.output.find("look 2, 2048x100\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("tarnwick_look_2.jpg 2048x100 13 bytes\n"), std::string::npos) << r.output;

    r = drive({L"--serve-name", name, L"--call", L"look", L"--out", (dir / "no folder" / "F.jpg").wstring()});
    // The missing folder is not created. The viewer did answer, but a picture that could not be
    // saved still makes the call fail with 2.
    EXPECT_EQ(r.exit_code, 2u);
    EXPECT_NE(r.output.find("\nthe picture could not be written to "), std::string::npos) << r.output;
    quit(name);
}

TEST(CallClient, ScriptPrintsOnlyARegularWrittenFile) {
    const std::wstring name = endpoint("script");
    app_test::Run r = drive({L"--serve-name", name, L"--call", L"script"});
    EXPECT_EQ(r.exit_code, 0u);
    // A bare script call prints the text of the file the job wrote, without the usual "ok,
    // revision" lines.
    EXPECT_EQ(r.output, "# saved by the fake viewer\nopen \"model.glb\"\n");

    // A folder and a pipe named after "wrote " are not read: the answers are
    // printed instead.
    for (const wchar_t* stem : {L"folder", L"pipe"}) {
        r = drive({L"--serve-name", name, L"--call", L"script", L"save", stem});
        EXPECT_EQ(r.exit_code, 0u);
        EXPECT_NE(r.output.find("\nwrote "), std::string::npos) << r.output;
        // The apply's summary still comes first, with the job's "wrote " line somewhere after it,
        // and the exit code stays 0 although no file was printed.
        EXPECT_EQ(r.output.rfind("ok, revision 12, applied 1, job ", 0), 0u) << r.output;
    }
    quit(name);
}

}  // namespace
