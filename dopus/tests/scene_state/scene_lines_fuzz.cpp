// Scene state lines and the preset record text from arbitrary bytes: the
// key reader and the record reader must not fail, and what they give must
// be written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tarnwick/composition/presets/preset_records.h"
#include "tarnwick/scene_state/scene_state.h"

using namespace tarnwick::dopus;

namespace {

// One line a pair: the key before the first " = ", the value after it.
SceneLines lines_of(std::string_view text) {
    SceneLines lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const size_t eq = line.find(" = ");
        if (eq == std::string_view::npos) lines.push_back({std::string(line), {}});
        else lines.push_back({std::string(line.substr(0, eq)), std::string(line.substr(eq + 3))});
        start = end + 1;
    }
    return lines;
}

SceneLines written(const SceneState& state) {
    SceneLines out;
    write_scene_keys(state, out);
    return out;
}

bool same(const SceneLines& a, const SceneLines& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].value != b[i].value) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    SceneState state;
    read_scene_keys(lines_of(text), state);
    const SceneLines first = written(state);
    SceneState again;
    read_scene_keys(first, again);
    if (!same(first, written(again))) std::abort();

    for (size_t bound : {size_t(3), presets_store_value_bound}) {
        const std::string once = write_preset_records(read_preset_records(text, bound), bound);
        if (once.empty()) std::abort();
        const std::string twice = write_preset_records(read_preset_records(once, bound), bound);
        if (once != twice) std::abort();
    }
    return 0;
}
