// A stand-in for the runner, for the run queue's tests: serves the control
// pipe of its endpoint, records its arguments (as CommandLineToArgvW splits
// them) and every control line to FAKE_RUNNER_LOG, and answers the status
// of a production that ends complete, or (FAKE_RUNNER_MODE=stall) of one
// that never moves after starting a render helper (FAKE_RUNNER_HELPER, a
// copy of this program named tarnwick_render.exe). A line holding "refuse"
// is refused. It closes on WM_CLOSE to its window, when its --parent ends,
// or after 120 s without a request.
//
//   fake_runner --serve --hidden --serve-name NAME --parent PID
//   fake_runner --helper      (sleeps until it is ended, at most 120 s)
//   fake_runner --send MANIFEST
//       (copied as the external app) records its arguments and the manifest
//   fake_runner FILE
//       (copied as the stand-alone viewer) records "open|FILE"
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/control_channel.h"

namespace {

namespace tp = tarnwick::platform;
using tarnwick::narrow;

std::mutex g_lock;
std::wstring g_log;
bool g_stall = false;
std::wstring g_helper;
std::atomic<ULONGLONG> g_last_request{0};
std::atomic<int> g_production{0};  // 0 none, 1 going, 2 ended
std::atomic<int> g_polls{0};

std::wstring variable(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

void record(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_lock);
    std::ofstream(std::filesystem::path(g_log), std::ios::binary | std::ios::app) << line << "\n";
}

void start_helper() {
    if (g_helper.empty()) return;
    std::wstring line = L"\"" + g_helper + L"\" --helper";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(g_helper.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        record("helper " + std::to_string(process.dwProcessId));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

std::string status_text() {
    const int production = g_production.load();
    if (production == 1) {
        if (g_stall) return "revision 1\nbusy producing shots\nrun progress 0 of 2\n";
        if (g_polls.fetch_add(1) < 2) return "revision 1\nbusy producing shots\nrun progress 1 of 2\n";
        g_production = 2;
    }
    if (g_production.load() == 2) return "revision 1\nbusy no\nrun 2 files complete\n";
    return "revision 1\nbusy no\n";
}

tp::ControlAnswer answer_for(const tp::ControlRequest& r) {
    tp::ControlAnswer a;
    std::string text;
    if (r.kind == tp::ControlRequestKind::Status) {
        text = status_text();
    } else if (r.kind == tp::ControlRequestKind::Apply) {
        record("line " + r.text);
        if (r.text.find("refuse") != std::string::npos) {
            a.status = 2;
            text = "refused: " + r.text;
        } else if (r.text == "press shots.Produce") {
            if (g_production.load() == 1) {
                g_production = 2;
            } else {
                g_polls = 0;
                g_production = 1;
                if (g_stall) start_helper();
            }
        }
    } else if (r.kind == tp::ControlRequestKind::Job) {
        text = "job done";
    }
    a.body.assign(text.begin(), text.end());
    a.body_kind = 1;
    return a;
}

LRESULT CALLBACK window_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_CLOSE) {
        record("closed");
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == L"--helper") {
        Sleep(120000);
        return 0;
    }
    if (args.size() == 2 && args[0] == L"--send") {
        // Started as the external app: its arguments and the manifest it was handed.
        g_log = variable(L"FAKE_RUNNER_LOG");
        std::string lines = "send|--send|" + narrow(args[1]);
        std::ifstream manifest{std::filesystem::path(args[1]), std::ios::binary};
        for (std::string line; std::getline(manifest, line);) lines += "\nmanifest " + line;
        record(lines);
        return 0;
    }
    if (args.size() == 1 && args[0].rfind(L"--", 0) != 0) {
        // Copied as the stand-alone viewer: handed a file to open.
        g_log = variable(L"FAKE_RUNNER_LOG");
        record("open|" + narrow(args[0]));
        return 0;
    }
    g_log = variable(L"FAKE_RUNNER_LOG");
    g_stall = variable(L"FAKE_RUNNER_MODE") == L"stall";
    g_helper = variable(L"FAKE_RUNNER_HELPER");
    std::string joined = "args";
    std::string endpoint;
    DWORD parent = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        joined += "|" + narrow(args[i]);
        if (args[i] == L"--serve-name" && i + 1 < args.size()) endpoint = narrow(args[i + 1]);
        if (args[i] == L"--parent" && i + 1 < args.size()) parent = DWORD(std::wcstoul(args[i + 1].c_str(), nullptr, 10));
    }
    record(joined);
    HANDLE parent_process = parent ? OpenProcess(SYNCHRONIZE, FALSE, parent) : nullptr;

    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FakeRunnerWindow";
    RegisterClassW(&wc);
    CreateWindowExW(0, wc.lpszClassName, L"fake runner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                    wc.hInstance, nullptr);

    tp::ControlServer server;
    g_last_request = GetTickCount64();
    if (server.start(tp::control_pipe_name(endpoint), [](const std::shared_ptr<tp::ControlCall>& c) {
            if (c->request.kind == tp::ControlRequestKind::Hello ||
                c->request.kind == tp::ControlRequestKind::CallerGone)
                return true;
            g_last_request = GetTickCount64();
            c->answer(answer_for(c->request));
            return true;
        }) != 0)
        return 3;
    for (;;) {
        const DWORD count = parent_process ? 1 : 0;
        const DWORD woke = MsgWaitForMultipleObjects(count, &parent_process, FALSE, 200, QS_ALLINPUT);
        if (count && woke == WAIT_OBJECT_0) break;
        MSG msg;
        bool quit = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) quit = true;
            DispatchMessageW(&msg);
        }
        if (quit || GetTickCount64() - g_last_request > 120000) break;
    }
    server.stop();
    return 0;
}
