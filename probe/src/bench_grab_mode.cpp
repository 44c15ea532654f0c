// --bench --grab: the input-to-frame latency of an orbit drag, read from the
// viewer window's own grab probe. A square viewer window opens the model
// (the host's load message) and shows its first frame with a warm helper;
// then each run presses the left button on the pane's centre and moves the
// pointer in steps of 12 pixels, the messages posted as the system queues
// them. Press to first frame: from the press's handling to the first moving
// frame asked after it (the probe the window closes on that frame). Move to
// frame: from each later move to the next frame the pane shows. Both are set
// against the helper's own time for the closing moving frame of the same
// view at the pane's size. Release to frame: from the release to the next
// frame the pane shows, the settled one when the moving frame then in
// flight was stopped for it (or its preview); release to still: to the last
// frame shown before the pane stays three seconds without one (a still of
// a 768 px pane on a loaded CPU rasteriser comes more than a second after
// its preview). Medians of the runs are printed as one table.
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
#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_messages.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;

using dopus::kHostLoadMessage;

double now_s() {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count()) / 1e9;
}

double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

uint32_t frames_of(HWND window) {
    dopus::GrabTimes t;
    return dopus::last_grab_times(window, t) ? t.frames_shown : 0;
}

struct RunTimes {
    double press_ms = -1, render_ms = 0, release_ms = -1, still_ms = -1;
    std::vector<double> move_ms;
};

// One drag: the press, `moves` moves, the release.
RunTimes one_drag(HWND window, int32_t side, int moves, uint32_t timeout_ms) {
    RunTimes out;
    const int32_t c = side / 2;
    dopus::GrabTimes before;
    dopus::last_grab_times(window, before);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c - 6 * moves, c));
    PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c - 6 * moves + 12, c));
    dopus::GrabTimes t;
    const bool closed = pump_until(
        [&] {
            return dopus::last_grab_times(window, t) && t.closed && t.press_seconds != before.press_seconds;
        },
        timeout_ms);
    if (closed) {
        out.press_ms = (t.frame_seconds - t.press_seconds) * 1000;
        out.render_ms = t.frame_render_ms;
    }
    for (int i = 2; closed && i <= moves; ++i) {
        const uint32_t shown = frames_of(window);
        const double sent = now_s();
        PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c - 6 * moves + 12 * i, c));
        if (!pump_until([&] { return frames_of(window) > shown; }, timeout_ms)) break;
        out.move_ms.push_back((now_s() - sent) * 1000);
    }
    uint32_t shown = frames_of(window);
    const double released = now_s();
    PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(c + 6 * moves, c));
    if (pump_until([&] { return frames_of(window) > shown; }, timeout_ms)) {
        out.release_ms = (now_s() - released) * 1000;
        out.still_ms = out.release_ms;
        // Frames that follow within three quiet seconds refine the first
        // (the still after its preview): the last of them is the settled
        // frame.
        shown = frames_of(window);
        while (pump_until([&] { return frames_of(window) > shown; }, 3000)) {
            out.still_ms = (now_s() - released) * 1000;
            shown = frames_of(window);
        }
    }
    return out;
}

}  // namespace

int bench_grab_mode(int argc, char** argv) {
    std::string model;
    int32_t side = 768;
    int runs = 5, moves = 10;
    uint32_t timeout_ms = 300000;
    for (int i = 3; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--log") == 0) continue;  // taken by the dispatcher
        if (std::strcmp(argv[i], "--model") == 0 && valued) {
            model = argv[++i];
        } else if (std::strcmp(argv[i], "--pane") == 0 && valued) {
            side = std::clamp(int32_t(std::strtol(argv[++i], nullptr, 10)), 64, 4096);
        } else if (std::strcmp(argv[i], "--runs") == 0 && valued) {
            runs = std::clamp(int(std::strtol(argv[++i], nullptr, 10)), 1, 1000);
        } else if (std::strcmp(argv[i], "--moves") == 0 && valued) {
            moves = std::clamp(int(std::strtol(argv[++i], nullptr, 10)), 2, 100);
        } else {
            std::fprintf(stderr, "--bench --grab: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (model.empty()) {
        std::fputs("--bench --grab needs --model <path>\n", stderr);
        return 2;
    }
    const std::wstring path = full_path(widen(model));
    if (path.empty()) {
        std::fprintf(stderr, "--bench --grab: %s has no full path\n", model.c_str());
        return 1;
    }
    SetEnvironmentVariableW(L"TARNWICK_GPU_UI", L"0");
    dopus::register_viewer_window_class_alone();
    HWND frame = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, side, side,
                                 nullptr, nullptr, dopus::viewer_module(), nullptr);
    const RECT rect{0, 0, side, side};
    HWND window = frame ? dopus::create_viewer_window(frame, &rect, 0) : nullptr;
    if (!window) {
        std::fprintf(stderr, "--bench --grab: no viewer window could be made\n");
        if (frame) DestroyWindow(frame);
        return 1;
    }
    dopus::start_render_helper();
    pump_until([] { return false; }, 200);
    SendMessageW(window, kHostLoadMessage, 0, reinterpret_cast<LPARAM>(path.c_str()));
    // The first frame, then a moment for its refinement.
    if (!pump_until([&] { return frames_of(window) > 0; }, timeout_ms)) {
        std::fprintf(stderr, "--bench --grab: %s: no frame reached the pane in time\n", model.c_str());
        DestroyWindow(frame);
        return 1;
    }
    pump_until([] { return false; }, 2000);

    std::vector<double> press, render, move, release, still;
    for (int run = 0; run < runs; ++run) {
        const RunTimes r = one_drag(window, side, moves, timeout_ms);
        if (r.press_ms < 0) {
            std::fprintf(stderr, "--bench --grab: run %d: no moving frame closed the probe in time\n", run + 1);
            DestroyWindow(frame);
            return 1;
        }
        press.push_back(r.press_ms);
        render.push_back(r.render_ms);
        move.insert(move.end(), r.move_ms.begin(), r.move_ms.end());
        if (r.release_ms >= 0) release.push_back(r.release_ms);
        if (r.still_ms >= 0) still.push_back(r.still_ms);
        pump_until([] { return false; }, 1000);
    }
    DestroyWindow(frame);
    const double p = median_of(press), m = median_of(move), f = std::max(median_of(render), 1e-3);
    std::printf("\norbit drag on %s, %dx%d pane, medians of %d runs of %d moves\n", model.c_str(), side, side, runs,
                moves);
    std::printf("%-22s %10s %12s\n", "", "ms", "x moving frame");
    std::printf("%-22s %10.1f %12.2f\n", "press to first frame", p, p / f);
    std::printf("%-22s %10.1f %12.2f\n", "move to frame", m, m / f);
    std::printf("%-22s %10.1f %12.2f\n", "moving frame (helper)", f, 1.0);
    const double r = median_of(release);
    std::printf("%-22s %10.1f %12.2f\n", "release to frame", r, r / f);
    const double st = median_of(still);
    std::printf("%-22s %10.1f %12.2f\n", "release to still", st, st / f);
    std::printf("moving frames per second: %.1f\n", m > 0 ? 1000.0 / m : 0.0);
    std::fflush(stdout);
    return 0;
}

}  // namespace tarnwick::probe
