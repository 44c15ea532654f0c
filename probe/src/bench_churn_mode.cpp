// --bench --churn --model PATH... [--frames N]: one render helper under a
// long, changing load. Frames cycle through the models, change size and
// supersampling from frame to frame, and every third one is cancelled while
// it is in flight; the run counts the frames served and empty and how often
// the service had to start the helper.
#include <cstdio>
#include <cstdlib>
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

constexpr float fov = bench_fov;
constexpr float yaw0 = bench_yaw, pitch0 = bench_pitch;

// Asked while the render waits: from its fourth call on it cancels.
bool cancel_from_fourth_poll(void* user) {
    uint32_t& polls = *static_cast<uint32_t*>(user);
    return ++polls > 3;
}

}  // namespace

int bench_churn_mode(int argc, char** argv) {
    std::vector<std::string> models;
    uint32_t frames = 300;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--model") == 0) {
            models.emplace_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--frames") == 0) {
            frames = uint32_t(std::strtoull(argv[++i], nullptr, 10));
        }
    }
    if (models.empty()) {
        std::fputs("--bench --churn needs at least one --model <path>\n", stderr);
        return 2;
    }
    std::vector<std::unique_ptr<Scene>> scenes;
    for (const std::string& path : models) {
        auto scene = std::make_unique<Scene>();
        if (!load_model(path, *scene, true, 0, 0, 0)) {
            std::fprintf(stderr, "could not decode %s\n", path.c_str());
            return 2;
        }
        std::printf("model %zu: %s (%zu tris, %zu textures)\n", scenes.size(), path.c_str(), scene->indices.size() / 3,
                    scene->textures.size());
        scenes.push_back(std::move(scene));
    }
    std::unique_ptr<platform::RenderService> service = platform::RenderService::create();
    size_t served = 0, empty = 0;
    for (uint32_t c = 0; c < frames; ++c) {
        const Scene& scene = *scenes[c % scenes.size()];
        uint32_t width = 1100, height = 700 + (37 * c) % 260, ss = 2;
        int32_t kind = platform::Render_Pane;
        uint32_t polls = 0;
        platform::CancelCallback cancel = nullptr;
        if (c % 3 == 0) {
            width = height = 512;
            ss = 1;
            kind = platform::Render_Quick;
        } else if (c % 3 == 1) {
            cancel = cancel_from_fourth_poll;
        }
        const wire::RenderSettings settings = bench_render_settings(width, height, ss);
        OrbitPose pose;
        pose.yaw = yaw0 + 0.11f * float(c);
        pose.pitch = pitch0;
        const Camera camera =
            fit_camera_to_bounds(scene.bounds, scene.z_up != 0, float(width) / float(height), pose, fov, 0);
        const std::vector<uint8_t> pixels =
            service->render_default_rig(scene, camera, settings, width, height, cancel, &polls, kind, 1);
        (pixels.empty() ? empty : served) += 1;
        if (c % 50 == 49)
            std::printf("  %u/%u served %zu empty %zu (spawns %u)\n", c + 1, frames, served, empty,
                        service->helper_spawns());
    }
    std::printf("churn done: %zu served, %zu empty, %u helper spawn(s)\n", served, empty, service->helper_spawns());
    std::puts("the leak report, if any, follows from the helper's own teardown:");
    std::fflush(stdout);
    platform::destroy_render_service(std::move(service));
    return 0;
}

}  // namespace tarnwick::probe
