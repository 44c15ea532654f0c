// The state query (0x1400) as the in-process tools use it, polling once a
// frame: a live viewer window showing a model of scene objects answers
// ROUNDS queries through send_viewer_request; the median and the 99th
// percentile of one query, against the tools' wait of 1 ms (under wine:
// ./dev run state_query_bench [OBJECTS] [ROUNDS]).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tarnwick/viewer/state_record.h"
#include "tarnwick/viewer/window.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

int wmain(int argc, wchar_t** argv) {
    const size_t objects = argc > 1 ? size_t(std::wcstoul(argv[1], nullptr, 10)) : 256;
    const size_t rounds = argc > 2 ? std::max<size_t>(1, std::wcstoul(argv[2], nullptr, 10)) : 10000;
    HWND w = testing::make_viewer_window(0, 640, 480);
    ViewerState* s = w ? viewer_state_of(w) : nullptr;
    if (!s || !testing::pump_until([s] { return window_ready(*s); }, 20000)) {
        std::fputs("state_query_bench: no viewer window\n", stderr);
        return 1;
    }
    s->scene = testing::rigged_tetrahedron();
    s->file_path = L"C:\\bench\\rigged.glb";
    s->content_kind = ContentKind::model;
    s->objects.assign(objects, SceneObjectSource{});
    s->pointer.picked_object = int32_t(objects / 2);

    std::vector<double> us;
    us.reserve(rounds);
    ViewerStateRecord r = blank_state_record();
    for (size_t i = 0; i < rounds; ++i) {
        r = blank_state_record();
        const auto began = std::chrono::steady_clock::now();
        const LRESULT answer = send_viewer_request(w, kStateQueryMessage, 0, &r);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
        if (answer != 1) {
            std::fputs("state_query_bench: the query was not answered\n", stderr);
            return 1;
        }
    }
    std::sort(us.begin(), us.end());
    const double median = us[us.size() / 2], p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    std::printf("state query, %zu objects, %zu rounds: median %.1f us, 99th percentile %.1f us (limit 1000 us): %s\n",
                objects, rounds, median, p99, p99 < 1000 ? "met" : "not met");
    DestroyWindow(w);
    return 0;
}
