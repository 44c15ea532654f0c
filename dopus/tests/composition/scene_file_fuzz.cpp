// The scene file reader on arbitrary text: it must never crash, a refusal
// carries one of its texts, and a scene it reads writes a text (without a
// folder) that reads back with the same objects, rig and animation. Model paths are never
// looked up on the network.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tarnwick/composition/scene_files/scene_file.h"

using namespace tarnwick::dopus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SceneReadOptions options{.probe_network = false};
    const SceneFileLoad load = read_scene_file_text(text, L"", options);
    if (!load.ok) {
        if (load.error != scene_file_not_scene && load.error != scene_file_text_failed && load.error != scene_file_too_many)
            std::abort();
        return 0;
    }
    const std::string written = scene_file_text(load.state, L"", {load.rig, load.animation});
    if (written.empty()) return 0;  // more lines than the record holds
    const SceneFileLoad again = read_scene_file_text(written, L"", options);
    if (!again.ok || again.rig != load.rig || again.animation != load.animation) std::abort();
    if (again.state.objects.size() != load.state.objects.size() || again.state.sources.size() != load.state.sources.size())
        std::abort();
    return 0;
}
