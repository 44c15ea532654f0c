#include "tarnwick/viewer_records/lists/setup_line_rules.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/script/edit_line.h"

namespace tarnwick::dopus {

bool drop_composition_keys(const SceneLine& line) {
    return line.key.starts_with("src.") || line.key.starts_with("obj.");
}

bool drop_model_key(const SceneLine& line) { return line.key == "scene.model"; }

bool drop_light_rig_keys(const SceneLine& line) {
    static constexpr std::array<std::string_view, 6> keys = {"lights.shadowed", "lights.contact",
                                                             "lights.soft_moving", "lights.rig",
                                                             "lights.file", "lights.glowing"};
    return std::find(keys.begin(), keys.end(), std::string_view(line.key)) != keys.end();
}

bool drop_reset_keys(const SceneLine& line, bool camera_and_floor) {
    const std::string_view key = line.key;
    if (camera_and_floor && (key.starts_with("cam.") || key == "floor.on" || key == "floor.grid")) return true;
    if (script::read_only_key_reason(key)) return true;
    // The capture, record, turntable and sprite keys are the viewer's own
    // settings, kept for the user, not for a scene: a run leaves them.
    if (key.starts_with("spin.") || key.starts_with("record.") || key.starts_with("capture.") ||
        key.starts_with("sprite."))
        return true;
    return key.starts_with("edit.") || key.starts_with("obj.") || key.starts_with("src.");
}

bool same_setup_lines(const SceneLines& a, const SceneLines& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SceneLine& x, const SceneLine& y) {
        return x.key == y.key && x.value == y.value;
    });
}

SceneLines current_setup_lines(const SceneState& setup) {
    // The object and source lines are all composition keys: they are not
    // written at all (a large scene spent most of a full read on them).
    SceneLines lines;
    write_scene_keys(setup, lines);
    write_light_members(setup, lines);
    std::erase_if(lines, drop_composition_keys);
    return lines;
}

SceneLines scene_memory_lines(const SceneState& setup) {
    SceneLines lines = write_scene_state(setup);
    std::erase_if(lines, drop_model_key);
    std::erase_if(lines, drop_light_rig_keys);
    return lines;
}

SceneMemoryRestore restore_scene_memory(const SceneLines& stored, const SceneState& setup,
                                        bool may_keep_records) {
    SceneMemoryRestore out{setup, {}, 0};
    if (!may_keep_records || stored.empty()) return out;
    SceneLines kept = stored;
    std::erase_if(kept, drop_light_rig_keys);
    out.setup = read_scene_state(kept, setup);
    out.written = scene_memory_lines(out.setup);
    out.applied_lines = kept.size();
    return out;
}

SceneLines reset_setup_lines(bool camera_and_floor) {
    SceneLines lines = write_scene_state(SceneState{});
    std::erase_if(lines, [camera_and_floor](const SceneLine& line) { return drop_reset_keys(line, camera_and_floor); });
    return lines;
}

}  // namespace tarnwick::dopus
