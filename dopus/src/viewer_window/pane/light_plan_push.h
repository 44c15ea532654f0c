// The lighting card's light list follows the shown scene: the three rig
// lights and every light of the scene, keyed as the render's light table
// keys them, with the plan's family switches and balance.
#pragma once

#include <vector>

#include "panels/display/scene_list.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct ViewerState;

// The rig lights (Key, Fill, Rim) and then the scene's lights in scene
// order; a name's occurrence counts the earlier lights of its family with
// that name (glowing parts are one family, every other light the other).
std::vector<PlanLight> plan_lights_of(const Scene& scene, const ViewerState& s);

// Hands the list and the plan to the panel; the panel keeps its rows when
// nothing changed.
void push_light_plan(ViewerState& s);

}  // namespace tarnwick::dopus
