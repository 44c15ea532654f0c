// --bench --drag --model PATH... [options]: the frames the pane asks for
// while the user drags. The camera turns one degree a frame (or, with
// --place, stands still while the first object slides along x); the report
// gives the cold first frame, the warm frame times against the 60 fps
// budget, the textured and empty frames, the payloads a placement drag
// rebuilt, what the frame-rate governor did with the heavy effects (--gi,
// --volumetric) and, with --noise, how much of the frame-to-frame change is
// temporal noise.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench_measures.h"
#include "model_source.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/render_service.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene_ops.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;
constexpr float fov = bench_fov;
constexpr float yaw0 = bench_yaw, pitch0 = bench_pitch, degree = one_degree;

}  // namespace

// The presented rate of the last twelve frames decides whether the heavy
// effects ride along while the view moves: they resume above 15 fps, stop
// below 10, and switch at most once a second of presented time.
void EffectsGovernor::step(double frame_ms, double slow_ms) {
    clock_s += (slow_ms > 0 ? slow_ms : frame_ms) / 1000.0;
    double rate_now = 0;
    if (previous_s > 0) {
        const double interval = (clock_s - previous_s) * 1000.0;
        if (interval > 1000.0) {
            fill = 0;
            index = 0;
        } else {
            if (interval > 0) {
                ring[index] = interval;
                index = (index + 1) % ring_size;
                fill = std::min(fill + 1, ring_size);
            }
            rate_now = rate();
        }
    }
    if (rate_now > 0) {
        const bool wanted = suspended ? rate_now < resume_fps : rate_now < floor_fps;
        if (wanted != suspended && (!switched || clock_s - switch_s >= 1.0)) {
            suspended = wanted;
            switched = true;
            switch_s = clock_s;
        }
    }
    previous_s = clock_s;
}

double EffectsGovernor::rate() const {
    if (fill < 4) return 0;
    std::vector<double> sorted(ring, ring + fill);
    for (size_t i = 1; i < sorted.size(); ++i)
        for (size_t j = i; j > 0 && sorted[j - 1] > sorted[j]; --j) std::swap(sorted[j - 1], sorted[j]);
    const double m = sorted[sorted.size() / 2];
    return m > 0 ? 1000.0 / m : 0;
}

