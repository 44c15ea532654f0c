// pane_placement_bench [TRIANGLES] [ROUNDS]: building the pane's context
// menu model, and laying a model of TRIANGLES triangles (100,000 by
// default) flat in a live viewer window: measuring its largest flat face
// and turning and dropping it. The user waits for both, so each should fit
// in one frame (16 ms). Prints the best time of ROUNDS (9) for each. Run
// with `./dev run pane_placement_bench`.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "composition/objects/compose.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/pane_menu/pane_menu.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

// A rippled, tilted grid surface of about `triangles` triangles.
Scene make_scene(size_t triangles) {
    Scene s;
    std::vector<Vec3> p;
    std::vector<uint32_t> idx;
    const size_t side = size_t(std::max(2.0, std::sqrt(double(triangles) / 2.0))) + 1;
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x)
            p.push_back({float(x), 0.3f * float(y) + 0.01f * float((x * 7 + y * 13) % 17), float(y)});
    for (size_t y = 0; y + 1 < side; ++y)
        for (size_t x = 0; x + 1 < side; ++x) {
            const uint32_t a = uint32_t(y * side + x), b = a + 1, c = a + uint32_t(side), d = c + 1;
            idx.insert(idx.end(), {a, b, d, a, d, c});
        }
    s.positions = SharedVec<Vec3>(std::move(p));
    s.indices = SharedVec<uint32_t>(std::move(idx));
    ensure_default_node(s);
    compute_node_bounds(s);
    s.bounds = s.nodes[0].bounds;
    return s;
}

template <typename F>
double best_ms(int rounds, F f) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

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
        s->content_kind = 2;
        s->objects.clear();
        seed_scene_objects(*s);
        pose_scene_nodes(s->objects, s->scene);
        measure_ms = std::min(measure_ms, best_ms(1, [&] { measure_flat_face(*s); }));
        lay_ms = std::min(lay_ms, best_ms(1, [&] { lay_flat(*s, w); }));
    }
    std::printf("context menu (%zu entries): %.3f ms\n", build_pane_menu(in).labels.size(), menu_ms);
    std::printf("largest flat face of %zu triangles: %.3f ms\n", model.indices.size() / 3, measure_ms);
    std::printf("turn and drop: %.3f ms\n", lay_ms);
    std::printf("one frame is 16 ms: measure and lay %s\n", measure_ms + lay_ms <= 16 ? "fit" : "do not fit");
    DestroyWindow(w);
    return 0;
}
