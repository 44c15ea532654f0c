// A stand-in for a serving viewer, for the control route's tests: serves the
// control pipe of its endpoint with canned answers and records how it was
// started. The route starts it as it would start tarnwick_view:
//
//   fake_viewer --serve [--hidden] [--serve-name NAME]
//       serves until an apply of "quit" or 60 s without a request; its
//       arguments go to %TEMP%\fake_viewer_<NAME>.args, one a line
//   fake_viewer --agent
//       (copied as tarnwick_view.exe beside the agent launcher) writes its
//       command line to agent_args.txt in its own folder and ends
//
// Answers: status "revision 7" and "busy no"; get and list echo the request
// text with the revision hint; apply answers applied = its line count, and
// a job for run and script lines (job 5 writes a script file and reports
// "wrote <path>"; job 7 reports the temporary folder, job 8 a pipe); the
// words refuse, busy, stale and partial choose that status; look gives a PNG
// (or a canned JPEG) of the asked size, 768 x 576 when none is asked; pick
// and job list echo their numbers.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/control_channel.h"

namespace {

namespace tp = tarnwick::platform;
using tarnwick::narrow;

std::atomic<ULONGLONG> g_last_request{0};
std::atomic<uint64_t> g_next_look{1};
std::atomic<bool> g_quit{false};

std::wstring temp_folder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, n);
}

std::wstring script_path(const std::string& endpoint) {
    return temp_folder() + L"fake_viewer_" + tarnwick::widen(endpoint) + L"_script.twds";
}

std::string g_endpoint;

std::vector<uint8_t> picture(uint32_t width, uint32_t height, bool png) {
    if (!png) return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0xFF, 0xD9};
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 255 / std::max(width - 1, 1u));
            p[1] = uint8_t(y * 255 / std::max(height - 1, 1u));
            p[2] = uint8_t((x ^ y) & 0xFF);
            p[3] = 255;
        }
    return tarnwick::encode_png(bgra, int32_t(width), int32_t(height), tarnwick::png_alpha_opaque);
}

uint32_t chosen_status(const std::string& text) {
    if (text.find("refuse") != std::string::npos) return 2;
    if (text.find("busy") != std::string::npos) return 3;
    if (text.find("stale") != std::string::npos) return 4;
    if (text.find("partial") != std::string::npos) return 1;
    return 0;
}

void set_text(tp::ControlAnswer& a, const std::string& text) {
    a.body.assign(text.begin(), text.end());
    a.body_kind = 1;
}

tp::ControlAnswer answer_for(const tp::ControlRequest& r) {
    tp::ControlAnswer a;
    a.token = 7;
    switch (r.kind) {
    case tp::ControlRequestKind::Status: set_text(a, "revision 7\nbusy no\nobjects 3\n"); break;
    case tp::ControlRequestKind::Get:
        a.status = chosen_status(r.text);
        a.token = r.base + 40;
        set_text(a, "get " + r.text + " since " + std::to_string(r.base) + " form " + std::to_string(r.mode) + "\n");
        break;
    case tp::ControlRequestKind::Apply: {
        a.status = chosen_status(r.text);
        a.token = 12;
        uint32_t lines = 0;
        for (const char c : r.text) lines += c == '\n';
        a.aux0 = lines;
        if (r.text.rfind("script save pipe", 0) == 0) a.job_id = 8;
        else if (r.text.rfind("script save folder", 0) == 0) a.job_id = 7;
        else if (r.text.rfind("run ", 0) == 0 || r.text.rfind("script ", 0) == 0) a.job_id = 5;
        if (r.text.rfind("quit", 0) == 0) g_quit = true;
        set_text(a, "apply mode " + std::to_string(r.mode) + " base " + std::to_string(r.base) + "\n" + r.text);
        break;
    }
    case tp::ControlRequestKind::Look: {
        const uint32_t width = r.width ? r.width : 768, height = r.height ? r.height : 576;
        a.body = picture(width, height, r.format == 1);
        a.body_kind = r.format == 1 ? 3 : 2;
        a.picture_width = width;
        a.picture_height = height;
        a.look_id = g_next_look++;
        a.aux2 = r.reuse;
        break;
    }
    case tp::ControlRequestKind::Pick:
        set_text(a, "pick " + std::to_string(r.look_id) + " " + std::to_string(r.x) + " " + std::to_string(r.y));
        break;
    case tp::ControlRequestKind::Job:
        if (r.job_action == 0 && r.job_id == 5) {
            set_text(a, "job 5 done after waiting up to " + std::to_string(r.wait_ms) + " ms\nwrote " +
                            narrow(script_path(g_endpoint)) + "\n");
        } else if (r.job_action == 0 && r.job_id == 7) {
            set_text(a, "job 7 done\nwrote " + narrow(temp_folder()) + "\n");
        } else if (r.job_action == 0 && r.job_id == 8) {
            set_text(a, "job 8 done\nwrote " + tp::control_pipe_name(g_endpoint) + "\n");
        } else {
            set_text(a, "job action " + std::to_string(r.job_action) + " id " + std::to_string(r.job_id) + " wait " +
                            std::to_string(r.wait_ms));
        }
        break;
    default: break;
    }
    return a;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == L"--agent") {
        wchar_t self[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring folder(self, n);
        folder.resize(folder.find_last_of(L'\\'));
        std::ofstream(std::filesystem::path(folder + L"\\agent_args.txt"), std::ios::binary) << narrow(GetCommandLineW()) << "\n" << argc - 1 << "\n";
        return 0;
    }
    if (args.empty() || args[0] != L"--serve") return 2;
    for (size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == L"--serve-name") g_endpoint = narrow(args[i + 1]);
    {
        std::ofstream record(std::filesystem::path(temp_folder() + L"fake_viewer_" + tarnwick::widen(g_endpoint) + L".args"),
                             std::ios::binary);
        for (const auto& a : args) record << narrow(a) << "\n";
    }
    std::ofstream(std::filesystem::path(script_path(g_endpoint)), std::ios::binary) << "# saved by the fake viewer\nopen \"model.glb\"\n";

    tp::ControlServer server;
    g_last_request = GetTickCount64();
    const int started = server.start(tp::control_pipe_name(g_endpoint), [](const std::shared_ptr<tp::ControlCall>& c) {
        if (c->request.kind == tp::ControlRequestKind::Hello || c->request.kind == tp::ControlRequestKind::CallerGone)
            return true;
        g_last_request = GetTickCount64();
        c->answer(answer_for(c->request));
        return true;
    });
    if (started != 0) return 0;
    while (!g_quit && GetTickCount64() - g_last_request < 60000) Sleep(50);
    Sleep(100);  // the quit's answer goes out first
    server.stop();
    return 0;
}
