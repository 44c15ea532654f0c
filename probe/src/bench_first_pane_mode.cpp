// --bench --first-pane: the time from the host's load message to the first
// pane that shows the file's picture, against the probe's thumbnail of the
// same file at the pane's size. Each run makes a square viewer window in a
// visible frame, sends it the load message (0x8F02) and pumps its messages
// until a paint put the picture on the pane (the tone-mapped image, for a
// picture with many times the pane's pixels the one decoded fitted to the
// pane that the whole picture replaces later, or the helper's model frame);
// then the window is destroyed. A cold run stops the
// render helper first, so its model frame starts a fresh helper process; a
// warm run stops it too and starts a fresh one before the open, so that the
// helper runs but holds nothing of the file (the same file opened again with
// the helper of its last open answers from what that helper kept). Every window close is
// followed by a settle time (--settle-ms, default 3000) of pumped messages, so
// that a render the closed window left in the helper (a refinement it asked
// for after its first frame) is done before the next open. The thumbnail is the
// default mode's whole run (read, decode, tone map or render, PNG write) at
// --size of the pane's side. Medians of the runs are printed as one table.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_measures.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_messages.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;

using dopus::kHostLoadMessage;

double median(std::vector<double> ms) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void pump_pending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Dispatches the thread's messages for `ms` milliseconds.
void pump_for(uint32_t ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pump_pending();
        const Clock::time_point now = Clock::now();
        if (now >= end) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::min<int64_t>(left, 20)), QS_ALLINPUT);
    }
}

