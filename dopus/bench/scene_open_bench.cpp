// Opening a scene in a live viewer window to its first painted pane, against
// opening one model file that holds the same objects' geometry, in the same
// run (under wine: ./dev run scene_open_bench [OBJECTS] [ROUNDS]):
//
//   single  the one model (every object's copy of the mesh, placed) opened
//           through the decode road until the pane shows its frame;
//   scene   the scene of OBJECTS objects of the small model, handed to the
//           window as a record, built and composed until the pane shows the
//           composed scene's frame;
//   file    the same scene saved as a scene file and opened as a file handed
//           to the window is (its first model, then the scene).
//
// The scene's limit is 1.5 times the single model's time plus its extra
// decode (the small model, timed alone). Each is the median of ROUNDS runs,
// each in a fresh window.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_window.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/viewer/log_sinks.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/wire/request.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/decode_file.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;
using bench::ready_window;

// A UV sphere of radius 0.5 (8 rings of 12 segments) offset by (x, 0, z),
// its vertex numbers starting after `base` vertices.
void append_sphere(std::string& obj, size_t base, float x, float z) {
    constexpr int rings = 8, segments = 12;
    char line[128];
    for (int r = 0; r <= rings; ++r) {
        const float phi = 3.14159265f * float(r) / rings;
        for (int g = 0; g < segments; ++g) {
            const float theta = 6.2831853f * float(g) / segments;
            std::snprintf(line, sizeof(line), "v %.5f %.5f %.5f\n", x + 0.5f * std::sin(phi) * std::cos(theta),
                          0.5f + 0.5f * std::cos(phi), z + 0.5f * std::sin(phi) * std::sin(theta));
            obj += line;
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int g = 0; g < segments; ++g) {
            const size_t a = base + size_t(r * segments + g) + 1, b = base + size_t(r * segments + (g + 1) % segments) + 1;
            const size_t c = a + segments, d = b + segments;
            std::snprintf(line, sizeof(line), "f %zu %zu %zu\nf %zu %zu %zu\n", a, c, b, b, c, d);
            obj += line;
        }
}
constexpr size_t kSphereVertices = 9 * 12;

float grid_x(size_t i) { return float(i % 64) * 1.5f; }
float grid_z(size_t i) { return float(i / 64) * 1.5f; }

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

SceneState scene_of(const std::wstring& model, size_t objects) {
    SceneState s;
    s.sources = {{narrow(model), 0, 0}};
    s.objects.resize(objects);
    for (size_t i = 0; i < objects; ++i) {
        s.objects[i].src = 0;
        s.objects[i].name = "ball " + std::to_string(i);
        s.objects[i].translation[0] = grid_x(i);
        s.objects[i].translation[2] = grid_z(i);
    }
    return s;
}

// The pane shows a frame rendered from the scene it holds now, of `objects`
// objects.
bool painted(const ViewerState& s, size_t objects) { return bench::painted(s) && s.objects.size() == objects; }

// Waits until the render helper answers again: a frame a closed window
// left drawing (the helper cannot stop inside a long draw) would otherwise
// hold up the next open's first frame past its deadline. A small picture of
// `model`, asked until one comes back (at most six times).
void settle_helper(const Scene& model) {
    if (model.indices.empty()) return;
    const auto rig = wire::default_light_rig();
    const std::span<const wire::LightRecord> lights(rig.data(), rig.size());
    for (int attempt = 0; attempt < 6; ++attempt) {
        const std::vector<uint8_t> pixels =
            render_service().render(model, pane_orbit_camera(model, 64, 64), pane_frame_settings(model, 2.2f, 64, 64),
                                    lights, 0, 64, 64, nullptr, nullptr, platform::Render_Pane, 1);
        if (!pixels.empty()) return;
    }
}

// Opens through `start` in a fresh window and times it to the first painted
// pane; negative when it did not get there within a minute.
template <typename Start>
double time_open(Start start, size_t objects) {
    HWND w = ready_window();
    if (!w) return -1;
    ViewerState& s = *viewer_state_of(w);
    const Clock::time_point t0 = Clock::now();
    start(s, w);
    const bool ok = testing::pump_until([&] { return painted(s, objects); }, 60000);
    const double ms = ms_since(t0);
    // The pane's later frames (its still frame refines the first) run to
    // their end before the window goes: the helper, shared by every window
    // of the process, would otherwise still draw them while the next open
    // is timed, and that open's first frame would wait behind them.
    testing::pump_until([&] { return !s.pane_renderer || !s.pane_renderer->busy(); }, 60000);
    if (!ok)
        std::fprintf(stderr,
                     "scene_open_bench: no painted pane: kind %d, %zu objects of %zu, composing %d, frame %d, "
                     "scene %llu, prepared %llu, notice \"%s\"\n",
                     content_kind_number(s.content_kind), s.objects.size(), objects, int(composition_in_flight(s)),
                     int(s.shown_frame != nullptr), (unsigned long long)s.scene.scene_id,
                     (unsigned long long)s.pane_frame.prepared_scene_id, s.panel_notice.c_str());
    DestroyWindow(w);
    return ok ? ms : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // TARNWICK_BENCH_LOG set: the viewer's log lines go to stderr.
    if (_wgetenv(L"TARNWICK_BENCH_LOG")) {
        set_log_threshold(_wgetenv(L"TARNWICK_BENCH_DEBUG") ? log_debug : log_info);
        add_log_sink(std::make_unique<DebugStringSink>([](const char* line) { std::fputs(line, stderr); }));
    }
    const size_t objects = argc > 1 ? size_t(std::max(1, _wtoi(argv[1]))) : 4096;
    const int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const fs::path dir = fs::path(temp) / ("scene-open-bench-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);

    std::string ball;
    append_sphere(ball, 0, 0, 0);
    write_text(dir / "ball.obj", ball);
    std::string all;
    for (size_t i = 0; i < objects; ++i) append_sphere(all, i * kSphereVertices, grid_x(i), grid_z(i));
    write_text(dir / "balls.obj", all);
    const std::wstring ball_path = (dir / "ball.obj").wstring(), all_path = (dir / "balls.obj").wstring();
    const std::wstring file_path = (dir / "balls.twscene").wstring();
    if (!save_scene_file(file_path, scene_of(ball_path, objects), {})) {
        std::fprintf(stderr, "scene_open_bench: the scene file could not be written\n");
        return 1;
    }
    auto load = std::make_shared<SceneFileLoad>();
    load->ok = true;
    load->state = scene_of(ball_path, objects);

    DecodeRequest small;
    small.path = ball_path;
    small.wants_first_frame = false;
    const Scene settle_model = decode_file(small, nullptr, nullptr).scene;

    std::vector<double> single, scene, file, decode;
    for (int r = 0; r < rounds; ++r) {
        settle_helper(settle_model);
        single.push_back(time_open(
            [&](ViewerState& s, HWND w) { open_file(s, w, all_path.c_str(), OpenOptions{}); }, 0));
        settle_helper(settle_model);
        scene.push_back(time_open(
            [&](ViewerState& s, HWND w) {
                open_scene_from_record(s.scene_files, s.scene_box, w, scene_base_file(s), load, std::wstring());
            },
            objects));
        settle_helper(settle_model);
        file.push_back(time_open([&](ViewerState& s, HWND w) { open_file(s, w, file_path.c_str(), OpenOptions{}); },
                                 objects));
        DecodeRequest request;
        request.path = ball_path;
        const Clock::time_point t0 = Clock::now();
        (void)decode_file(request, nullptr, nullptr);
        decode.push_back(ms_since(t0));
    }
    const double t_single = median(single), t_scene = median(scene), t_file = median(file), t_decode = median(decode);
    const double limit = 1.5 * t_single + t_decode;
    std::printf("single model of %zu balls: %.1f ms to the first painted pane\n", objects, t_single);
    std::printf("scene of %zu objects:      %.1f ms (limit %.1f = 1.5 x single + %.1f ms decode) %s\n", objects,
                t_scene, limit, t_decode, t_scene >= 0 && t_single >= 0 && t_scene <= limit ? "within" : "OVER");
    std::printf("scene file of %zu objects: %.1f ms\n", objects, t_file);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return t_single < 0 || t_scene < 0 || t_file < 0 ? 1 : 0;
}
