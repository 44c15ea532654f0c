// The "light" lines of an edit batch: a placed light switched on or off, or
// its shadow switched, named by its node or by its name; or a light of the
// list (the rig's, the file's, a glowing part) named as list lights names
// it. The check fills
// the line's VerbPlan and changes nothing; the applier changes the light.
#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/panels/display/light_rows.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/script/edit_line.h"
#include "tarnwick/script/node_refs.h"

namespace tarnwick::dopus {

struct ViewerState;
struct VerbPlan;

// The lights a line can name by their list rows, in list order: the rig's
// Key, Fill and Rim, then the file's lights and glowing parts (kind 1 or 2)
// of the window's light list (current_light_rows), a name that repeats
// numbered by how many lights of its family with that name came before it;
// the lights of placed lights are theirs and not rows (they still count). `scene_lights`, when given, gets
// each row's index into the shown scene's lights (-1 for the rig's).
std::vector<LightRef> listed_lights(const ViewerState& state, std::vector<int32_t>* scene_lights = nullptr);

// The check of a "light" line: empty with `plan` filled (a placed light's
// node, or a row of the list), else "light <name> on|off, or light <name>
// shadow on|off", "<node> is not a light", or the row's refusal ("no light
// is called <name>; list lights names them", "<n> lights are called <name>;
// add rig, file or glowing, or the index", "<word> is not a light's index").
std::string plan_light_line(const ViewerState& state, const std::vector<std::string>& words,
                            std::span<const script::ControlNode> nodes, VerbPlan& plan);

// The check of a "promote" line: empty with the row in `plan`, else the
// row's refusal or "a glowing part is a surface and is not promoted".
std::string plan_promote_line(const ViewerState& state, const std::vector<std::string>& words, VerbPlan& plan);

// Applies a checked "promote" line: a placed point light (a file's spot,
// sun or area light keeps its kind) where the row's light stands, shining
// as it does, and the row's own light switched off. "+ #id name", or the
// note "the light could not be promoted", goes to `body`.
void apply_promote_line(ViewerState& state, HWND window, const script::EditLine& line, const VerbPlan& plan,
                        std::string& body);

// The check of a "drive" line: empty with the light and its drive in
// `plan` (copied from the lighting card's table, then changed by the line),
// else "drive light.<n> by <node> [near d] [far d] [at-near v] [at-far v],
// or drive light.<n> off", "the rig's lights are light.0 to light.2", "drive
// light.<n> by <node> [near d] [far d] [at-near v] [at-far v]", "drive ...
// near d far d at-near v at-far v", "<node> draws no object of its own" or
// the node's refusal.
std::string plan_drive_line(const ViewerState& state, const std::vector<std::string>& words,
                            std::span<const script::ControlNode> nodes, VerbPlan& plan);

// Applies a checked "drive" line: the card's table takes the drive, the
// animation's drivers follow it, and the drivers are evaluated.
void apply_drive_line(ViewerState& state, HWND window, const VerbPlan& plan);

// Applies a checked "light" line to the placed light `index`; notes ("the
// light could not be switched", "the light is in a hidden group; show the
// group to light it") go to `body`.
void apply_light_switch(ViewerState& state, HWND window, const script::EditLine& line, const VerbPlan& plan,
                        int32_t index, std::string& body);

// The scene state a checked "light" line makes of the row it named: a rig
// light's own switch is the lighting's, the file's lights and glowing parts and every
// shadow switch are the per-light overrides of the scene's state. The note
// "that light has left the list" goes to `body` when the row is gone (and
// nothing is returned). The window's scene state is to become the state
// returned, and its panel to take the new view.
std::optional<SceneState> light_row_state(const ViewerState& state, const script::EditLine& line, const VerbPlan& plan,
                                          std::string& body);

}  // namespace tarnwick::dopus
