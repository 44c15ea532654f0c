// The serving viewer's full reads on a large scene, in a live window: a
// scene file of OBJECTS objects (every LIGHT_EVERY-th a placed light, the
// rest copies of a small ball) is opened, and "get *", "list objects",
// "list lights", "list boxes", "changed" and "status" are answered ROUNDS
// times each as a client's Get call is, with the step every answered read
// takes (the answer's digest kept for the client and the newline count for
// the activity entry). Each answer's FNV-1a digest and size are printed, so
// two builds can be shown to give the same bytes (under wine:
// ./dev run control_read_bench [OBJECTS] [LIGHT_EVERY] [ROUNDS] [KEEP_DIR]).
// With KEEP_DIR the ball and the scene file are written there and kept, for
// a serving viewer to open.
#include <windows.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_window.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/viewer_records/lists/setup_line_rules.h"
#include "tarnwick/wire/hash.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/node_key_lines.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/verbs/control_nodes.h"
#include "viewer_window/verbs/control_verbs.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;

// An octahedron of radius 0.5 standing on the ground.
constexpr char kBall[] =
    "v 0.5 0.5 0\nv -0.5 0.5 0\nv 0 1 0\nv 0 0 0\nv 0 0.5 0.5\nv 0 0.5 -0.5\n"
    "f 1 3 5\nf 5 3 2\nf 2 3 6\nf 6 3 1\nf 1 5 4\nf 5 2 4\nf 2 6 4\nf 6 1 4\n";

SceneState scene_of(const std::wstring& model, size_t objects, size_t light_every) {
    SceneState s;
    s.sources = {{narrow(model), 0, 0}};
    s.objects.resize(objects);
    for (size_t i = 0; i < objects; ++i) {
        SceneObjectEntry& o = s.objects[i];
        o.translation[0] = float(i % 64) * 1.5f;
        o.translation[2] = float(i / 64) * 1.5f;
        if (light_every > 0 && i % light_every == light_every - 1) {
            PlacedLightSpec spec;
            spec.kind = uint8_t(i % 3 == 0 ? placed_spot : placed_point);
            spec.intensity = 0.5f + float(i % 7) * 0.25f;
            spec.casts = uint8_t(i % 2);
            o.name = "lamp " + std::to_string(i);
            o.translation[1] = 3;
            o.light = light_spec_key(spec);
        } else {
            o.src = 0;
            o.name = "ball " + std::to_string(i);
            o.rotation[1] = std::sin(float(i) * 0.01f), o.rotation[3] = std::cos(float(i) * 0.01f);
        }
    }
    return s;
}

// The body goes back to its pool as the server hands it back once written
// out.
void written_out(platform::ControlAnswer& a) {
    if (a.body_pool) a.body_pool->give_back(std::move(a.body), a.body_tag);
}

