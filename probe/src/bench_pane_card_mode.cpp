// --bench --pane-card: the time from creating a viewer window to its first
// pane card on screen. Each run creates a 1280 x 720 viewer window (the state
// with every default, the live-viewer entry, the drop target), marks the demo
// scene as shown and paints once (the pane's CPU frame with the demo notice
// card, copied to the window); then the window is destroyed (teardown and
// drain). Creation, first card and close are reported apart.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_measures.h"
#include "probe.h"
#include "tarnwick/viewer/window.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        std::printf("%-40s    no samples\n", what);
        return;
    }
    std::printf("%-40s median %9.3f ms  p90 %9.3f ms  (%zu runs)\n", what, ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 9 / 10)], ms.size());
    std::fflush(stdout);
}

}  // namespace

int bench_pane_card_mode(int argc, char** argv) {
    int runs = 50;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, int(std::strtol(argv[++i], nullptr, 10)));
        } else {
            std::fprintf(stderr, "--bench --pane-card: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // The CPU card path is what is timed: every new window would otherwise
    // start a GPU presenter of its own.
    SetEnvironmentVariableW(L"TARNWICK_GPU_UI", L"0");
    dopus::register_viewer_window_class_alone();

    // The viewer sits in a visible frame, as in every host.
    HWND frame = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1280, 720,
                                 nullptr, nullptr, dopus::viewer_module(), nullptr);
    if (!frame) {
        std::fprintf(stderr, "--bench --pane-card: no frame window could be made\n");
        return 1;
    }
    std::vector<double> created, first_card, closed;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point t0 = Clock::now();
        HWND window = CreateWindowExW(0, dopus::viewer_window_class(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                      0, 0, 1280, 720, frame, nullptr, dopus::viewer_module(), nullptr);
        if (!dopus::show_demo_scene(window)) {
            std::fprintf(stderr, "--bench --pane-card: no viewer window could be made\n");
            if (window) DestroyWindow(window);
            DestroyWindow(frame);
            return 1;
        }
        const Clock::time_point t1 = Clock::now();
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        const Clock::time_point t2 = Clock::now();
        if (!dopus::demo_card_painted(window)) {
            std::fprintf(stderr, "--bench --pane-card: the first paint showed no card\n");
            DestroyWindow(window);
            DestroyWindow(frame);
            return 1;
        }
        DestroyWindow(window);
        const Clock::time_point t3 = Clock::now();
        created.push_back(ms_between(t0, t1));
        first_card.push_back(ms_between(t0, t2));
        closed.push_back(ms_between(t2, t3));
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    DestroyWindow(frame);
    report("window created (state made)", created);
    report("window created to first pane card", first_card);
    report("window closed (teardown and drain)", closed);
    return 0;
}

}  // namespace tarnwick::probe
