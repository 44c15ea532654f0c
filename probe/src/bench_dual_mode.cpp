// --bench --dual --model PATH [--frames N] [--pane-interval-ms MS] [--solo]
// [--window-only]: a small pane (on a thread of its own, optionally yielding
// between its frames) and a large window rendering the same model through
// one render service at once. Both warm up, then a timed run of frames per
// side gives each side's frame times and empty frames, and how many request
// payloads the service built while the two took turns.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_measures.h"
#include "model_source.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/platform/render_service.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;
constexpr float fov = bench_fov;
constexpr float yaw0 = bench_yaw, pitch0 = bench_pitch, degree = one_degree;

struct BenchRole {
    const char* name;
    Scene scene;
    uint32_t width, height;
    std::vector<double> times;
    size_t empty = 0;
};

// `count` frames of the role; each frame's time runs from the end of the
// last one (render and any pacing sleep together).
void run_role_frames(platform::RenderService& service, BenchRole& role, uint32_t count, double pace_ms) {
    const wire::RenderSettings settings = bench_render_settings(role.width, role.height, 1);
    const float aspect = float(role.width) / float(role.height);
    Clock::time_point mark = Clock::now();
    for (uint32_t i = 0; i < count; ++i) {
        OrbitPose pose;
        pose.yaw = yaw0 + float(i) * degree;
        pose.pitch = pitch0;
        const Camera camera = fit_camera_to_bounds(role.scene.bounds, role.scene.z_up != 0, aspect, pose, fov, 0);
        if (service.render_default_rig(role.scene, camera, settings, role.width, role.height, nullptr, nullptr,
                                       platform::Render_Pane, 1)
                .empty())
            ++role.empty;
        const double spent = ms_between(mark, Clock::now());
        if (spent < pace_ms)
            std::this_thread::sleep_for(std::chrono::nanoseconds(int64_t((pace_ms - spent) * 1e6)));
        const Clock::time_point now = Clock::now();
        role.times.push_back(ms_between(mark, now));
        mark = now;
    }
}

void print_role_summary(const BenchRole& role) {
    std::vector<double> sorted = role.times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  %-6s %4ux%-4u  %zu frames  p50 %7.1f ms  p95 %7.1f ms  empty %zu\n", role.name, role.width,
                role.height, sorted.size(), percentile_of_sorted(sorted, 50), percentile_of_sorted(sorted, 95),
                role.empty);
}

}  // namespace

int bench_dual_mode(int argc, char** argv) {
    std::string model;
    uint32_t frames = 40;
    double pace_ms = 0;
    bool solo = false, window_only = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--solo") == 0) {
            solo = true;
        } else if (std::strcmp(argv[i], "--window-only") == 0) {
            window_only = true;
        } else if (i + 1 < argc) {
            if (std::strcmp(argv[i], "--model") == 0) {
                model = argv[++i];
            } else if (std::strcmp(argv[i], "--frames") == 0) {
                frames = uint32_t(std::strtoull(argv[++i], nullptr, 10));
            } else if (std::strcmp(argv[i], "--pane-interval-ms") == 0) {
                pace_ms = std::strtod(argv[++i], nullptr);
            }
        }
    }
    if (model.empty()) {
        std::fputs("--bench --dual needs --model <path>\n", stderr);
        return 2;
    }
    auto pane = std::make_unique<BenchRole>(BenchRole{"pane", {}, 640, 480, {}, 0});
    auto window = std::make_unique<BenchRole>(BenchRole{"window", {}, 1600, 1000, {}, 0});
    if (!load_model(model, pane->scene, true, 0, 0, 0) || !load_model(model, window->scene, true, 0, 0, 0)) {
        std::fprintf(stderr, "could not decode %s\n", model.c_str());
        return 2;
    }
    const char* label = solo ? "pane only" : window_only ? "window only" : "pane + window";
    std::printf("=== %s (%zu tris, %zu textures) %s, pane yield %.0f ms ===\n", model.c_str(),
                pane->scene.indices.size() / 3, pane->scene.textures.size(), label, pace_ms);
    std::unique_ptr<platform::RenderService> service = platform::RenderService::create();
    // The pane on a thread of its own, the window on this one; the thread
    // is joined before the phase ends.
    const auto phase = [&](uint32_t count) {
        std::thread pane_thread;
        if (!window_only) pane_thread = std::thread([&] { run_role_frames(*service, *pane, count, pace_ms); });
        if (!solo) run_role_frames(*service, *window, count, 0);
        if (pane_thread.joinable()) pane_thread.join();
    };
    phase(20);
    for (BenchRole* role : {pane.get(), window.get()}) {
        role->times.clear();
        role->empty = 0;
    }
    const uint32_t after_cold = service->request_count();
    std::printf("  payload builds after the cold frames: %u\n", after_cold);
    phase(frames);
    if (!window_only) print_role_summary(*pane);
    if (!solo) print_role_summary(*window);
    std::printf("  payload builds during the timed loop: %u (one per re-serialised scene)\n",
                service->request_count() - after_cold);
    std::printf("  tier=%s; helper spawns=%u\n", platform::RenderService::status_text().c_str(),
                service->helper_spawns());
    std::fflush(stdout);
    platform::destroy_render_service(std::move(service));
    return 0;
}

}  // namespace tarnwick::probe
