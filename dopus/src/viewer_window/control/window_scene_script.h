// The window's scene as the script writers see it: one node per scene
// object (the opened file alone when nothing is placed), the setup lines
// that differ from a fresh window's, and the model's name. The journal and
// the scene-as-script writers take it; UI thread only.
#pragma once

#include <string_view>
#include <vector>

#include "tarnwick/script/scene_script.h"
#include "viewer_window/state/content_kind.h"
#include "viewer_window/state/object_list.h"

namespace tarnwick::dopus {

struct CompositionRecords;
struct SceneObjectSource;
struct ViewerState;

// Empty (no nodes) unless the pane shows a model. An object made from the
// same loaded model as an earlier one is its instance; one hung on a bone
// names it; objects whose texture limits are on get a note (a comment line)
// since no statement carries them. The objects have their ids
// (give_script_ids, state/object_list.h).
script::SceneScript window_scene_script(const ViewerState& state);

// One key line's record for every channel with keys, layer by layer in the
// animation's order: its target as a "key" line names it, its layer and its
// keys. Channels no key line can name are left out.
std::vector<script::SceneScript::KeyTrack> track_key_lines(const ViewerState& state);

// False for the setup keys a script cannot set: "scene.model", "obj.count",
// those beginning "src." and the editing state ("edit." and more).
bool script_can_set(std::string_view key);

}  // namespace tarnwick::dopus
