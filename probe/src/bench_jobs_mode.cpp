// --bench --jobs: what the viewer's background machinery costs on Windows:
// the start latency of a detached job (call to closure) through a thread of
// its own and through the system pool, and, with a warm render service, the
// time from handing a pane its render request to the posted frame.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_measures.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/platform/render_service.h"
#include "tarnwick/viewer/pane.h"
#include "tarnwick/wire/request.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;

// Takes its samples by value because sorting reorders them. With 50 samples the median is element
// 25 and the p90 element 45.
void report(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-44s    no samples\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    std::printf("%-44s median %9.3f ms  p90 %9.3f ms  (%zu runs)\n", what, median, p90, ms.size());
    std::fflush(stdout);
}

// The fault mask selects how jobs are started and is a global setting, so it goes back to 0 on the
// way out, also after a refused start. Samples taken before a refusal are still returned.
std::vector<double> job_starts(uint32_t faults, int runs) {
    tarnwick::set_detached_faults(faults);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        // The closure writes to these locals by reference, so the iteration must not end before
        // the job has signalled.
        std::atomic<bool> started{false};
        Clock::time_point ran;
        const Clock::time_point t0 = Clock::now();
        if (!tarnwick::run_detached([&] {
                ran = Clock::now();
                // The release store pairs with the acquire load in the wait loop, making the plain
                // time point written just before it visible to this thread.
                started.store(true, std::memory_order_release);
            }))
            break;
        while (!started.load(std::memory_order_acquire)) SwitchToThread();
        ms.push_back(ms_between(t0, ran));
    }
    tarnwick::set_detached_faults(0);
    return ms;
}

// Builds a rippled square of 101 x 101 = 10,201 vertices, with two triangles for each of its 100 x
// 100 cells.
Scene wave_scene() {
    constexpr uint32_t n = 100;  // 20,000 triangles
    Scene s;
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
    for (uint32_t z = 0; z <= n; ++z)
        for (uint32_t x = 0; x <= n; ++x) {
            // Both coordinates run from -0.5 to 0.5, centring the sheet on the origin; its height
            // stays within 0.05 either way.
            const float u = float(x) / n - 0.5f, v = float(z) / n - 0.5f;
            positions.push_back({u, 0.05f * std::sin(u * 20.0f) * std::cos(v * 20.0f), v});
        }
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x) {
            // Vertices are stored row by row, n + 1 to a row. For x = 2, z = 1 the corners are a =
            // 103, b = 104, c = 204 and d = 205, and the two triangles share the edge b-c.
            const uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    s.positions = SharedVec<Vec3>(std::move(positions));
    s.indices = SharedVec<uint32_t>(std::move(indices));
    // The result is unwrapped without a check, so changes to the grid must keep it a mesh that
    // validation accepts.
    return validate_mesh(std::move(s), nullptr, nullptr, 1).value();
}

// Requests prepared on the UI thread's side, as a warm pane sends them.
std::vector<double> pane_frames(int runs, uint32_t size) {
    std::vector<double> ms;
    std::unique_ptr<platform::RenderService> service = platform::RenderService::create();
    // STATIC is a system class and needs no registration. The window serves as an address for the
    // frame message, which the loop below removes from the queue itself.
    const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    constexpr UINT message = WM_APP + 0x54;
    {
        // The inner scope destroys the pane before the window and the service it was given.
        dopus::PaneRenderer pane(service.get(), window, message);
        const Scene scene = wave_scene();
        const Camera base = frame_bounds_default(scene.bounds, false, 1.0f, 0.6981317f, 0);
        const wire::RenderSettings settings = bench_render_settings(size, size, 0);
        const auto rig = wire::default_light_rig();
        // The mesh is prepared once; each request below derives from it with another camera.
        const platform::RenderService::PreparedMesh prepared = service->prepare_mesh(
            scene, base, settings, rig, 0, size, size, nullptr, nullptr, platform::Render_Pane, 1);
        // One warm-up frame pays the helper start and the upload.
        for (int i = -1; i < runs; ++i) {
            auto ask = std::make_unique<dopus::MeshRenderAsk>();
            // The warm-up has i = -1 and gets serial 1, so serials start above zero and rise by
            // one.
            ask->serial = uint64_t(i + 2);
            Camera camera = base;
            // The eye shifts by 0.01 per request, so each asks for a new view: 0 for the warm-up,
            // 0.10 at i = 9.
            camera.eye.x += 0.01f * float(i + 1);
            ask->track.fill(camera);
            ask->prepared = service->with_camera(prepared, camera, false);
            // The clock starts after the request is built, so its preparation is not counted.
            const Clock::time_point t0 = Clock::now();
            pane.request(std::move(ask));
            bool posted = false;
            while (!posted) {
                MSG msg;
                // The queue is checked before sleeping, so a frame already posted is found at
                // once. Other posted messages can wake the wait, hence the loop; 120 seconds
                // without one ends it with posted still false.
                if (PeekMessageW(&msg, window, message, message, PM_REMOVE)) posted = true;
                else if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 120000, QS_POSTMESSAGE) == WAIT_TIMEOUT) break;
            }
            const Clock::time_point t1 = Clock::now();
            std::unique_ptr<dopus::PaneFrame> frame = pane.take_frame();
            if (!posted || !frame || frame->outcome.pixels.empty()) {
                std::fprintf(stderr, "--bench --jobs: the pane frame was refused: %s\n",
                             frame ? frame->outcome.reason.c_str() : "no frame arrived");
                // Dropping the earlier samples makes the failure visible: the report shows none
                // and the mode returns 1.
                ms.clear();
                break;
            }
            if (i >= 0) ms.push_back(ms_between(t0, t1));
        }
    }
    DestroyWindow(window);
    // The service goes last, after the pane and the prepared mesh that came from it.
    platform::destroy_render_service(std::move(service));
    return ms;
}

}  // namespace

int bench_jobs_mode(int argc, char** argv) {
    int runs = 200;
    for (int i = 3; i < argc; ++i) {
        // The --log word is passed over here; anything else unknown ends the mode with 2.
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, int(std::strtol(argv[++i], nullptr, 10)));
        } else if (std::strcmp(argv[i], "--log") != 0) {
            std::fprintf(stderr, "--bench --jobs: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const int32_t threshold = log_threshold();
    set_log_threshold(log_error);  // the pool path's WARN line is not what is timed
    report("detached job start, own thread", job_starts(0, runs));
    report("detached job start, system pool", job_starts(tarnwick::detached_fault_thread, runs));
    // Restored before the pane frames, so warnings from the render service are logged as usual.
    set_log_threshold(threshold);
    // At most 50 timed frames, so the default of 200 runs gives 50 here plus the warm-up.
    const std::vector<double> frames = pane_frames(std::min(runs, 50), 256);
    report("pane ask to posted frame, warm service, 256", frames);
    return frames.empty() ? 1 : 0;
}

}  // namespace tarnwick::probe
