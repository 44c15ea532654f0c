// The lighting card's light list follows the shown scene: the three rig
// lights and every light of the scene, keyed as the render's light table
// keys them, with the plan's family switches and balance.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tarnwick/composition/lights/light_table.h"
#include "tarnwick/panels/display/scene_list.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;

// The rig lights (Key, Fill, Rim) and then the scene's lights in scene
// order; a name's occurrence counts the earlier lights of its family with
// that name (glowing parts are one family, every other light the other).
// A scene light is carried by the object whose node it hangs on.
std::vector<PlanLight> plan_lights_of(const Scene& scene, const ViewerState& s);

// The place in the list of plan_lights_of of the light that casts the main
// shadow in `lights` (record 0, when it is lit and casts: the rig's first
// light, or the file's sun that took its slot), found by its key in the
// table the lights were built with; -1 for none.
int32_t main_caster_of(const LightKeyTable& table, const RenderLights& lights);

// The light list as the window shows it, model mode only (empty
// otherwise): the display panel's own list while the window is shown and
// the panel holds the list of the shown scene (as many lights), else the
// list plan_lights_of builds from the shown scene. The control verbs name
// lights by it, so that a name and number they give is the key the frame's
// light table and the per-light switches use.
void current_light_rows(const ViewerState& s, HWND window, std::vector<PlanLight>& rows);

// The list and the plan of the shown scene, with the main caster of the
// pane's frame and the scene's name (the shown file's stem).
struct ShownLightPlan {
    std::vector<PlanLight> lights;
    LightPlanSummary summary;
    std::u16string scene_name;
};
ShownLightPlan shown_light_plan(const ViewerState& s);
// Hands them to the panel; the panel keeps its rows when nothing changed.
void push_light_plan(DisplayPanel& panel, const ShownLightPlan& plan);

// The scene list's main-shadow mark onto the light that casts it in a pane
// frame's `lights` (built with the pane's key table), when it moved: a light
// switched on or off, a sun edited or the rig giving way moves it without
// the list being made again. Nothing while the panel holds no plan of the
// shown scene's lights. The panel's places that change are repainted.
void follow_main_caster(ViewerState& s, HWND window, const RenderLights& lights);

}  // namespace tarnwick::dopus
