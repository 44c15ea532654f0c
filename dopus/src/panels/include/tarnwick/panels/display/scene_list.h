// The scene list's records: the lights of the three groups (the studio rig,
// the scene's lights, the glowing parts) with the object that carries each,
// the group switches now and by default with the per-light overrides, the
// light plan's summary the lighting card shows, and the fixed row ids of the
// Studio and World groups. The panel turns them into the tree's rows
// (scene_list.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/panels/display/light_rows.h"
#include "tarnwick/panels/ids/effects_ids.h"
#include "tarnwick/panels/ids/environment_ids.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "tarnwick/panels/ids/lighting_ids.h"
#include "tarnwick/panels/ids/tone_ids.h"
#include "tarnwick/panels/ids/viewpoint_ids.h"
#include "tarnwick/ui/tree.h"

namespace tarnwick::dopus {

inline constexpr int32_t kStudioRowId = 0x10000;
inline constexpr int32_t kWorldRowId = 0x10000000;
inline constexpr int32_t kWorldCardRowBase = 0x10000001;  // six rows
inline constexpr int32_t kCameraRowBase = 0x10000040;
inline constexpr size_t kMaxCameraRows = 8;

// One light entry of the scene list.
struct SceneListLight {
    LightRef light;        // kind 0 rig, 1 the scene's light, 2 a glowing part
    int32_t type = 2;      // 1 sun, 3 spot, else point
    bool on = true;        // its own switch
    bool casts = false;    // casts a shadow (its override applied)
    bool main_caster = false;
    bool own_casts = false, own_main = false;  // as the plan gave them
    int32_t carrier = -1;  // into SceneList::carriers; -1 or past the end: carried by nothing
    int32_t row = -1;      // its row in the tree; -1 none
    int32_t wire_index = -1;
    int32_t parent = -1;   // the light's group parent in the plan; -1 none
};

// What the user changed of one light: each value only when set.
struct SceneLightOverride {
    LightRef light;
    std::optional<bool> on, casts, main;
    bool operator==(const SceneLightOverride&) const = default;
};

// The three group switches (rig, the file's lights, glowing parts) and the
// per-light overrides.
struct LightGroupState {
    std::array<bool, 3> on{true, true, true};
    std::vector<SceneLightOverride> overrides;
    const SceneLightOverride* find(const LightRef& light) const;
    SceneLightOverride& entry(const LightRef& light);
    bool operator==(const LightGroupState&) const = default;
};

// The scene's light plan as the lighting card shows it: the three family
// switches, the balance of environment and file sun, and the place of the
// main shadow caster in the light list.
struct LightPlanSummary {
    std::array<bool, 3> groups{true, true, true};
    float gain = 1;
    float sun_ev = 0;
    int32_t value = -1;
    bool operator==(const LightPlanSummary&) const = default;
};

// One light of a light plan as the viewer hands it over.
struct PlanLight {
    LightRef light;
    int32_t type = 2;
    uint32_t flags = 0;  // bit 1: casts a shadow
    int32_t wire_index = -1;
    int32_t parent = -1;
    bool on = true;
    int32_t carrier = -1;
    bool operator==(const PlanLight&) const = default;
};

struct SceneList {
    // The object rows as the viewer prepared them (display order, depth and
    // ids set) and the carrier table: object row ids a light's carrier
    // index points into.
    std::vector<ui::TreeRow> object_rows;
    std::vector<int32_t> carriers;
    std::array<std::vector<SceneListLight>, 3> lights;
    LightGroupState now, defaults;
    std::array<std::optional<bool>, 3> group_switches;  // set by the viewer
    std::optional<LightPlanSummary> plan;
    std::vector<PlanLight> plan_lights;
    std::u16string scene_name;
    bool studio_open = false, world_open = false;
    std::vector<std::u16string> cameras;
};

// The card a World row stands for and its name.
struct WorldRow {
    int32_t card;
    const char16_t* name;
};
inline constexpr WorldRow kWorldRows[6] = {
    {environment_ids::kCard, u"Environment and sun"},
    {lighting_ids::kCard, u"Lighting"},
    {tone_ids::kCard, u"Tone"},
    {floor_ids::kCard, u"Floor"},
    {effects_ids::kCard, u"Effects"},
    {viewpoint_ids::kCard, u"Viewpoint"},
};

// The rows of groups 1 and 2 in shown order: named before unnamed, names in
// byte order (a prefix first), equal names by number, smaller first.
bool light_row_before(const SceneListLight& a, const SceneListLight& b);

}  // namespace tarnwick::dopus
