// The filters over setup lines (the key lines write_scene_state makes from a
// scene state) and the window operations made only of them: the current
// setup as lines, the lines the per-file scene memory keeps and restores,
// and the default setup a script run starts from. A filter answers whether
// to remove a line; applied with std::erase_if, the lines it keeps stay in
// their order.
#pragma once

#include <cstddef>

#include "tarnwick/scene_state/scene_lines.h"
#include "tarnwick/scene_state/scene_state.h"

namespace tarnwick::dopus {

// Keys starting with "src." or "obj.".
bool drop_composition_keys(const SceneLine& line);
// The key "scene.model".
bool drop_model_key(const SceneLine& line);
// "lights.shadowed", "lights.contact", "lights.soft_moving", "lights.rig",
// "lights.file" and "lights.glowing".
bool drop_light_rig_keys(const SceneLine& line);
// With `camera_and_floor` set: keys starting with "cam.", and "floor.on" and
// "floor.grid". Always: keys read_only_key_reason gives a reason for, and
// keys starting with "edit.", "obj.", "src.", "spin.", "record.",
// "capture." or "sprite.".
bool drop_reset_keys(const SceneLine& line, bool camera_and_floor);

// Same count, and every key and value equal position by position.
bool same_setup_lines(const SceneLines& a, const SceneLines& b);

// The setup as lines for the control verbs: every line of the state but the
// composition's.
SceneLines current_setup_lines(const SceneState& setup);
// What the per-file scene memory keeps of a setup: every line but the model
// key and the light-rig keys.
SceneLines scene_memory_lines(const SceneState& setup);

// The outcome of restoring a file's scene memory over the current setup.
struct SceneMemoryRestore {
    SceneState setup;          // the current setup with the stored lines applied
    SceneLines written;        // what the window now counts as written for the file
    size_t applied_lines = 0;  // the stored lines left after the light-rig filter
};
// With `may_keep_records` clear or no stored lines: the setup unchanged and
// nothing written. Otherwise the stored lines lose their light-rig keys, the
// rest is applied over the setup, and `written` is the scene memory lines of
// the result.
SceneMemoryRestore restore_scene_memory(const SceneLines& stored, const SceneState& setup,
                                        bool may_keep_records);

// The lines of a default scene state that a script run starting from the
// default setup applies: drop_reset_keys with the shown model's flag.
SceneLines reset_setup_lines(bool camera_and_floor);

}  // namespace tarnwick::dopus
