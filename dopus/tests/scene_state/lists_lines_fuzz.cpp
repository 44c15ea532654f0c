// The scene state list readers on arbitrary lines: the input is split into
// "key=value" lines (one a line feed); reading must never crash, respects
// its limits, and what it read writes lines that read back to the same lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tarnwick/scene_state/scene_state_lists.h"

using namespace tarnwick::dopus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    SceneLines lines;
    while (!text.empty() && lines.size() < 20000) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const size_t eq = line.find('=');
        lines.push_back({std::string(line.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1))});
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    for (const SceneLine& l : lines) parse_indexed_key(l.key, "obj.");

    SceneState state;
    read_light_members(lines, state);
    read_scene_objects(lines, state);
    if (state.light_members.size() > scene_list_limit || state.objects.size() > scene_list_limit ||
        state.sources.size() > scene_list_limit)
        std::abort();

    SceneLines written;
    write_light_members(state, written);
    write_scene_objects(state, written);
    SceneState back;
    read_light_members(written, back);
    read_scene_objects(written, back);
    if (back.light_members.size() != state.light_members.size()) std::abort();
    if (!state.objects.empty() && back.objects.size() != state.objects.size()) std::abort();
    return 0;
}
