// The light section of a render request: the three rig lights, then the
// scene's own lights chosen and ranked by how bright they look from the
// camera, with the user's per-light switches applied, and a hysteresis that
// fades a light out before another takes its slot so that moving the camera
// does not make lights flicker. A per-pane key table gives every scene light
// a stable key (its source, name and the occurrence of that name) that the
// switches and the panel's light rows point at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/look/light_rig.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/wire/request.h"

namespace tarnwick::dopus {

// Glowing parts (source 2) a frame shows at most.
inline constexpr uint32_t max_glowing_lights_shown = 64;

// Which light families are on and how the environment is balanced against
// the file's own sun.
struct LightPlan {
    bool rig = true;
    bool file = true;
    bool glowing = true;
    float gain = 1;
    float sun_ev = 0;
    float sun_brightness = 1;
    std::vector<LightMember> members;
};

// The switches a scene state (or a control edit) lays over a plan.
struct LightOverrides {
    std::optional<bool> rig, file, glowing;
    std::vector<LightMember> members;
};

struct LightKey {
    uint32_t source = 0;
    std::string name;
    uint32_t occurrence = 0;

    bool operator==(const LightKey&) const = default;
};

// FNV-1a 64 over source and occurrence (4 little-endian bytes each) and the
// name, folded to 32 bits with bit 31 set.
uint32_t light_key_hash(uint32_t source, std::string_view name, uint32_t occurrence);

struct LightSlot {
    int32_t current = 0;
    int32_t pending = -1;  // -1 none
    int32_t weight = 8;    // eighths; 8 full
};

// One pane's key table, reused from frame to frame until the scene changes
// (another scene object, id, revision or light count).
struct LightKeyTable {
    const Scene* scene = nullptr;
    uint64_t scene_id = 0, revision = 0;
    size_t light_count = 0;
    bool built = false;
    std::vector<LightKey> keys;  // one per scene light
    std::vector<uint32_t> hashes;
    std::vector<float> scores;
    std::vector<uint8_t> visible, casts;
    std::vector<float> node_scale;  // one per scene node
    std::vector<uint32_t> glowing, file;  // scene light indices of each family
    std::vector<LightSlot> glowing_slots, file_slots;  // slots hold family positions
    size_t longest_name = 0;
};

struct RenderLights {
    std::vector<wire::LightRecord> records;
    std::vector<LightKey> keys;      // one per record
    std::vector<int32_t> nodes;      // one per record, -1 for the rig
    uint32_t file_left_out = 0;      // file lights over the limit (with those the scene dropped)
    uint32_t glowing_left_out = 0;
    uint32_t sun_slot = 0;           // record of the main-shadow sun, 0 none
    bool fading = false;             // another frame is needed to settle the fades
};

// A new plan for the scene: the rig on only when the file brings no light of
// its own, the two families on, no members.
LightPlan summarize_scene_tables(const Scene& scene);

// Recomputes gain, sun_ev and sun_brightness from the brightest lit file sun
// (a sun a member switches off does not count).
void refresh_light_plan(const Scene& scene, LightPlan& plan, const LightKeyTable& table);

// The plan with each switch the overrides set, and their member list.
LightPlan plan_with_overrides(const LightPlan& plan, const LightOverrides& overrides);

// The selection modes of build_render_lights: take the best lights now,
// fade changes over eight frames, settle every pending change at once.
namespace light_selection {
enum : int {
    kNow = 0,
    kFade = 1,
    kSettle = 2,
};
}  // namespace light_selection

// `mode` is a light_selection value.
void build_render_lights(const Scene& scene, const LightRigRecord& rig, const LightPlan& plan,
                         const Camera& camera, bool rig_only, LightKeyTable& table, int mode,
                         RenderLights& out);

void build_render_lights_once(const Scene& scene, const LightRigRecord& rig, const LightPlan& plan,
                              const Camera& camera, bool rig_only, int mode, RenderLights& out);

// The keys of the scene's lights (source, name, and how many earlier lights
// of the family share the name), in the scene's order, as the light table
// counts them.
std::vector<LightKey> scene_light_keys(const Scene& scene);

// Drops members that name no light (nor a rig light) and values equal to the
// default: enabled = true always; casts equal to the light's own switch
// (for Key: casts = true; Fill and Rim any casts value).
void prune_light_overrides(const Scene& scene, std::vector<LightMember>& members);

}  // namespace tarnwick::dopus
