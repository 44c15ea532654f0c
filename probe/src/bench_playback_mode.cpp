// --bench --playback --model PATH [--pane N] [--seconds S] [--rounds N]: the
// pane's frame interval while a clip plays, against the render service's time
// for one frame of the same view at the pane's size. A square viewer window
// opens the model as a host does (0x8F02) and shows its first frame; each
// round presses "Play" (panel 558), notes when every frame reaches the frame
// log (0x1401, read after each dispatched message) for S seconds and presses
// it again; then, with the pane idle, the same view (the pane's camera,
// settings, lights and moving sample count, posed one clip frame further on
// each time from where playback stopped) is prepared and drawn by the render
// service ten times. Rounds
// alternate the two, so both see the same load. Medians are printed per
// round and over all rounds, with the ratio.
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
#include "tarnwick/viewer/inspection_records.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer/window_timings.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;

using dopus::kHostLoadMessage;
constexpr int32_t kPlayButton = 558;
constexpr int kServiceFrames = 10;

double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile_of(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * q))];
}

// The frame log's counts and entries, as the window reports them.
struct FrameLog {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(dopus::frame_log::kSize);

    bool read(HWND window) {
        std::fill(bytes.begin(), bytes.end(), uint8_t(0));
        const uint32_t size = dopus::frame_log::kSize;
        std::memcpy(bytes.data(), &size, 4);
        return dopus::send_viewer_request(window, dopus::kFrameLogMessage, 0, bytes.data()) != 0;
    }
    template <typename T>
    T at(uint32_t offset) const {
        T v{};
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
    int32_t stored() const { return at<int32_t>(dopus::frame_log::kStored); }
    int32_t recorded() const { return at<int32_t>(dopus::frame_log::kRecorded); }
    template <typename T>
    T entry(int32_t i, uint32_t field) const {
        return at<T>(dopus::frame_log::kEntries + uint32_t(i) * dopus::frame_log::kEntryBytes + field);
    }
};

struct PlayRound {
    std::vector<double> interval_ms;  // arrival to arrival
    std::vector<double> worker_ms;    // the pane worker's own time per frame
    std::vector<double> wait_ms;      // of that, the transport's and the render lock's waits
    int32_t frames = 0, identical = 0;
    uint32_t width = 0, height = 0, samples = 0;
};

// Plays for `seconds`, stamping each frame's arrival as the log's count grows.
PlayRound play_round(HWND window, double seconds) {
    PlayRound out;
    dopus::send_viewer_command(window, dopus::kFrameLogClearMessage, 0, 0);
    dopus::ShownModel shown;
    if (!dopus::press_panel_action(window, kPlayButton) || !dopus::shown_model(window, shown) || !shown.clip_playing)
        return out;
    FrameLog log;
    int32_t seen = 0;
    bool first = true;
    Clock::time_point last{};
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    pump_until(
        [&] {
            if (!log.read(window)) return false;
            const int32_t recorded = log.recorded();
            if (recorded <= seen) return Clock::now() >= end;
            const Clock::time_point now = Clock::now();
            for (int32_t i = seen; i < recorded; ++i) {
                // Frames landing in one batch of messages share the stamp;
                // the first frame after "Play" only starts the clock.
                if (!first) out.interval_ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
                first = false;
                last = now;
                if (i < log.stored()) {
                    out.worker_ms.push_back(log.entry<float>(i, dopus::frame_log::kRenderMs));
                    out.wait_ms.push_back(log.entry<float>(i, dopus::frame_log::kWorkerMs) +
                                          log.entry<float>(i, dopus::frame_log::kWorkerMs + 4));
                    out.identical += log.entry<int32_t>(i, dopus::frame_log::kIdentical);
                    out.width = log.entry<uint32_t>(i, dopus::frame_log::kWidth);
                    out.height = log.entry<uint32_t>(i, dopus::frame_log::kHeight);
                    out.samples = log.entry<uint32_t>(i, dopus::frame_log::kSamples);
                }
            }
            out.frames += recorded - seen;
            seen = recorded;
            // The log keeps 96 entries: emptied as it fills, counts from 0.
            if (log.stored() >= int32_t(dopus::frame_log::kEntriesKept) - 8) {
                dopus::send_viewer_command(window, dopus::kFrameLogClearMessage, 0, 0);
                seen = 0;
            }
            return now >= end;
        },
        uint32_t(seconds * 1000) + 60000);
    dopus::press_panel_action(window, kPlayButton);
    return out;
}

}  // namespace

