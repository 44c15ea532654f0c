// The program itself, started as a child with its output in a pipe: what the
// command line's errors print and which exit code they give.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "main/parent_watch.h"
#include "samples.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/control_channel.h"

namespace tarnwick::app {
namespace {

struct ProgramRun {
    int exit_code = -1;
    std::string output;
    std::wstring box;  // the text of the message box it showed
};

std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

// The message box a process shows: a dialog titled "Tarnwick" of its own.
HWND box_of(DWORD process_id) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", L"Tarnwick"); w;
         w = FindWindowExW(nullptr, w, L"#32770", L"Tarnwick")) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == process_id) return w;
    }
    return nullptr;
}

// Runs the program with `args`, its standard output and error in one pipe;
// with `started_from_explorer`, with no standard handles at all (nor a
// console, as the tests have none), its message box read and answered.
ProgramRun run_view(const std::vector<std::wstring>& args, DWORD wait_ms = 30000, bool started_from_explorer = false) {
    const std::wstring program = widen(TW_VIEW_EXE);
    std::wstring command = quoted(program);
    for (const auto& a : args) command += L" " + quoted(a);
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 1 << 16)) return {};
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    if (!started_from_explorer) {
        startup.hStdOutput = write_end;
        startup.hStdError = write_end;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION process{};
    ProgramRun run;
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        CloseHandle(read_end);
        CloseHandle(write_end);
        return run;
    }
    CloseHandle(write_end);
    // Read what is there without ever blocking: a program that shows a
    // message box instead of writing would wait for a click, and is ended
    // after the wait (exit code 99).
    const auto drain = [&] {
        DWORD avail = 0;
        char buffer[4096];
        while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
            DWORD got = 0;
            if (!ReadFile(read_end, buffer, std::min<DWORD>(avail, sizeof(buffer)), &got, nullptr) || got == 0) break;
            run.output.append(buffer, got);
        }
    };
    const ULONGLONG deadline = GetTickCount64() + wait_ms;
    for (;;) {
        drain();
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
        if (HWND box = started_from_explorer && run.box.empty() ? box_of(process.dwProcessId) : nullptr) {
            wchar_t text[2048] = {};
            GetDlgItemTextW(box, 0xFFFF, text, 2048);  // the box's text is its static control 0xFFFF
            run.box = text[0] ? text : L"?";
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        if (GetTickCount64() > deadline) {
            TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
    }
    drain();
    CloseHandle(read_end);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exit_code = int(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return run;
}

std::string log_text() {
    wchar_t local[MAX_PATH] = {};
    GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    std::ifstream in(std::filesystem::path(std::wstring(local) + L"\\Tarnwick\\logs\\tarnwick.log"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Started with its output on a pipe (from a shell, or by a program that
// reads it), the program prints there and exits; the tests have no
// console, so nothing else would take the text.
TEST(Program, CommandLineErrors) {
    struct Case {
        std::vector<std::wstring> args;
        int exit_code;
        std::string starts;
    };
    const Case cases[] = {
        {{L"--bogus"}, 2, "Unknown option --bogus\n\nTarnwick viewer\n"},
        {{L"--bogus", L"--second"}, 2, "Unknown option --bogus\n\n"},
        {{L"--size"}, 2, "Unknown option --size\n\n"},
        {{L"--serve", L"--size", L"16385x10"}, 2, "--size takes WxH, such as 1280x720\n\nTarnwick viewer\n"},
        {{L"--help", L"--bogus"}, 0, "Tarnwick viewer\n\n  tarnwick_view.exe <file>"},
        {{L"-h"}, 0, "Tarnwick viewer\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = run_view(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << narrow(c.args[0]);
        EXPECT_EQ(run.output.rfind(c.starts, 0), 0u) << run.output;
        EXPECT_TRUE(run.box.empty());
    }
}

// Started from Explorer, with nowhere to print, it shows the text in a box
// and exits once the box is answered.
TEST(Program, CommandLineErrorsStartedFromExplorerShowABox) {
    const ProgramRun run = run_view({L"--bogus"}, 30000, true);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.box.rfind(L"Unknown option --bogus", 0), 0u) << narrow(run.box);
    EXPECT_EQ(run.output, "");
}

TEST(Program, MetricsRunNeedsAMetricsBuild) {
    const ProgramRun run = run_view({L"--metrics-run", L"C:\\no\\such\\scenario.txt", L"--metrics-out", L"C:\\r.twmetrics"});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(log_text().find("--metrics-run needs a metrics build"), std::string::npos);
    EXPECT_EQ(GetFileAttributesW(L"C:\\r.twmetrics"), INVALID_FILE_ATTRIBUTES);
}

// Starts the program without waiting; its process handle.
HANDLE start_view(const std::vector<std::wstring>& args) {
    const std::wstring program = widen(TW_VIEW_EXE);
    std::wstring command = quoted(program);
    for (const auto& a : args) command += L" " + quoted(a);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// The serving frame of `process`, hidden, once it is there; null after 30 s.
HWND frame_of(HANDLE process) {
    for (int i = 0; i < 300; ++i) {
        for (HWND w = FindWindowExW(nullptr, nullptr, L"TarnwickViewerFrame", nullptr); w;
             w = FindWindowExW(nullptr, w, L"TarnwickViewerFrame", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == GetProcessId(process)) return w;
        }
        Sleep(100);
    }
    return nullptr;
}

TEST(Program, ServesTheControlPipeOncePerEndpoint) {
    const std::wstring endpoint = L"frame-test-" + std::to_wstring(GetCurrentProcessId());
    HANDLE first = start_view({L"--serve", L"--hidden", L"--size", L"640x480", L"--serve-name", endpoint});
    ASSERT_NE(first, nullptr);
    // The frame of the serving viewer, hidden, appears once it serves.
    HWND frame = frame_of(first);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(IsWindowVisible(frame));
    RECT client{};
    GetClientRect(frame, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    const std::wstring pipe = widen(platform::control_pipe_name(narrow(endpoint)));
    bool served = false;
    for (int i = 0; i < 300 && !served; ++i) {
        served = WaitNamedPipeW(pipe.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
        if (!served) Sleep(100);
    }
    ASSERT_TRUE(served);
    // The same endpoint a second time: already served, nothing more to do.
    EXPECT_EQ(run_view({L"--serve", L"--hidden", L"--serve-name", endpoint}).exit_code, 0);
    // An endpoint name that is not a plain name is refused before anything
    // starts.
    EXPECT_EQ(run_view({L"--serve", L"--hidden", L"--serve-name", L"x --agent"}).exit_code, 2);
    PostMessageW(frame, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(first, 30000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(first, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(first);
}

// The frame's title as the user reads it, once it no longer reads the bare
// "Tarnwick" that a frame shows before its first file is shown (or after
// 60 s).
std::wstring settled_title(HWND frame, const std::wstring& before = L"Tarnwick") {
    wchar_t title[256] = {};
    for (int i = 0; i < 600; ++i) {
        GetWindowTextW(frame, title, 256);
        if (before != title && std::wstring(title) != L"Tarnwick") break;
        Sleep(100);
    }
    return title;
}

// Started without a file the program shows the demo scene and says so in
// its title; a model opened over it afterwards is named by its file.
TEST(Program, TheDemoSceneIsTitledAsTheDemo) {
    const std::wstring endpoint = L"demo-title-" + std::to_wstring(GetCurrentProcessId());
    HANDLE view = start_view({L"--serve", L"--hidden", L"--size", L"320x240", L"--serve-name", endpoint});
    ASSERT_NE(view, nullptr);
    HWND frame = frame_of(view);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(settled_title(frame), L"Demo scene - Tarnwick");

    const std::filesystem::path dir = tw_test::sample_folder("samples-assimp-stl", "fetch-model-samples.sh");
    const std::filesystem::path spider = dir.empty() ? dir : dir / "Spider_binary.stl";
    if (!spider.empty() && std::filesystem::exists(spider)) {
        platform::ControlClient client;
        ASSERT_TRUE(client.connect(platform::control_pipe_name(narrow(endpoint)), 30000));
        std::string line = "open \"";
        for (const char c : std::filesystem::absolute(spider).make_preferred().string()) {
            if (c == '"' || c == '\\') line += '\\';
            line += c;
        }
        const platform::ControlResult opened = client.apply(line + "\" replace", 0, 0);
        ASSERT_TRUE(opened.ok);
        EXPECT_EQ(settled_title(frame, L"Demo scene - Tarnwick"), L"Spider_binary.stl - Tarnwick");
        client.close();
    }
    PostMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(view, 30000), WAIT_OBJECT_0);
    CloseHandle(view);
}

// Two viewers asked to serve one endpoint at the same moment, as a call that
// starts a viewer of its own may race the one a script starts: one of them
// closes without serving and every connection reaches the other.
TEST(Program, OfTwoViewersStartedAtOnceOnOneEndpointOneServes) {
    const std::wstring endpoint = L"frame-race-" + std::to_wstring(GetCurrentProcessId());
    const std::vector<std::wstring> args = {L"--serve", L"--hidden", L"--size", L"320x240", L"--serve-name", endpoint};
    HANDLE views[] = {start_view(args), start_view(args)};
    ASSERT_NE(views[0], nullptr);
    ASSERT_NE(views[1], nullptr);
    const DWORD ended = WaitForMultipleObjects(2, views, FALSE, 60000);
    ASSERT_LT(ended - WAIT_OBJECT_0, 2u) << "neither viewer gave the endpoint up";
    HANDLE loser = views[ended - WAIT_OBJECT_0];
    HANDLE winner = views[1 - (ended - WAIT_OBJECT_0)];
    DWORD code = 99;
    GetExitCodeProcess(loser, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(WaitForSingleObject(winner, 0), DWORD(WAIT_TIMEOUT));

    const std::wstring pipe = widen(platform::control_pipe_name(narrow(endpoint)));
    for (int i = 0; i < 6; ++i) {
        WaitNamedPipeW(pipe.c_str(), 5000);
        HANDLE client = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(client, INVALID_HANDLE_VALUE) << "connection " << i << ", GetLastError " << GetLastError();
        ULONG server = 0;
        EXPECT_TRUE(GetNamedPipeServerProcessId(client, &server));
        EXPECT_EQ(server, GetProcessId(winner)) << "connection " << i;
        CloseHandle(client);
    }
    HWND frame = frame_of(winner);
    ASSERT_NE(frame, nullptr);
    PostMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(winner, 30000), WAIT_OBJECT_0);
    CloseHandle(views[0]);
    CloseHandle(views[1]);
}

TEST(ParentWatch, AProcessYoungerThanThisOneIsNotTheParent) {
    // This process stands in for the parent of a program it starts: older
    // than the child, so the child may wait for it.
    HANDLE self = open_parent_process(GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    CloseHandle(self);
    EXPECT_EQ(open_parent_process(0), nullptr);

    // A process started after this one, holding an id this program could
    // have been handed for a parent that has gone since.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION younger{};
    std::wstring command = L"cmd.exe /c ping -n 5 127.0.0.1 >nul";
    Sleep(50);
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &younger));
    EXPECT_EQ(open_parent_process(younger.dwProcessId), nullptr);
    TerminateProcess(younger.hProcess, 0);
    CloseHandle(younger.hProcess);
    CloseHandle(younger.hThread);
}

}  // namespace
}  // namespace tarnwick::app