namespace {

// The MSAA level in the flags' top two bits: how often the count halves
// while above 1 (1 gives 0, 2 gives 1, 4 gives 2, 8 and more 3).
uint32_t with_msaa(uint32_t flags, uint32_t msaa) {
    uint32_t level = 0;
    for (uint32_t m = msaa; m > 1 && level < 3; m /= 2) ++level;
    return (level << 30) | (flags & 0x3FFFFFFFu);
}

// S nodes over equal shares of the vertices and triangles; false (the scene
// whole) when S is below 2 or above either count.
bool split_scene(Scene& scene, int32_t s) {
    const uint64_t triangles = scene.indices.size() / 3, vertices = scene.positions.size();
    if (s < 2 || triangles < uint64_t(s) || vertices < uint64_t(s)) return false;
    std::vector<SceneNode> nodes(static_cast<size_t>(s));
    for (uint64_t i = 0; i < uint64_t(s); ++i) {
        SceneNode& n = nodes[size_t(i)];
        n.first_vertex = uint32_t(vertices * i / uint64_t(s));
        n.vertex_count = uint32_t(vertices * (i + 1) / uint64_t(s)) - n.first_vertex;
        n.first_triangle = uint32_t(triangles * i / uint64_t(s));
        n.triangle_count = uint32_t(triangles * (i + 1) / uint64_t(s)) - n.first_triangle;
        n.parent = -1;
        n.bounds = Bounds{};
    }
    scene.nodes = std::move(nodes);
    return true;
}

void measure_noise(platform::RenderService& service, const Scene& scene, const wire::RenderSettings& settings,
                   uint32_t width, uint32_t height) {
    std::vector<uint8_t> one[6], conv[6];
    for (int k = 0; k < 6; ++k) {
        OrbitPose pose;
        pose.yaw = yaw0 + float(k) * 0.00087266f;
        pose.pitch = pitch0;
        const Camera camera =
            fit_camera_to_bounds(scene.bounds, scene.z_up != 0, float(width) / float(height), pose, fov, 0);
        one[k] = service.render_default_rig(scene, camera, settings, width, height, nullptr, nullptr,
                                            platform::Render_Long, 1);
        conv[k] = service.render_default_rig(scene, camera, settings, width, height, nullptr, nullptr,
                                             platform::Render_Long, 512);
    }
    double one_sum = 0, conv_sum = 0;
    int pairs = 0;
    for (int k = 0; k + 1 < 6; ++k) {
        if (one[k].empty() || one[k + 1].empty() || conv[k].empty() || conv[k + 1].empty()) continue;
        one_sum += rmse_bgr(one[k + 1], one[k]);
        conv_sum += rmse_bgr(conv[k + 1], conv[k]);
        ++pairs;
    }
    if (pairs == 0) {
        std::puts("  noise: no frame pair completed; nothing measured");
        return;
    }
    const double at_rest = one[0].empty() || conv[0].empty() ? 0 : rmse_bgr(one[0], conv[0]);
    std::printf("  noise: one sample against 512 at rest, RMSE %.2f sRGB codes\n", at_rest);
    std::printf("         frame to frame over a 0.05 deg step: one sample %.2f, converged %.2f codes\n",
                one_sum / pairs, conv_sum / pairs);
    std::printf("         -> %.2f of that is the camera moving; %.2f is temporal noise\n", conv_sum / pairs,
                std::max(0.0, (one_sum - conv_sum) / pairs));
}

// 0 when the model was measured or skipped; 1 when a dumped frame could not
// be written.
int drag_model(const std::string& path, const BenchOptions& o) {
    auto scene = std::make_unique<Scene>();
    if (!load_model(path, *scene, true, 0, 0, 0)) return 0;
    const uint32_t frames = std::max(o.frames, 1u);
    const uint32_t width = o.width;
    const float pitch = o.elev_given ? o.elev * degree : pitch0;
    std::printf("\n=== %s (%zu triangles, %zu textures) at %ux%u ss=%u n=%u ===\n", path.c_str(),
                scene->indices.size() / 3, scene->textures.size(), width, uint32_t(o.height), o.supersample,
                uint32_t(o.samples));
    std::unique_ptr<platform::RenderService> service = platform::RenderService::create();
    wire::RenderSettings settings = bench_render_settings(width, uint32_t(o.height), o.supersample);
    if (o.no_ground)
        settings.flags &= ~0xE0u;
    else if (o.no_grid)
        settings.flags &= ~0x80u;
    if (o.dof) settings.flags |= 0x800u;
    settings.flags = with_msaa(settings.flags, o.msaa);
    settings.interaction = 3;  // the view moves, as the pane's frames of a drag say
    if (o.place) ensure_default_node(*scene);
    if (split_scene(*scene, o.split)) std::printf("split into %u objects\n", uint32_t(o.split));
    const Bounds& b = scene->bounds;
    const float step = b.valid() ? (b.max_x - b.min_x) * 0.01f : 0.01f;
    const uint32_t mask = (o.volumetric ? 4u : 0u) | (o.gi ? 16u : 0u);

    EffectsGovernor governor;
    std::vector<double> warm;
    size_t empty = 0, textured = 0, moving = 0;
    const uint32_t requests_before = service->request_count();
    for (uint32_t c = 0; c < frames; ++c) {
        OrbitPose pose;
        pose.yaw = o.place ? yaw0 : yaw0 + float(c) * degree;
        pose.pitch = pitch;
        pose.zoom = o.zoom;
        if (o.place && !scene->nodes.empty())
            scene->nodes[0].local_transform = mat4_from_trs({float(c) * step, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
        const int32_t h = o.resize ? o.height + int32_t(c % 40) * 7 - 140 : o.height;
        const bool heavy = mask != 0 && !governor.suspended;
        settings.heavy_effects = heavy ? mask : 0;
        if (heavy) ++moving;
        const Camera camera = fit_camera_to_bounds(scene->bounds, scene->z_up != 0,
                                                   h > 0 ? float(width) / float(h) : 1.0f, pose, fov, o.ortho ? 1 : 0);
        const Clock::time_point t0 = Clock::now();
        std::vector<uint8_t> pixels = service->render_default_rig(*scene, camera, settings, width, uint32_t(std::max(h, 0)),
                                                                  nullptr, nullptr, platform::Render_Pane, o.samples);
        const double ms = ms_between(t0, Clock::now());
        if (c == 0)
            std::printf("first frame (cold: device, pipelines, upload): %.1f ms\n", ms);
        else
            warm.push_back(ms);
        governor.step(ms, o.slow_ms);
        if (pixels.empty()) {
            ++empty;
            continue;
        }
        if (count_distinct_colours(pixels) > 64) ++textured;
        if (!o.dump_frames.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%03u.png", c);
            const std::string file = o.dump_frames + name;
            std::string why;
            if (!write_png_file(file, pixels, width, uint32_t(h), 0, why)) {
                std::fprintf(stderr, "could not write %s at %ux%u\n", file.c_str(), width, uint32_t(h));
                platform::destroy_render_service(std::move(service));
                return 1;
            }
        }
    }
    if (o.place)
        std::printf("  placement drag: %u payload builds over %u frames (the first frame's is the model's own)\n",
                    service->request_count() - requests_before, frames);
    const FrameStats s = frame_stats(warm);
    std::printf("%zu warm frames: best %.2f  median %.2f  mean %.2f  p95 %.2f  worst %.2f ms\n", warm.size(), s.best,
                s.median, s.mean, s.p95, s.worst);
    std::printf("  = %.1f fps at the median; the 60 fps budget is 16.6 ms\n", s.median > 0 ? 1000.0 / s.median : 0.0);
    std::printf("  frames with >64 distinct colours (i.e. textured and shaded): %zu/%u   empty (cancelled) frames: %zu\n",
                textured, frames, empty);
    std::printf("  tier=%s; helper spawns=%u\n", platform::RenderService::status_text().c_str(),
                service->helper_spawns());
    if (mask != 0) {
        std::printf("  governor: %.1f fps presented, floor %.1f, resume %.1f -> heavy effects %s\n", governor.rate(),
                    EffectsGovernor::floor_fps, EffectsGovernor::resume_fps,
                    governor.suspended ? "WHEN STILL" : "LIVE");
        std::printf("  moving: %zu/%u frames carried the effect\n", moving, frames);
        std::printf("  still: mask 0x%x   capture or turntable: mask 0x%x\n", mask, mask);
    }
    if (o.noise) {
        settings.heavy_effects = 0;
        settings.interaction = 0;
        measure_noise(*service, *scene, settings, width, uint32_t(std::max(o.height, 1)));
    }
    std::fflush(stdout);
    platform::destroy_render_service(std::move(service));
    return 0;
}

}  // namespace

int bench_drag_mode(int argc, char** argv) {
    BenchOptions o;
    std::string error;
    if (parse_bench_options(argc, argv, o, error) != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (!o.metrics_out.empty()) {
        std::fputs("--metrics-out needs a metrics build\n", stderr);
        return 4;
    }
    if (o.models.empty()) {
        std::fputs("--bench --drag needs at least one --model <path>\n", stderr);
        return 2;
    }
    // Frames are dumped only into a folder the user named, under names made
    // here; a file in its place is refused before anything is loaded.
    if (!o.dump_frames.empty()) {
        const std::wstring wide = widen(o.dump_frames);
        const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            std::fprintf(stderr, "--dump-frames: %s is a file, not a folder\n", o.dump_frames.c_str());
            return 2;
        }
    }
    for (const std::string& path : o.models)
        if (const int rc = drag_model(path, o); rc != 0) return rc;
    return 0;
}

}  // namespace tarnwick::probe
