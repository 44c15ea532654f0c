// --bench --zoom --model PATH...: a large model drawn by level of detail.
// The model's chain of simplified copies is built once, then the camera
// zooms in and out twice (or, with --orbit, turns about the model) and each
// frame is rendered at the level the view picks. Reports the chain, the cold
// first frame, the warm frames, the frames that switched level and how many
// request payloads the sweep built.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_measures.h"
#include "model_source.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/platform/render_service.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/lod.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;
constexpr float fov = bench_fov;
constexpr float yaw0 = bench_yaw, pitch0 = bench_pitch, degree = one_degree;

// The index is clamped to the last element and an empty list gives 0, so callers can pass size / 2
// without checking for a run that had no such frames.
double sorted_at(const std::vector<double>& sorted, size_t index) {
    return sorted.empty() ? 0 : sorted[std::min(index, sorted.size() - 1)];
}

void sweep_model(const std::string& path, const BenchOptions& o) {
    Scene scene;
    // A model that fails to load ends its own sweep and the caller goes on to the next one.
    if (!load_model(path, scene, true, 0, 0, 0)) return;
    const uint32_t ss = std::max(o.supersample, 1u);
    const uint32_t frames = std::max(o.frames, 1u);
    // A zoom of 1 or less would leave nothing to sweep, so 16 is used instead. The orbit run does
    // not use this value; it takes o.zoom as given.
    const float max_zoom = o.zoom > 1.0f ? o.zoom : 16.0f;
    const uint32_t width = o.width, height = uint32_t(std::max(o.height, 0));
    // The level is picked for the supersampled height: 1080 rows at ss = 2 select as 2160, since
    // that many rows are rendered.
    const uint32_t select_height = height * ss;

    // The chain has to outlive the frame loop, because the level drawn is reached through a
    // pointer obtained from it.
    auto chain = std::make_unique<lod::Chain>();
    const Clock::time_point t_chain = Clock::now();
    lod::build_lod_chain(*chain, scene, nullptr, nullptr);
    const double chain_ms = ms_between(t_chain, Clock::now());

    const char* label = o.orbit ? (o.hysteresis ? "orbit, hysteresis" : "orbit")
                                : (o.hysteresis ? "zoom, hysteresis" : "zoom");
    std::printf("\n=== %s (%zu triangles, %zu textures) at %ux%u ss=%u %s ===\n", path.c_str(),
                scene.indices.size() / 3, scene.textures.size(), width, height, ss, label);
    std::printf("chain: %zu level(s) in %.0f ms%s\n", chain->levels.size(), chain_ms,
                chain->stopped ? " (truncated)" : "");

    std::unique_ptr<platform::RenderService> service = platform::RenderService::create();
    const wire::RenderSettings settings = bench_render_settings(width, height, ss);
    const bool z_up = scene.z_up != 0;
    // A height of 0 falls back to a square aspect instead of dividing by zero.
    const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    // -2 stands for no previous level. Runs without hysteresis pass it for each frame, so their
    // choice does not depend on the frame before.
    int previous = -2;
    uint32_t switches = 0, first_requests = 0;
    std::vector<double> warm, switching;
    for (uint32_t i = 0; i < frames; ++i) {
        // J runs from 0 to below 2; d is its distance to the nearest whole
        // number, so the zoom goes 1 -> max -> 1 twice.
        const double j = 2.0 * double(i) / double(frames);
        // With 8 frames j goes 0, 0.25, 0.5 and on to 1.75, and d goes 0, 0.25, 0.5, 0.25 and then
        // the same again.
        const double d = std::fabs(j - std::floor(j + 0.5));
        OrbitPose pose;
        pose.yaw = yaw0;
        pose.pitch = pitch0;
        if (o.orbit) {
            pose.zoom = o.zoom;
            // The turn per frame is fixed, so the frame count decides how far round the model the
            // camera gets.
            pose.yaw = yaw0 + float(i) * degree;
        } else {
            // Interpolating the logarithm makes equal steps of d multiply the zoom by equal
            // factors. For a maximum of 16, d = 0, 0.25 and 0.5 give 1, 4 and 16.
            pose.zoom = float(std::exp(2.0 * d * std::log(double(max_zoom))));
        }
        const Camera camera = fit_camera_to_bounds(scene.bounds, z_up, aspect, pose, fov, 0);
        // What this returns must go to restore_swapped_textures once the frame is drawn, before
        // the next level is chosen.
        lod::LodUse use = lod::use_lod_level(scene, *chain, camera, select_height, 1.0f,
                                             o.hysteresis ? previous : -2, false, 0);
        // Compared before previous is overwritten. Frame 0 differs from the starting -2, but it is
        // not counted because switches are tallied in the warm branch.
        const bool switched = use.index != previous;
        previous = use.index;
        const Scene& shown = use.level ? *use.level : scene;
        // The clock starts after the level was chosen, so the figure is the render call alone. The
        // pixels are dropped.
        const Clock::time_point t0 = Clock::now();
        (void)service->render_default_rig(shown, camera, settings, width, height, nullptr, nullptr,
                                          platform::Render_Pane, o.samples);
        const double ms = ms_between(t0, Clock::now());
        if (i == 0) {
            // Taken right after the cold frame, so the final report can show how many requests the
            // warm frames added.
            first_requests = service->request_count();
            std::printf("first frame (cold: device, pipelines, upload): %.0f ms\n", ms);
        } else {
            warm.push_back(ms);
            if (switched) {
                ++switches;
                // A switching frame is in both lists: the warm figures include it, and this list
                // shows its cost separately.
                switching.push_back(ms);
            }
        }
        lod::restore_swapped_textures(use);
    }
    // The figures below are read by position, so both lists must be sorted first. With 99 warm
    // frames the median is element 49, the p95 element 94, and the worst is the last.
    std::sort(warm.begin(), warm.end());
    std::sort(switching.begin(), switching.end());
    std::printf("%zu warm frames: median %.1f  p95 %.1f  worst %.1f ms\n", warm.size(), sorted_at(warm, warm.size() / 2),
                sorted_at(warm, warm.size() * 95 / 100), warm.empty() ? 0.0 : warm.back());
    std::printf("  level switches %u; those frames alone: median %.1f  worst %.1f ms\n", switches,
                sorted_at(switching, switching.size() / 2), switching.empty() ? 0.0 : switching.back());
    std::printf("  PAYLOAD SERIALISATIONS over the sweep: %u (%u by the first frame)\n", service->request_count(),
                first_requests);
    // The service's counters are read before it is destroyed below.
    std::printf("  tier=%s; helper spawns=%u\n", platform::RenderService::status_text().c_str(),
                service->helper_spawns());
    std::fflush(stdout);
    platform::destroy_render_service(std::move(service));
}

}  // namespace

int bench_zoom_mode(int argc, char** argv) {
    BenchOptions o;
    std::string error;
    if (parse_bench_options(argc, argv, o, error) != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (o.models.empty()) {
        std::fputs("--bench --zoom needs at least one --model <path>\n", stderr);
        return 2;
    }
    // The sweeps report no status, so the exit code tells whether the options were accepted, not
    // whether each model loaded.
    for (const std::string& path : o.models) sweep_model(path, o);
    return 0;
}

}  // namespace tarnwick::probe
