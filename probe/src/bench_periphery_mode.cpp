// --bench --periphery: the two waits of the pane's periphery that no peer
// shares: building the pane's context menu as a host asks for it (0x8F18,
// the window's state gathered, the entries built and handed over) and laying
// the shown model flat (its largest flat face measured, then the turn, the
// drop onto the floor and the history step of the press). A viewer window
// opens the model as a host does (0x8F02) and shows its first frame; medians
// and the 90th percentiles are printed against one frame of 16 ms.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "message_pump.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/viewer/host_message_ids.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer/window_timings.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;

using dopus::kHostLoadMessage;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        std::printf("%-34s no samples\n", what);
        return;
    }
    const double median = ms[ms.size() / 2], p90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    std::printf("%-34s median %8.3f ms  p90 %8.3f ms  %5.2f of a 16 ms frame  (%zu runs)\n", what, median, p90,
                median / 16.0, ms.size());
    std::fflush(stdout);
}

}  // namespace

int bench_periphery_mode(int argc, char** argv) {
    std::string model;
    int runs = 50;
    for (int i = 3; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--log") == 0) continue;  // taken by the dispatcher
        if (std::strcmp(argv[i], "--model") == 0 && valued) {
            model = argv[++i];
        } else if (std::strcmp(argv[i], "--runs") == 0 && valued) {
            runs = std::clamp(int(std::strtol(argv[++i], nullptr, 10)), 1, 10000);
        } else {
            std::fprintf(stderr, "--bench --periphery: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const std::wstring path = model.empty() ? std::wstring() : full_path(widen(model));
    if (path.empty()) {
        std::fputs("--bench --periphery needs --model <path>\n", stderr);
        return 2;
    }
    SetEnvironmentVariableW(L"TARNWICK_GPU_UI", L"0");
    dopus::register_viewer_window_class_alone();
    constexpr int32_t kSide = 768;
    HWND frame = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, kSide, kSide,
                                 nullptr, nullptr, dopus::viewer_module(), nullptr);
    const RECT rect{0, 0, kSide, kSide};
    HWND window = frame ? dopus::create_viewer_window(frame, &rect, 0) : nullptr;
    dopus::ShownModel shown;
    if (!window || !dopus::shown_model(window, shown)) {
        std::fprintf(stderr, "--bench --periphery: no viewer window could be made\n");
        if (frame) DestroyWindow(frame);
        return 1;
    }
    dopus::start_render_helper();
    SendMessageW(window, kHostLoadMessage, 0, reinterpret_cast<LPARAM>(path.c_str()));
    if (!pump_until([&] { return dopus::shown_model(window, shown) && shown.model && shown.triangles > 0; }, 300000)) {
        std::fprintf(stderr, "--bench --periphery: %s: the model was not shown in time\n", model.c_str());
        DestroyWindow(frame);
        return 1;
    }
    pump_until([] { return false; }, 1000);
    dopus::shown_model(window, shown);
    std::printf("\n%s: %zu triangles, %dx%d pane\n", model.c_str(), shown.triangles, kSide, kSide);

    std::vector<double> menu, measure, lay;
    for (int run = 0; run < runs; ++run) {
        int32_t count = -1;
        const Clock::time_point t0 = Clock::now();
        const LRESULT items = SendMessageW(window, dopus::kHostMenuItems, reinterpret_cast<WPARAM>(&count), 0);
        menu.push_back(ms_since(t0));
        if (!items || count <= 0) {
            std::fprintf(stderr, "--bench --periphery: the window built no menu\n");
            DestroyWindow(frame);
            return 1;
        }
    }
    for (int run = 0; run < std::max(1, runs / 5); ++run) {
        Clock::time_point t0 = Clock::now();
        const bool measured = dopus::measure_largest_flat_face(window);
        measure.push_back(ms_since(t0));
        t0 = Clock::now();
        const bool laid = measured && dopus::lay_model_flat(window);
        lay.push_back(ms_since(t0));
        if (!laid) {
            std::fprintf(stderr, "--bench --periphery: the model could not be laid flat\n");
            DestroyWindow(frame);
            return 1;
        }
        pump_until([] { return false; }, 50);
    }
    DestroyWindow(frame);
    report("context menu (0x8F18)", menu);
    report("largest flat face (measure)", measure);
    report("lay flat press (turn, drop, step)", lay);
    return 0;
}

}  // namespace tarnwick::probe
