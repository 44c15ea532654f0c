// Scene file costs, where the limit is the user's wait (under 50 ms): the
// text of a scene of 300 named objects of one model (about what the first
// 2048-value record holds) and of 4,096 (the most a scene holds, its lines
// going on in further records), its save through the temporary and rename,
// and its read with the missing-model check.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

SceneState scene_of(size_t objects, const std::string& model) {
    SceneState s;
    s.sources = {{model, 1234, 5678}};
    s.objects.resize(objects);
    for (size_t i = 0; i < objects; ++i) {
        SceneObjectEntry& o = s.objects[i];
        o.src = 0;
        o.name = "robot " + std::to_string(i);
        o.translation[0] = float(i % 64) * 2;
        o.translation[1] = float(i / 64) * 2;
    }
    return s;
}

struct Folder {
    tw_test::TempDir dir;
    std::wstring model, file;
    Folder() {
        std::filesystem::create_directories(dir / "models");
        tw_test::write_all(dir / "models" / "robot.stl", {'s', 'o', 'l', 'i', 'd'});
        model = from_fs_path(dir / "models" / "robot.stl");
        file = from_fs_path(dir / "room.twscene");
    }
};

void BM_SceneFileText(benchmark::State& state) {
    Folder f;
    const SceneState scene = scene_of(size_t(state.range(0)), narrow(f.model));
    const std::wstring folder = from_fs_path(f.dir.path());
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = scene_file_text(scene, folder, {});
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SceneFileText)->Arg(300)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_SaveSceneFile(benchmark::State& state) {
    Folder f;
    const SceneState scene = scene_of(size_t(state.range(0)), narrow(f.model));
    for (auto _ : state) benchmark::DoNotOptimize(save_scene_file(f.file, scene, {}));
}
BENCHMARK(BM_SaveSceneFile)->Arg(300)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_OpenSceneFile(benchmark::State& state) {
    Folder f;
    if (!save_scene_file(f.file, scene_of(size_t(state.range(0)), narrow(f.model)), {})) {
        state.SkipWithError("the scene could not be saved");
        return;
    }
    size_t objects = 0;
    for (auto _ : state) {
        const SceneFileLoad load = open_scene_file(f.file);
        objects = load.state.objects.size();
        benchmark::DoNotOptimize(load.ok);
    }
    state.counters["objects"] = double(objects);
}
BENCHMARK(BM_OpenSceneFile)->Arg(300)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