// Dispatches the thread's messages until the window's pane shows a picture;
// false when `timeout_ms` passed first.
bool pump_until_painted(HWND window, uint32_t timeout_ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (dopus::pane_picture_painted(window)) return true;
        }
        if (dopus::pane_picture_painted(window)) return true;
        if (Clock::now() >= end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// One open of `path` in a new side x side viewer window: milliseconds from
// the load message to the first painted picture, or a negative value when
// the window could not be made or nothing was shown in time.
double time_first_pane(HWND frame, const std::wstring& path, int32_t side, uint32_t timeout_ms,
                       uint32_t settle_ms) {
    const RECT rect{0, 0, side, side};
    HWND window = dopus::create_viewer_window(frame, &rect, 0);
    if (!window) return -1;
    // The settings seed posted at creation makes the window ready.
    pump_pending();
    const Clock::time_point t0 = Clock::now();
    SendMessageW(window, kHostLoadMessage, 0, reinterpret_cast<LPARAM>(path.c_str()));
    const bool shown = pump_until_painted(window, timeout_ms);
    const Clock::time_point t1 = Clock::now();
    DestroyWindow(window);
    pump_for(settle_ms);
    return shown ? ms_between(t0, t1) : -1;
}

// The default mode's thumbnail of `input` at --size `side`, written to
// `output`: its milliseconds, or a negative value when it failed.
double time_thumbnail(const std::string& input, const std::string& output, int32_t side) {
    std::string program = "tarnwick_probe", size_word = "--size", size = std::to_string(side);
    std::string in = input, out = output;
    char* args[] = {program.data(), in.data(), out.data(), size_word.data(), size.data(), nullptr};
    const Clock::time_point t0 = Clock::now();
    const int rc = thumbnail_mode(5, args);
    const Clock::time_point t1 = Clock::now();
    return rc == 0 ? ms_between(t0, t1) : -1;
}

std::string file_name(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Row {
    std::string name;
    double cold = 0, warm = 0, thumbnail = 0;
};

void print_table(const std::vector<Row>& rows, int32_t side, int runs) {
    std::printf("\nopen to first painted pane, %dx%d pane, medians of %d runs\n", side, side, runs);
    std::printf("%-32s %12s %12s %14s %11s %11s\n", "file", "cold ms", "warm ms", "thumbnail ms", "cold/thumb",
                "warm/thumb");
    for (const Row& r : rows) {
        const double t = r.thumbnail > 0 ? r.thumbnail : 1;
        std::printf("%-32s %12.1f %12.1f %14.1f %10.2fx %10.2fx\n", r.name.c_str(), r.cold, r.warm, r.thumbnail,
                    r.cold / t, r.warm / t);
    }
    std::fflush(stdout);
}

}  // namespace

int bench_first_pane_mode(int argc, char** argv) {
    std::vector<std::string> files;
    int32_t side = 768;
    int runs = 3;
    uint32_t timeout_ms = 300000;
    uint32_t settle_ms = 3000;
    for (int i = 3; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--log") == 0) continue;  // taken by the dispatcher
        if ((std::strcmp(argv[i], "--image") == 0 || std::strcmp(argv[i], "--model") == 0) && valued) {
            files.emplace_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--pane") == 0 && valued) {
            side = std::clamp(int32_t(std::strtol(argv[++i], nullptr, 10)), 16, 4096);
        } else if (std::strcmp(argv[i], "--runs") == 0 && valued) {
            runs = std::clamp(int(std::strtol(argv[++i], nullptr, 10)), 1, 1000);
        } else if (std::strcmp(argv[i], "--timeout-ms") == 0 && valued) {
            timeout_ms = uint32_t(std::clamp(std::strtol(argv[++i], nullptr, 10), 1000L, 3600000L));
        } else if (std::strcmp(argv[i], "--settle-ms") == 0 && valued) {
            settle_ms = uint32_t(std::clamp(std::strtol(argv[++i], nullptr, 10), 0L, 600000L));
        } else {
            std::fprintf(stderr, "--bench --first-pane: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (files.empty()) {
        std::fputs("--bench --first-pane needs at least one --image <path> or --model <path>\n", stderr);
        return 2;
    }
    // The CPU paint is what is observed: every new window would otherwise
    // start a GPU presenter of its own.
    SetEnvironmentVariableW(L"TARNWICK_GPU_UI", L"0");
    dopus::register_viewer_window_class_alone();
    HWND frame = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, side, side,
                                 nullptr, nullptr, dopus::viewer_module(), nullptr);
    if (!frame) {
        std::fprintf(stderr, "--bench --first-pane: no frame window could be made\n");
        return 1;
    }
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD temp_length = GetTempPathW(MAX_PATH, temp);
    const std::string thumbnail_path =
        narrow(std::wstring_view(temp, temp_length)) + "tarnwick_first_pane_" +
        std::to_string(GetCurrentProcessId()) + ".png";

    std::vector<Row> rows;
    int rc = 0;
    for (const std::string& file : files) {
        const std::wstring path = full_path(widen(file));
        if (path.empty()) {
            std::fprintf(stderr, "--bench --first-pane: %s has no full path\n", file.c_str());
            rc = 1;
            continue;
        }
        std::vector<double> cold, warm, thumbnail;
        for (int run = 0; run < runs; ++run) {
            if (!dopus::stop_render_helper())
                std::fprintf(stderr, "--bench --first-pane: the render helper did not stop; the run is not cold\n");
            const double c = time_first_pane(frame, path, side, timeout_ms, settle_ms);
            if (!dopus::stop_render_helper() || !dopus::start_render_helper())
                std::fprintf(stderr, "--bench --first-pane: the render helper could not be restarted; the run is not "
                                     "warm\n");
            pump_for(settle_ms);
            const double w = time_first_pane(frame, path, side, timeout_ms, settle_ms);
            const double t = time_thumbnail(file, thumbnail_path, side);
            if (c < 0 || w < 0 || t < 0) {
                std::fprintf(stderr, "--bench --first-pane: %s: %s\n", file.c_str(),
                             t < 0 ? "the thumbnail failed" : "no picture reached the pane in time");
                break;
            }
            cold.push_back(c);
            warm.push_back(w);
            thumbnail.push_back(t);
        }
        if (cold.size() != size_t(runs)) {
            rc = 1;
            continue;
        }
        rows.push_back({file_name(file), median(cold), median(warm), median(thumbnail)});
    }
    DeleteFileW(widen(thumbnail_path).c_str());
    DestroyWindow(frame);
    print_table(rows, side, runs);
    return rc;
}

}  // namespace tarnwick::probe
