// What the window adds to its file writes, against the writers alone, in
// the same run (under wine: ./dev run file_writes_bench [OBJECTS] [TRIANGLES]
// [ROUNDS]):
//
//   autosave   OBJECTS scene objects: the UI thread's snapshot (the objects
//              into a scene state) and the autosave job (name, write, keep
//              eight), against the scene file writer alone on the same state;
//   export     a model of TRIANGLES triangles: the UI thread's shared copy,
//              and the export job (encode, free name, write), against the
//              GLB encoder alone and against the encoder with a plain write
//              of its bytes to a fixed name.
//
// Each figure is the median of ROUNDS runs; the window's share is (job -
// writer) / writer, and the UI thread's part is reported apart (its limit
// is one frame, 16 ms).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/composition/scene_files/autosave.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/composition/scene_files/scene_objects_state.h"
#include "tarnwick/export/model_writers.h"
#include "tarnwick/viewer/capture_files.h"
#include "viewer_window/exports/export_jobs.h"
#include "viewer_window/exports/rigged_export.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double median_ms(int rounds, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A grid of `triangles` triangles (two per cell).
Scene grid_model(uint64_t triangles) {
    const uint32_t side = uint32_t(std::max<double>(1, std::ceil(std::sqrt(double(triangles) / 2))));
    Scene s;
    auto& p = s.positions.write();
    for (uint32_t y = 0; y <= side; ++y)
        for (uint32_t x = 0; x <= side; ++x) p.push_back({float(x), 0, float(y)});
    auto& idx = s.indices.write();
    for (uint32_t y = 0; y < side && idx.size() / 3 < triangles; ++y)
        for (uint32_t x = 0; x < side && idx.size() / 3 < triangles; ++x) {
            const uint32_t a = y * (side + 1) + x, b = a + 1, c = a + side + 1, d = c + 1;
            idx.insert(idx.end(), {a, c, b});
            if (idx.size() / 3 < triangles) idx.insert(idx.end(), {b, c, d});
        }
    s.bounds = {0, 0, 0, float(side), 0, float(side)};
    return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const size_t objects = argc > 1 ? size_t(_wtoi(argv[1])) : 4096;
    const uint64_t triangles = argc > 2 ? uint64_t(_wtoi64(argv[2])) : 1000000;
    const int rounds = argc > 3 ? std::max(1, _wtoi(argv[3])) : 5;
    const fs::path dir = fs::temp_directory_path() / ("tw-file-writes-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir / "autosave");

    std::vector<SceneObjectSource> list(objects);
    for (size_t i = 0; i < objects; ++i) {
        list[i].path = (dir / "model.obj").wstring();
        list[i].name = "object " + std::to_string(i);
        list[i].t = {float(i % 64) * 2, 0, float(i / 64) * 2};
    }
    SceneState state;
    const double snapshot = median_ms(rounds, [&] {
        SceneState s;
        objects_into_state(list, s);
        state = std::move(s);
    });
    const std::wstring plain = (dir / "plain.twscene").wstring();
    bool plain_ok = true, auto_ok = true;
    const double writer = median_ms(rounds, [&] { plain_ok = save_scene_file(plain, state, SceneExtras{}) && plain_ok; });
    int64_t minute = 1900000000;
    const double job = median_ms(rounds, [&] {
        minute += 60;  // a new name each round, as autosaves a minute apart
        auto_ok = !write_autosave_in((dir / "autosave").wstring(), state, (dir / "model.obj").wstring(), minute).empty() &&
                  auto_ok;
    });
    std::printf("autosave of %zu objects: snapshot on the UI thread %.2f ms; job %.2f ms, writer alone %.2f ms "
                "(window's share %+.1f%%)%s\n",
                objects, snapshot, job, writer, 100.0 * (job - writer) / writer,
                plain_ok && auto_ok ? "" : " - a write FAILED");

    const Scene model = grid_model(triangles);
    std::shared_ptr<const Scene> shared;
    const double copy = median_ms(rounds, [&] { shared = std::make_shared<const Scene>(model_for_export(model, -1)); });
    ModelWriteOptions options;
    options.generator = "Tarnwick";
    size_t bytes = 0;
    const double encoder = median_ms(rounds, [&] { bytes = write_glb(*shared, options).bytes.size(); });
    // The same bytes encoded and written to a fixed name: what any program
    // writing this GLB pays; the export's own part is what it adds to this.
    const std::wstring fixed = (dir / "fixed.glb").wstring();
    bool fixed_ok = true;
    const double encoded_and_written = median_ms(rounds, [&] {
        fixed_ok = write_file_bytes(fixed, write_glb(*shared, options).bytes) && fixed_ok;
        DeleteFileW(fixed.c_str());  // as the export's rounds remove theirs
    });
    const ExportFolder folder = checked_export_folder(dir.wstring());
    bool exported = true;
    const double exporting = median_ms(rounds, [&] {
        const ExportLanded r = export_model(1, folder, L"grid", *shared, false);
        exported = exported && r.error.empty();
        if (!r.path.empty()) DeleteFileW(r.path.c_str());
    });
    std::printf("GLB export of %llu triangles (%zu bytes): shared copy on the UI thread %.2f ms; job %.2f ms, "
                "encoder alone %.2f ms (window's share %+.1f%%)%s\n",
                (unsigned long long)(triangles), bytes, copy, exporting, encoder,
                100.0 * (exporting - encoder) / encoder, exported ? "" : " - the export FAILED");
    std::printf("  encoded and written to a fixed name %.2f ms (the export's own part %+.1f%%)%s\n", encoded_and_written,
                100.0 * (exporting - encoded_and_written) / encoded_and_written, fixed_ok ? "" : " - the write FAILED");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