std::string ask(ViewerState& s, HWND w, const std::string& text, uint64_t connection) {
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Get;
    r.text = text;
    r.connection = connection;
    std::optional<uint64_t> known;
    platform::ControlAnswer a = note_answer_change(s, r, control_get(s, w, r, &known));
    std::string body(a.body.begin(), a.body.end());
    // The activity entry counts the answer's lines it was not told.
    volatile size_t lines = known ? size_t(*known) : size_t(std::count(body.begin(), body.end(), '\n'));
    (void)lines;
    written_out(a);
    return a.status == 0 ? body : std::string();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const size_t objects = argc > 1 ? size_t(std::max(1, _wtoi(argv[1]))) : 4096;
    const size_t light_every = argc > 2 ? size_t(std::max(0, _wtoi(argv[2]))) : 8;
    const int rounds = argc > 3 ? std::max(1, _wtoi(argv[3])) : 20;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const bool keep = argc > 4;
    const fs::path dir = keep ? fs::path(argv[4]) : fs::path(temp) / ("control-read-bench-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    std::ofstream(dir / "ball.obj", std::ios::binary) << kBall;
    const std::wstring scene_path = (dir / "balls.twscene").wstring();
    if (!save_scene_file(scene_path, scene_of((dir / "ball.obj").wstring(), objects, light_every), {})) {
        std::fprintf(stderr, "control_read_bench: the scene file could not be written\n");
        return 1;
    }
    HWND w = bench::ready_window();
    if (!w) {
        std::fprintf(stderr, "control_read_bench: no viewer window\n");
        return 1;
    }
    ViewerState& s = *viewer_state_of(w);
    open_file(s, w, scene_path.c_str(), OpenOptions{});
    if (!testing::pump_until(
            [&] { return s.content_kind == ContentKind::model && !s.pending_open && !composition_in_flight(s) && s.objects.size() == objects; },
            120000)) {
        std::fprintf(stderr, "control_read_bench: the scene was not shown (%zu objects)\n", s.objects.size());
        return 1;
    }
    s.control = make_control_session();
    const char* reads[] = {"status", "get *", "list objects", "list lights", "list boxes", "changed"};
    std::printf("%zu objects, a light every %zu, %d rounds (medians and least)\n", objects, light_every, rounds);
    for (const char* read : reads) {
        std::vector<double> ms;
        std::string body;
        for (int i = 0; i < rounds; ++i) {
            const Clock::time_point t = Clock::now();
            body = ask(s, w, read, 7);
            ms.push_back(ms_since(t));
        }
        const uint64_t digest = wire::fnv1a64(wire::FNV_OFFSET_BASIS, body.data(), body.size());
        std::printf("%-14s %9.3f ms (least %9.3f ms)  %8zu bytes  digest %016" PRIx64 "\n", read, median(ms),
                    *std::min_element(ms.begin(), ms.end()), body.size(), digest);
    }
    // Where a full get's time goes: the node walk alone, the check of the
    // nodes against the rows the full gets keep (every row unchanged), the
    // setup lines, the whole answer, the answer memory's digest, and the
    // body's copy with its line count; asked by a caller that holds no
    // changed baseline.
    {
        std::vector<double> walk, setup, nodes, text, memory, copy;
        NodeKeyLines& lines = s.control->node_key_lines;
        platform::ControlRequest r;
        r.kind = platform::ControlRequestKind::Get;
        r.text = "get *";
        r.connection = 8;
        give_script_ids(s.content_kind, s.objects, s.composition);
        for (int i = 0; i < rounds; ++i) {
            Clock::time_point t = Clock::now();
            size_t seen = 0;
            visit_control_nodes_with_lights(s, [&seen](const tarnwick::script::ControlNode&, const PlacedLightSpec*) { ++seen; });
            walk.push_back(ms_since(t));
            t = Clock::now();
            size_t setup_bytes = 0;
            for (const SceneLine& line : current_setup_lines(s.scene_state)) setup_bytes += line.key.size() + line.value.size();
            setup.push_back(ms_since(t));
            t = Clock::now();
            size_t changed = 0;
            visit_changed_control_nodes(
                s,
                [&lines](size_t row, const SceneObjectSource& o, uint32_t parent) {
                    return node_row_unchanged(lines, row, o, parent);
                },
                [&changed](size_t, const tarnwick::script::ControlNode&, const SceneObjectSource*, uint32_t,
                           const PlacedLightSpec*) { ++changed; });
            nodes.push_back(ms_since(t));
            t = Clock::now();
            platform::ControlAnswer a = control_get(s, w, r);
            text.push_back(ms_since(t));
            t = Clock::now();
            a = note_answer_change(s, r, std::move(a));
            memory.push_back(ms_since(t));
            t = Clock::now();
            std::string body(a.body.begin(), a.body.end());
            volatile size_t counted = size_t(std::count(body.begin(), body.end(), '\n')) + seen + setup_bytes + changed;
            (void)counted;
            copy.push_back(ms_since(t));
            written_out(a);
        }
        std::printf("get * regions: walk %.3f ms, setup %.3f ms, check %.3f ms, text %.3f ms, memory %.3f ms, "
                    "copy %.3f ms\n",
                    median(walk), median(setup), median(nodes), median(text), median(memory), median(copy));
    }
    DestroyWindow(w);
    if (!keep) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return 0;
}