int bench_playback_mode(int argc, char** argv) {
    std::string model;
    int32_t side = 480;
    double seconds = 4;
    int rounds = 3;
    for (int i = 3; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--log") == 0) continue;  // taken by the dispatcher
        if (std::strcmp(argv[i], "--model") == 0 && valued) {
            model = argv[++i];
        } else if (std::strcmp(argv[i], "--pane") == 0 && valued) {
            side = std::clamp(int32_t(std::strtol(argv[++i], nullptr, 10)), 64, 4096);
        } else if (std::strcmp(argv[i], "--seconds") == 0 && valued) {
            seconds = std::clamp(std::strtod(argv[++i], nullptr), 0.5, 600.0);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && valued) {
            rounds = std::clamp(int(std::strtol(argv[++i], nullptr, 10)), 1, 100);
        } else {
            std::fprintf(stderr, "--bench --playback: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const std::wstring path = model.empty() ? std::wstring() : full_path(widen(model));
    if (path.empty()) {
        std::fputs("--bench --playback needs --model <path>\n", stderr);
        return 2;
    }
    SetEnvironmentVariableW(L"TARNWICK_GPU_UI", L"0");
    dopus::register_viewer_window_class_alone();
    HWND frame = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, side, side,
                                 nullptr, nullptr, dopus::viewer_module(), nullptr);
    const RECT rect{0, 0, side, side};
    HWND window = frame ? dopus::create_viewer_window(frame, &rect, 0) : nullptr;
    dopus::ShownModel shown;
    if (!window || !dopus::shown_model(window, shown)) {
        std::fprintf(stderr, "--bench --playback: no viewer window could be made\n");
        if (frame) DestroyWindow(frame);
        return 1;
    }
    dopus::start_render_helper();
    SendMessageW(window, kHostLoadMessage, 0, reinterpret_cast<LPARAM>(path.c_str()));
    FrameLog log;
    if (!pump_until([&] { return dopus::shown_model(window, shown) && shown.model && log.read(window) && log.recorded() > 0; }, 300000)) {
        std::fprintf(stderr, "--bench --playback: %s: no frame reached the pane in time\n", model.c_str());
        DestroyWindow(frame);
        return 1;
    }
    pump_until([] { return false; }, 2000);
    dopus::shown_model(window, shown);
    if (shown.clips == 0) {
        std::fprintf(stderr, "--bench --playback: %s has no clip to play\n", model.c_str());
        DestroyWindow(frame);
        return 1;
    }

    std::printf("\n%s: %zu triangles, %dx%d window, %d rounds of %.1f s\n", model.c_str(), shown.triangles,
                side, side, rounds, seconds);
    std::printf("%-6s %7s %9s %11s %11s %11s %11s %12s %8s\n", "round", "frames", "identical", "interval", "p90",
                "pane worker", "its waits", "service", "ratio");
    std::vector<double> all_intervals, all_service, all_worker;
    uint32_t width = 0, height = 0, samples = 0;
    for (int round = 1; round <= rounds; ++round) {
        const PlayRound play = play_round(window, seconds);
        if (play.interval_ms.size() < 2) {
            std::fprintf(stderr, "--bench --playback: round %d: the clip showed %d frames\n", round, play.frames);
            DestroyWindow(frame);
            return 1;
        }
        width = play.width, height = play.height, samples = std::max(1u, play.samples);
        // The pane's still after playback ends is not part of the service's time.
        pump_until([&] { return false; }, 1500);
        const std::vector<double> service = dopus::time_pane_service_frames(window, width, height, samples, kServiceFrames);
        if (service.empty()) {
            std::fprintf(stderr, "--bench --playback: round %d: the render service refused the view\n", round);
            DestroyWindow(frame);
            return 1;
        }
        const double interval = median_of(play.interval_ms), one = median_of(service);
        std::printf("%-6d %7d %9d %8.1f ms %8.1f ms %8.1f ms %8.1f ms %9.1f ms %8.2f\n", round, play.frames,
                    play.identical, interval, percentile_of(play.interval_ms, 0.9), median_of(play.worker_ms),
                    median_of(play.wait_ms), one, interval / one);
        std::fflush(stdout);
        all_intervals.insert(all_intervals.end(), play.interval_ms.begin(), play.interval_ms.end());
        all_worker.insert(all_worker.end(), play.worker_ms.begin(), play.worker_ms.end());
        all_service.insert(all_service.end(), service.begin(), service.end());
        pump_until([&] { return false; }, 500);
    }
    DestroyWindow(frame);
    const double interval = median_of(all_intervals), one = std::max(median_of(all_service), 1e-3);
    std::printf("pane %ux%u, %u sample(s) a moving frame\n", width, height, samples);
    std::printf("playing frame interval (median) %8.1f ms\n", interval);
    std::printf("pane worker per frame (median)  %8.1f ms\n", median_of(all_worker));
    std::printf("render service one frame        %8.1f ms\n", one);
    std::printf("interval / service              %8.2f\n", interval / one);
    std::fflush(stdout);
    return 0;
}

}  // namespace tarnwick::probe
