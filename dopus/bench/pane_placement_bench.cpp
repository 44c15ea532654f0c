// pane_placement_bench [TRIANGLES] [ROUNDS]: building the pane's context
// menu model, and laying a model of TRIANGLES triangles (100,000 by
// default) flat in a live viewer window: measuring its largest flat face
// and turning and dropping it. The user waits for both, so each should fit
// in one frame (16 ms). Prints the best time of ROUNDS (9) for each. Run
// with `./dev run pane_placement_bench`.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_grid.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/pane_menu/pane_menu.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/floor_placing.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

// A rippled grid surface of about `triangles` triangles, tilted up along z.
Scene make_scene(size_t triangles) {
    bench::GridMesh g = bench::rippled_grid(triangles, [](float x, float y, float ripple) {
        return Vec3{x, 0.3f * y + ripple, y};
    });
    Scene s;
    s.positions = SharedVec<Vec3>(std::move(g.positions));
    s.indices = SharedVec<uint32_t>(std::move(g.indices));
    ensure_default_node(s);
    compute_node_bounds(s);
    s.bounds = s.nodes[0].bounds;
    return s;
}

using bench::best_ms;

volatile size_t g_sink = 0;

}  // namespace

int main(int argc, char** argv) {
    const size_t triangles = argc > 1 ? size_t(std::strtoull(argv[1], nullptr, 10)) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &ViewerWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TarnwickPlacementBench";
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ViewerState* s = w ? viewer_state_of(w) : nullptr;
    if (!s) {
        std::fprintf(stderr, "pane_placement_bench: no viewer window\n");
        return 1;
    }
    PaneMenuInputs in = pane_menu_inputs(*s);
    for (int i = 0; i < 40; ++i) in.environments.push_back(L"environment " + std::to_wstring(i));
    const double menu_ms = best_ms(rounds, [&] { g_sink = g_sink + build_pane_menu(in).labels.size(); });

    const Scene model = make_scene(triangles);
    double measure_ms = 1e300, lay_ms = 1e300;
    for (int r = 0; r < rounds; ++r) {
        s->scene = model;
        s->content_kind = ContentKind::model;
        s->objects.clear();
        seed_scene_objects(s->content_kind, s->file_path, s->scene, s->objects, s->composition);
        pose_scene_nodes(s->objects, s->scene);
        const bool shown = s->content_kind == ContentKind::model;
        measure_ms = std::min(measure_ms, best_ms(1, [&] { measure_flat_face(s->scene, shown, s->placement); }));
        lay_ms = std::min(lay_ms, best_ms(1, [&] { lay_flat(*s, w); }));
    }
    std::printf("context menu (%zu entries): %.3f ms\n", build_pane_menu(in).labels.size(), menu_ms);
    std::printf("largest flat face of %zu triangles: %.3f ms\n", model.indices.size() / 3, measure_ms);
    std::printf("turn and drop: %.3f ms\n", lay_ms);
    std::printf("one frame is 16 ms: measure and lay %s\n", measure_ms + lay_ms <= 16 ? "fit" : "do not fit");
    DestroyWindow(w);
    return 0;
}
