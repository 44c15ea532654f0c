// The lines of an edit batch that make ground and copies: "add terrain"
// builds a generated terrain from its options, "scatter" spreads copies of a
// model over an area or a terrain. Their checks fill the line's VerbPlan and
// change nothing; the appliers add the made object as one node of the scene.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <vector>

#include "tarnwick/script/edit_line.h"
#include "tarnwick/script/node_refs.h"

namespace tarnwick::dopus {

struct ViewerState;
struct VerbPlan;

// The check of "add terrain": every option word read into `plan.terrain`
// (ranges as the grammar gives them; any word or value that does not fit
// gives the whole form), then "a terrain is either bare or has surfaces",
// "a terrain from an image takes no surfaces"; a terrain with neither
// surfaces, "bare" nor an image takes the default surfaces. The image path
// is resolved as "add model"'s path and kept relative to the shown file's
// folder, where the terrain's builder reads it.
std::string plan_terrain_line(const ViewerState& state, const std::vector<std::string>& words, VerbPlan& plan);

// The check of "scatter <node> ...": the source must be a model, the
// terrain a terrain, and the copies within the vertex budget of the
// composed scene (33554432 vertices).
std::string plan_scatter_line(const ViewerState& state, const std::vector<std::string>& words,
                              std::span<const script::ControlNode> nodes, VerbPlan& plan);

// Applies a checked "add terrain" or "scatter" line: the new object is
// added and its made line written to `body`, or the note "the terrain could
// not be added" / "the copies could not be added". False for other lines.
bool apply_ground_line(ViewerState& state, HWND window, const script::EditLine& line, const VerbPlan& plan,
                       std::string& body);

}  // namespace tarnwick::dopus
