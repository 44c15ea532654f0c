// metrics_upload_host ADDRESS [--note TEXT] [--folder DIR]: does what the
// viewer's metrics card does, against the server at ADDRESS (a local test
// server; the only program that replaces the build's server address):
// records spans and values from several threads into a session of its own,
// captures the last minute into a report, sends it with the note, and
// prints the outcome: "accepted CODE CLAIM_URL" (exit 0), or the status
// name and, for a rejection, the server's message (exit 1). Usage errors
// exit 2.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/metrics_sender.h"
#include "tarnwick/platform/metrics_session.h"

using namespace tarnwick::platform;

namespace {

constexpr UINT job_done = WM_APP + 1;

bool wait_for_job(HWND window) {
    for (int i = 0; i < 120000 / 5; ++i) {
        MSG msg;
        if (PeekMessageW(&msg, window, job_done, job_done, PM_REMOVE)) return true;
        Sleep(5);
    }
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: metrics_upload_host ADDRESS [--note TEXT] [--folder DIR]\n", stderr);
        return 2;
    }
    std::string note;
    std::wstring folder;
    for (int i = 2; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--note") == 0 && i + 1 < argc) note = tarnwick::narrow(argv[++i]);
        else if (std::wcscmp(argv[i], L"--folder") == 0 && i + 1 < argc) folder = argv[++i];
        else {
            std::fprintf(stderr, "unknown option: %s\n", tarnwick::narrow(argv[i]).c_str());
            return 2;
        }
    }
    set_report_upload_address(argv[1]);
    const SessionStatus status = open_default_session();
    if (!status.open) {
        std::fprintf(stderr, "no session: %s\n", status.message.c_str());
        return 1;
    }
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            register_thread(t < 2 ? 0 : 2);
            for (int i = 0; i < 200; ++i) {
                begin_span(0);
                begin_span(1);
                end_span(1);
                record_value(93, uint64_t(i));
                end_span(0);
            }
        });
    for (std::thread& th : threads) th.join();

    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!start_capture(window, job_done, 800, 600) || !wait_for_job(window)) return 1;
    const uint64_t send = start_send(window, job_done, note, folder);
    if (!send || !wait_for_job(window)) return 1;
    const std::optional<JobOutcome> outcome = job_outcome(window, send);
    shutdown_metrics();
    DestroyWindow(window);
    if (!outcome) return 1;
    if (outcome->upload.status == UploadStatus::Accepted) {
        std::printf("accepted %s %s\n", outcome->upload.code.c_str(), outcome->upload.claim_url.c_str());
        return 0;
    }
    std::printf("%s%s%s\n", upload_status_name(outcome->upload.status), outcome->upload.message.empty() ? "" : " ",
                outcome->upload.message.c_str());
    return 1;
}
