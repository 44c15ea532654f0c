// --bench --service: what the render service costs a host, for each model
// given and for a generated grid of 100,000 triangles: a cold helper start
// to its first frame, the same start again (the helper's pipeline cache is
// warm then), a 256 and a 512 thumbnail end to end (service made, frame
// rendered, service destroyed), and a second thumbnail on a warm service.
// With --request, the one-shot --render of a request file is timed as well.
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model_source.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/base/files.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/platform/render_service.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time is cut to whole microseconds and then divided, so 1,234,567 ns reads as 1.234 ms.
// The steady clock keeps a change of the system time out of the figures.
double ms_since(Clock::time_point t) {
    return double(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count()) / 1000.0;
}

// A grid of (n + 1) x (n + 1) vertices on a gentle wave: 2 n^2 triangles.
Result<Scene> grid_scene(uint32_t triangles) {
    // Finds the smallest n with 2 n^2 at or above the request, so the grid may hold more triangles
    // than asked for: 100,000 gives n = 224 and 100,352 triangles, since 223 yields 99,458. The
    // 2ull factor keeps the product in 64 bits, and starting at 1 keeps the divisions by n below
    // valid.
    uint32_t n = 1;
    while (2ull * n * n < triangles) ++n;
    Scene s;
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
    positions.reserve(size_t(n + 1) * (n + 1));
    for (uint32_t z = 0; z <= n; ++z)
        for (uint32_t x = 0; x <= n; ++x) {
            // Both coordinates run from -0.5 to 0.5, which centres the grid on the origin; the
            // height stays within 0.05 either way.
            const float u = float(x) / float(n) - 0.5f, v = float(z) / float(n) - 0.5f;
            positions.push_back({u, 0.05f * std::sin(u * 20.0f) * std::cos(v * 20.0f), v});
        }
    indices.reserve(size_t(n) * n * 6);
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x) {
            // Vertices were appended row by row, n + 1 to a row, so c and d sit one row below a
            // and b. With n = 2, the cell z = 1, x = 0 has a = 3, b = 4, c = 6, d = 7. Both
            // triangles share the edge b-c and wind the same way, facing +y.
            const uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    s.positions = SharedVec<Vec3>(std::move(positions));
    s.indices = SharedVec<uint32_t>(std::move(indices));
    // The grid takes the validator's path before use, and a refusal comes back as the error that
    // the caller prints.
    return validate_mesh(std::move(s), nullptr, nullptr, 1);
}

// Cuts after the last separator of either kind; a path without one is returned whole.
std::string short_name(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// True when the service returned pixels; an empty result is its refusal. The camera's aspect of
// 1.0 goes with the square size by size picture.
bool thumbnail(platform::RenderService& service, const Scene& scene, uint32_t size) {
    const Camera camera = frame_bounds_default(scene.bounds, scene.z_up != 0, 1.0f, 0.6981317f, 0);
    const wire::RenderSettings settings = bench_render_settings(size, size, 0);
    return !service.render_default_rig(scene, camera, settings, size, size, nullptr, nullptr, platform::Render_Pane)
                .empty();
}

// On failure the time is left out and the refusal reason stands in its place. The reason is asked
// of the class, not of an instance, so this can run after the service was destroyed.
void line(const std::string& name, const char* what, double ms, bool ok) {
    if (ok)
        std::printf("%-24s %-34s %10.1f ms\n", name.c_str(), what, ms);
    else
        std::printf("%-24s %-34s    refused: %s\n", name.c_str(), what,
                    platform::RenderService::last_refusal_reason().c_str());
    // Flushed line by line so that finished results are visible while a slow step is still
    // running.
    std::fflush(stdout);
}

void bench_scene(const std::string& name, const Scene& scene) {
    // Start to first frame: the first start pays the device and pipelines
    // from nothing, the second finds the helper's pipeline cache.
    for (const char* what : {"start to first frame (cold)", "start to first frame (cache)"}) {
        // The service is created before the clock starts and destroyed after the line is printed,
        // so neither call counts here. Destroying it inside the loop makes the second pass begin
        // with a new service.
        std::unique_ptr<platform::RenderService> service = platform::RenderService::create();
        const Clock::time_point t = Clock::now();
        const bool ok = thumbnail(*service, scene, 256);
        line(name, what, ms_since(t), ok);
        platform::destroy_render_service(std::move(service));
    }
    for (const uint32_t size : {256u, 512u}) {
        // Here the clock starts before creation and is read after destruction, so the figure
        // covers the whole life of the service, unlike the loop above.
        const Clock::time_point t = Clock::now();
        std::unique_ptr<platform::RenderService> service = platform::RenderService::create();
        const bool ok = thumbnail(*service, scene, size);
        platform::destroy_render_service(std::move(service));
        line(name, size == 256 ? "thumbnail 256 end to end" : "thumbnail 512 end to end", ms_since(t), ok);
    }
    std::unique_ptr<platform::RenderService> service = platform::RenderService::create();
    // The first thumbnail is left untimed and brings the service up. If it fails, the && below
    // skips the second one and the line reports the refusal.
    const bool first = thumbnail(*service, scene, 512);
    const Clock::time_point t = Clock::now();
    const bool ok = first && thumbnail(*service, scene, 512);
    line(name, "second thumbnail 512, warm service", ms_since(t), ok);
    platform::destroy_render_service(std::move(service));
}

}  // namespace

