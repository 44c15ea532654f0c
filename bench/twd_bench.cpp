// The twd language's reading and writing: parse_script over a generated
// 4096-line script and write_scene_script over a 2,000-node scene, against
// split_script_lines over the same bytes (the lexical floor), in MB/s and
// lines per second. A 4096-line script is checked while the user waits for
// it to run, so its whole check should stay well under 20 ms on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tarnwick/script/scene_script.h"
#include "tarnwick/script/script.h"

using namespace tarnwick::script;

namespace {

// Names set and used, points, arithmetic, node leaves and card controls:
// the mix a written scene and a hand-written script hold.
std::string generated_script() {
    std::string text = "twd 1.0\n# generated\n";
    for (int i = 0; i < 4094; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 6) {
        case 0: text += "$m" + n + " = add model \"kit/crate.glb\" as \"Crate " + n + "\" at " + n + " 0 1\n"; break;
        case 1: text += "place $m" + std::to_string(i - 1) + " at {$m" + std::to_string(i - 1) + ".top + 0 " + n + " 0}\n"; break;
        case 2: text += "turn $m" + std::to_string(i - 2) + " 0 (" + n + " * 15 + 2) 0\n"; break;
        case 3: text += "set $m" + std::to_string(i - 3) + ".s = 1 1.5 2\n"; break;
        case 4: text += "set lighting.Key.Softness = 0.4\n"; break;
        default: text += "tone.gamma = 2.2\n"; break;
        }
    }
    return text;
}

SceneScript generated_scene() {
    SceneScript s;
    s.name = "bench.twscene";
    s.composed = true;
    for (int i = 0; i < 2000; ++i) {
        SceneScript::Node n;
        n.id = i + 1;
        n.kind = i % 10 == 0 ? "group" : i % 7 == 0 ? "light" : "model";
        n.name = "Node " + std::to_string(i);
        n.shown_name = n.name;
        n.path = "kit/crate.glb";
        n.parent = i % 10 == 0 || i < 10 ? -1 : (i / 10) * 10;
        n.duplicate_of = i > 1 && n.kind == "model" ? 1 : -1;
        n.t[0] = float(i);
        n.r[1] = 0.38268343f;
        n.r[3] = 0.92387953f;
        s.nodes.push_back(std::move(n));
    }
    return s;
}

void SplitScriptLines(benchmark::State& state) {
    const std::string text = generated_script();
    for (auto _ : state) benchmark::DoNotOptimize(split_script_lines(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()) * 4096, benchmark::Counter::kIsRate);
}

void ParseScript(benchmark::State& state) {
    const std::string text = generated_script();
    std::vector<ScriptStep> steps;
    std::string errors;
    for (auto _ : state) {
        errors.clear();
        benchmark::DoNotOptimize(parse_script(text, steps, errors));
    }
    if (!errors.empty()) state.SkipWithError(errors.substr(0, 200).c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()) * 4096, benchmark::Counter::kIsRate);
}

void WriteSceneScript(benchmark::State& state) {
    const SceneScript scene = generated_scene();
    size_t bytes = 0, lines = 0;
    for (auto _ : state) {
        const std::string doc = write_scene_script(scene);
        bytes = doc.size();
        lines = size_t(std::count(doc.begin(), doc.end(), '\n'));
        benchmark::DoNotOptimize(doc.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()) * double(lines), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(SplitScriptLines)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseScript)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteSceneScript)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
