// Scene composition costs: composing 4,096 objects (ids, checks, merge and
// posing), building the light section of a request from 4,096 scene lights
// (fresh key table, and a reused one fading over frames), and converting a
// scene state of 4,096 objects to lines and back.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/composition/lights/light_table.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/scene_state/scene_state_lists.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// One quad of two triangles.
std::shared_ptr<const Scene> quad_model() {
    auto s = std::make_shared<Scene>();
    s->positions = SharedVec<Vec3>(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    s->indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 1, 2, 0, 2, 3});
    // The bounds are written by hand, lowest corner then highest, and have to follow the positions
    // if those change.
    s->bounds = {0, 0, 0, 1, 1, 0};
    return s;
}

// All n objects hold the same model through one shared pointer, so the list costs no extra
// geometry. They stand in rows of 64, two units apart: object 130 has column 2 and row 2, which
// puts it at (4, 4, 0).
std::vector<SceneObjectSource> object_list(size_t n) {
    const std::shared_ptr<const Scene> model = quad_model();
    std::vector<SceneObjectSource> list(n);
    for (size_t i = 0; i < n; ++i) {
        list[i].model = model;
        list[i].name = "quad " + std::to_string(i);
        list[i].t = {float(i % 64) * 2, float(i / 64) * 2, 0};
        // Objects 1, 4, 7 and so on hang from the one just before them. That one's index is a
        // multiple of 3, so it has no parent itself: chains stay one level deep, a parent precedes
        // its child, and i - 1 cannot go below zero.
        if (i % 3 == 1) list[i].parent = int32_t(i - 1);
    }
    return list;
}

void BM_ComposeObjects(benchmark::State& state) {
    std::vector<SceneObjectSource> list = object_list(size_t(state.range(0)));
    for (auto _ : state) {
        int32_t counter = 1;
        // The list outlives the iteration, so the ids are cleared and the counter restarts at 1;
        // otherwise later passes would start from ids already given. This reset is part of the
        // measured time.
        for (SceneObjectSource& o : list) o.id = 0;
        assign_object_ids(list, counter);
        Result<Scene> composed = compose_scene(list);
        if (!composed.ok()) state.SkipWithError(std::string(composed.error()).c_str());
        benchmark::DoNotOptimize(composed);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The 4096 given here is what state.range(0) returns, and so both the list's length and the factor
// in the items count.
BENCHMARK(BM_ComposeObjects)->Arg(4096)->Unit(benchmark::kMillisecond);

Scene lit_scene(size_t n) {
    Scene s;
    s.bounds = {-50, -50, -50, 50, 50, 50};
    for (size_t i = 0; i < n; ++i) {
        SceneLight l;
        // With 4,096 lights, lamp 0 to lamp 95 occur nine times and lamp 96 to lamp 499 eight
        // times.
        l.name = "lamp " + std::to_string(i % 500);  // repeated names, several occurrences each
        l.source = i % 8 == 0 ? 2 : 1;
        // The lights fill a 16 x 16 x 16 grid with a step of 6, from -45 to 45 on each axis,
        // inside the bounds set above. Light 273 lands at (-39, -39, -39). Light 4096 would start
        // a layer at z = 51, outside the bounds, so a larger count needs other spacing.
        l.position = {float(i % 16) * 6 - 45, float((i / 16) % 16) * 6 - 45, float(i / 256) * 6 - 45};
        l.intensity = 1 + float(i % 7);
        l.range = 10;
        s.lights.push_back(l);
    }
    return s;
}

Camera view() {
    Camera c;
    c.eye = {0, 0, 120};
    c.target = {0, 0, 0};
    c.fov_y_radians = 0.7f;
    return c;
}

LightRigRecord studio() {
    LightRigRecord rig;
    rig.master = true;
    rig.lights[0].on = true;
    return rig;
}

// The scene and its plan are made once, before timing starts; the rig and the camera are made anew
// within each timed pass. All passes build into the same `out`.
void BM_BuildRenderLightsFresh(benchmark::State& state) {
    const Scene scene = lit_scene(size_t(state.range(0)));
    const LightPlan plan = summarize_scene_tables(scene);
    RenderLights out;
    for (auto _ : state) {
        build_render_lights_once(scene, studio(), plan, view(), false, 0, out);
        benchmark::DoNotOptimize(out.records.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildRenderLightsFresh)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_BuildRenderLightsFading(benchmark::State& state) {
    const Scene scene = lit_scene(size_t(state.range(0)));
    const LightPlan plan = summarize_scene_tables(scene);
    // The table lives across the iterations, so each build meets what the previous one left in it.
    // Declaring it inside the loop would turn every frame into a first frame.
    LightKeyTable table;
    RenderLights out;
    Camera c = view();
    float turn = 0;
    for (auto _ : state) {
        turn += 0.01f;
        // The eye circles the origin at distance 120 in the plane y = 0, so the camera differs
        // from frame to frame. At 0.01 radians a step, a full turn takes about 628 iterations.
        c.eye = {120 * std::sin(turn), 0, 120 * std::cos(turn)};
        build_render_lights(scene, studio(), plan, c, false, table, 1, out);
        benchmark::DoNotOptimize(out.records.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildRenderLightsFading)->Arg(4096)->Unit(benchmark::kMicrosecond);

// Objects take the four sources in turn and get the ids 1 to n. Names, ids and translations differ
// from object to object, so the lines written from them do too.
SceneState big_state(size_t n) {
    SceneState s;
    s.sources.resize(4);
    for (size_t i = 0; i < s.sources.size(); ++i) s.sources[i].path = "C:/models/part" + std::to_string(i) + ".glb";
    s.objects.resize(n);
    for (size_t i = 0; i < n; ++i) {
        SceneObjectEntry& o = s.objects[i];
        o.src = int32_t(i % 4);
        o.id = uint32_t(i + 1);
        o.name = "object " + std::to_string(i);
        o.translation[0] = float(i) * 0.37f;
        o.rotation[2] = 0.1f;
        o.base[12] = float(i);
        if (i % 5 == 0) o.parent = int32_t(i / 5);
    }
    // The number of light members is fixed at 64 whatever n is, and the items counted by the two
    // scene state benchmarks are the objects alone.
    for (size_t i = 0; i < 64; ++i) {
        LightMember m;
        m.name = "lamp " + std::to_string(i);
        m.enabled = false;
        s.light_members.push_back(m);
    }
    return s;
}

void BM_SceneStateWrite(benchmark::State& state) {
    const SceneState s = big_state(size_t(state.range(0)));
    for (auto _ : state) {
        // The lines are made and destroyed within each iteration, so the time includes freeing
        // them.
        SceneLines lines = write_scene_state(s);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SceneStateWrite)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_SceneStateRead(benchmark::State& state) {
    // The input comes from write_scene_state itself, outside the timed loop, so a change to what
    // the writer emits also changes what this benchmark reads.
    const SceneLines lines = write_scene_state(big_state(size_t(state.range(0))));
    const SceneState base;
    for (auto _ : state) {
        SceneState back = read_scene_state(lines, base);
        benchmark::DoNotOptimize(back.objects.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SceneStateRead)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

// This defines the program's main, so it has to stand outside the unnamed namespace. The BENCHMARK
// lines above register their functions during static initialization, before main runs them.
BENCHMARK_MAIN();
