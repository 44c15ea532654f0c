// --bench --pane --model PATH...: for each model, how many samples a still
// pane frame needs before more stop changing it (a ladder of sample counts
// against the top rung), and one warm frame's time at the pane's sizes with
// and without supersampling, each size on a helper of its own.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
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
// Ascending, because the last rung serves as the reference picture for all the others.
constexpr uint32_t ladder[] = {1, 4, 16, 64, 256, 512};

// Runs both tables for one model. A model that does not load is passed over, and the caller goes
// on to the next path.
void bench_model(const std::string& path) {
    Scene scene;
    if (!load_model(path, scene, true, 0)) return;
    const bool z_up = scene.z_up != 0;
    // The aspect is that of the 1200 x 900 ladder frames; the size table below frames the model
    // anew for each shape.
    const Camera camera = frame_bounds_default(scene.bounds, z_up, 1.3333334f, fov, 0);
    std::printf("\n=== %s (%zu triangles, %zu textures) ===\n", path.c_str(), scene.indices.size() / 3,
                scene.textures.size());
    std::unique_ptr<platform::RenderService> service = platform::RenderService::create();
    const wire::RenderSettings settings = bench_render_settings(1200, 900, 1);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<double> times;
    for (const uint32_t samples : ladder) {
        const Clock::time_point t0 = Clock::now();
        // Scene, camera and settings stay the same on every rung, so the sample count is the only
        // input that changes. All frames are kept because the reference is drawn last.
        frames.push_back(service->render_default_rig(scene, camera, settings, 1200, 900, nullptr, nullptr,
                                                     platform::Render_Long, int32_t(samples)));
        times.push_back(ms_between(t0, Clock::now()));
    }
    std::printf("%-8s %10s %12s\n", "samples", "ms", "RMSE vs top");
    double total = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        // An empty frame comes out as 1e9 here, so a refused rung cannot pass for a converged one.
        const double rmse = rmse_bgr(frames[i], frames.back());
        total += times[i];
        // Every rung within one 8-bit code of the reference is marked, not just the first. The top
        // rung is compared with itself, which proves nothing, so it is left unmarked.
        std::printf("%-8u %10.1f %12.4f%s\n", ladder[i], times[i], rmse,
                    i + 1 < frames.size() && rmse < 1.0 ? "   <- converged" : "");
    }
    // The total covers all rungs, not the top one alone. The 512 is written out by hand and has to
    // follow the ladder's last entry.
    std::printf("ladder total: %.1f ms to reach %u samples; tier=%s; spawns=%u\n", total, 512u,
                platform::RenderService::status_text().c_str(), service->helper_spawns());
    frames.clear();

    std::printf("%-12s %-4s %12s\n", "size", "ss", "GPU ms");
    const uint32_t sizes[2][2] = {{1200, 900}, {1920, 1080}};
    for (const auto& size : sizes) {
        const uint32_t w = size[0], h = size[1];
        const Camera framed = frame_bounds_default(scene.bounds, z_up, float(w) / float(h), fov, 0);
        for (const uint32_t ss : {1u, 2u}) {
            const wire::RenderSettings s = bench_render_settings(w, h, ss);
            // An untimed first draw, so that the service's first-call work stays out of the
            // figure; the identical draw after it is the one timed.
            std::unique_ptr<platform::RenderService> row = platform::RenderService::create();
            (void)row->render_default_rig(scene, framed, s, w, h, nullptr, nullptr, platform::Render_Long, 1);
            const Clock::time_point t0 = Clock::now();
            // The pixels are kept only to tell a refused draw, which returns none, from a real
            // one. Its time is still printed, with a note.
            const std::vector<uint8_t> px =
                row->render_default_rig(scene, framed, s, w, h, nullptr, nullptr, platform::Render_Long, 1);
            const double ms = ms_between(t0, Clock::now());
            char label[32];
            std::snprintf(label, sizeof label, "%ux%u", w, h);
            std::printf("%-12s %-4u %12.1f%s\n", label, ss, ms, px.empty() ? "   (refused)" : "");
            // Each row's service is given up before the next is created, while the ladder's
            // service stays alive until the end of the function.
            platform::destroy_render_service(std::move(row));
        }
    }
    std::fflush(stdout);
    platform::destroy_render_service(std::move(service));
}

}  // namespace

int bench_pane_mode(int argc, char** argv) {
    std::vector<std::string> models;
    // Arguments other than --model are passed over silently, as is a final --model with no path
    // after it.
    for (int i = 3; i < argc; ++i)
        if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) models.emplace_back(argv[++i]);
    if (argc <= 3 || models.empty()) {
        std::fputs("--bench --pane needs at least one --model <path>\n", stderr);
        return 2;
    }
    for (const std::string& path : models) bench_model(path);
    return 0;
}

}  // namespace tarnwick::probe
