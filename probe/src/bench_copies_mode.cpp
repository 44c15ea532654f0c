// --bench --copies --model PATH [--count N]...: how a scene of many copies
// of one model scales, its bones, clips and pose keys included. For each
// copy count the copies are merged side by side into one scene, the render
// request of the merged scene is written, and it is rendered once: the
// request's size, the pose-key bytes, the merge and build times and whether
// the helper drew it.
#include <algorithm>
#include <chrono>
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
#include "tarnwick/image/image_registry.h"
#include "tarnwick/import/scene_merge.h"
#include "tarnwick/platform/render_service.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/wire/request.h"
#include "tarnwick/wire/writer/writer.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;
constexpr float fov = bench_fov;
constexpr uint32_t width = 1200, height = 900;

}  // namespace

// Returns 2 for missing arguments and 1 when the model doesn't load. A refused merge or render
// still ends in 0, so a caller has to read the table for those.
int bench_copies_mode(int argc, char** argv) {
    static constexpr const char* usage = "--bench --copies needs --model <path>\n";
    if (argc < 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string model;
    std::vector<uint32_t> counts;
    // A repeated --model replaces the earlier one, while each --count adds a row, in the order
    // given and with duplicates kept.
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--model") == 0) {
            model = argv[++i];
        } else if (std::strcmp(argv[i], "--count") == 0) {
            counts.push_back(uint32_t(std::strtoull(argv[++i], nullptr, 10)));
        }
    }
    if (model.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (counts.empty()) counts = {1, 10, 40, 70};
    auto scene = std::make_unique<Scene>();
    if (!load_model(model, *scene, true, 0, 0, 0)) return 1;
    std::printf("%s: %zu triangles, %zu bones, %zu clips\n", model.c_str(), scene->indices.size() / 3,
                scene->bones.size(), scene->clips.size());
    // Side by side along x, a model's width apart (at least 1).
    const float extent = scene->bounds.max_x - scene->bounds.min_x;
    // An extent of 2.5 puts the third copy at x = 5. A flat model, or one 0.4 wide, falls back to
    // a step of 1, so copies never share a position.
    const float spacing = extent >= 1.0f ? extent : 1.0f;
    // One service is used for every count, and it is created here so that its start-up is in
    // neither timed column.
    std::unique_ptr<platform::RenderService> service = platform::RenderService::create();
    const auto lights = wire::default_light_rig();
    std::printf("%-7s %15s %13s %10s %10s %7s\n", "copies", "payload bytes", "pose keys B", "merge ms", "build ms",
                "arm");
    for (const uint32_t n : counts) {
        std::vector<MergePart> parts(n);
        for (uint32_t j = 0; j < n; ++j) {
            // Each part only points at the loaded scene, which must stay alive and unchanged until
            // the merge returns. The index as a name keeps the parts distinct.
            parts[j].scene = scene.get();
            parts[j].name = std::to_string(j);
            parts[j].placement = mat4_from_trs({float(j) * spacing, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
        }
        const Clock::time_point t_merge = Clock::now();
        Result<Scene> merged = merge_scenes(parts);
        const double merge_ms = ms_between(t_merge, Clock::now());
        // The parts are dropped after the clock was read, so freeing them doesn't count as merge
        // time.
        parts.clear();
        // A refused count gets its own row and the loop moves on, so the remaining counts are
        // still measured.
        if (!merged.ok()) {
            std::printf("%-7u merge refused: %.*s\n", n, int(merged.error().size()), merged.error().data());
            continue;
        }
        Scene& copies = merged.value();
        // The camera is framed on the merged bounds, not on one copy's. The 4:3 aspect is 1200 /
        // 900 and has to follow any change to width or height.
        const Camera camera = frame_bounds_default(copies.bounds, copies.z_up != 0, 4.0f / 3.0f, fov, 0);
        const wire::RenderSettings settings = bench_render_settings(width, height, 1);
        uint64_t pose_bytes = 0;
        // This is the size of the keys in memory, widened to 64 bits before multiplying; it is not
        // a part measured out of the payload.
        for (const AnimClip& clip : copies.clips) pose_bytes += uint64_t(clip.poses.size()) * sizeof(BonePose);
        const Clock::time_point t_build = Clock::now();
        // Only the size is kept. The render below is handed the scene, not this request, so build
        // ms times a separate write.
        const size_t payload = wire::write_request({.scene = copies, .camera = camera, .settings = settings,
                                                    .lights = lights, .request_id = 1,
                                                    .decoders = &image_decoders()})
                                   .size();
        const double build_ms = ms_between(t_build, Clock::now());
        (void)service->render_with_lights(copies, camera, settings, lights, 0, width, height, nullptr, nullptr,
                                          platform::Render_Pane, 1);
        // The outcome and the refusal reason are static queries about the last render, so both
        // must be read before another render starts.
        const bool drawn = platform::RenderService::last_render_served();
        std::printf("%-7u %15llu %13llu %10.1f %10.1f %7s\n", n, static_cast<unsigned long long>(payload),
                    static_cast<unsigned long long>(pose_bytes), merge_ms, build_ms, drawn ? "drawn" : "refused");
        std::printf("        bones %zu, clips %zu, triangles %zu\n", copies.bones.size(), copies.clips.size(),
                    copies.indices.size() / 3);
        const std::string reason = platform::RenderService::last_refusal_reason();
        if (!drawn && !reason.empty()) std::printf("        refused: %s\n", reason.c_str());
        // Flushing after each count keeps the finished rows visible if a later, larger scene takes
        // long or ends the process.
        std::fflush(stdout);
    }
    // Ownership passes to the destroy call, so the service can't be used after this.
    platform::destroy_render_service(std::move(service));
    return 0;
}

}  // namespace tarnwick::probe