int bench_service_mode(int argc, char** argv) {
    std::vector<std::string> models;
    std::string request;
    uint32_t triangles = 100000;
    // Options start at index 3, after the program name and the two words that select this mode.
    for (int i = 3; i < argc; ++i) {
        // An option given last without its value matches none of the branches that need one, so it
        // ends as an unknown option with exit code 2.
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--model") == 0 && has_value) {
            models.emplace_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--request") == 0 && has_value) {
            request = argv[++i];
        } else if (std::strcmp(argv[i], "--triangles") == 0 && has_value) {
            // A count of 0 leaves the grid out, and text that does not start with a number parses
            // as 0 as well.
            triangles = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--log") != 0) {
            std::fprintf(stderr, "--bench --service: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // Models are measured in the order given. The first that cannot be read or decoded ends the
    // run with 1; lines printed before it stand.
    for (const std::string& path : models) {
        Result<std::vector<uint8_t>> bytes = read_file(std::filesystem::path(widen(path)));
        if (!bytes.ok()) {
            std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), std::string(bytes.error()).c_str());
            return 1;
        }
        Result<Scene> scene = decode_model(bytes.value(), model_folder(path), true, 0);
        if (!scene.ok()) {
            std::fprintf(stderr, "mesh decode failed: %s\n", std::string(scene.error()).c_str());
            return 1;
        }
        bench_scene(short_name(path), scene.value());
    }
    if (triangles > 0) {
        Result<Scene> grid = grid_scene(triangles);
        if (!grid.ok()) {
            std::fprintf(stderr, "the generated grid was refused: %s\n", std::string(grid.error()).c_str());
            return 1;
        }
        // The label takes the real triangle count from the indices, so the default request is
        // shown as 100352 triangles.
        bench_scene(std::to_string(grid.value().indices.size() / 3) + " triangles", grid.value());
    }
    if (!request.empty()) {
        // The picture goes to the temporary folder, never beside the request.
        wchar_t temp[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
        // The process id in the name keeps two benches running at once from writing the same
        // picture.
        const std::filesystem::path target = std::filesystem::path(std::wstring(temp, n)) /
                                             ("tarnwick-bench-" + std::to_string(GetCurrentProcessId()) + ".png");
        // The path is turned into UTF-8 bytes because run_render takes narrow arguments.
        const std::u8string text = target.u8string();
        const std::string out(text.begin(), text.end());
        // The arguments are char*, which a string literal does not convert to, hence the local
        // arrays. The vector holds bare pointers, so the arrays, request and out must outlive the
        // call.
        char mode[] = "--render";
        char out_flag[] = "--out";
        std::vector<char*> args = {argv[0], mode, request.data(), out_flag, const_cast<char*>(out.c_str())};
        const Clock::time_point t = Clock::now();
        const int rc = run_render(int(args.size()), args.data());
        std::error_code ignored;
        // The overload with an error code does not throw, so a picture that cannot be deleted does
        // not end the bench. The clock is read after this, so the deletion is part of the time.
        std::filesystem::remove(target, ignored);
        std::printf("%-24s %-34s %10.1f ms%s\n", short_name(request).c_str(), "--render end to end", ms_since(t),
                    rc == 0 ? "" : "  (failed)");
    }
    return 0;
}

}  // namespace tarnwick::probe
