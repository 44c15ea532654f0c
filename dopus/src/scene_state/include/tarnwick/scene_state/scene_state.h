// Everything the viewer remembers about how one model is shown, apart from
// the model itself: the light rig, the look, tone and environment, the
// floor, animation, placement edit, camera, turntable, recording, capture
// and sprite-sheet settings, per-light switches and the scene's objects with
// the files they came from. It travels as scene state lines (scene_lines.h):
// this header reads and writes its scalar keys; the indexed keys of its three
// lists and the whole-record conversions are scene_state_lists.h.
//
// Nothing here is validated on assignment or on reading: the users of a
// member hold its range (the display panel clamps the look and the rig when
// it takes them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/look/light_rig.h"
#include "tarnwick/look/look_settings.h"
#include "tarnwick/scene_state/scene_lines.h"

namespace tarnwick::dopus {

// The scene state's default angles, in radians. The orbit's are the very
// floats the pane's camera starts from (OrbitPose, scene/camera.h), so that
// a default setup read back leaves the default view where it stands.
inline constexpr float default_orbit_azimuth = 0.6108652f;    // 35 degrees
inline constexpr float default_orbit_elevation = 0.4363323f;  // 25 degrees
inline constexpr float default_field_of_view = float(40.0 * 3.14159265358979323846 / 180.0);

// The switches of one light of the scene. Source, name and index (the
// occurrence of that name) are the light's key in the render light table.
struct LightMember {
    uint32_t source = 1;  // 0, 1 or 2
    std::string name;
    int32_t index = 0;
    std::optional<bool> enabled;
    std::optional<bool> casts;  // casts a shadow
};

// One model file that the scene's objects use.
struct SceneSourceEntry {
    std::string path;  // UTF-8
    uint64_t size = 0;
    uint64_t modified = 0;
};
using SceneSource = SceneSourceEntry;

// One object of the scene, as a scene state keeps it.
struct SceneObjectEntry {
    int32_t parent = -1;  // index into the objects, -1 for none
    int32_t src = -1;     // index into the sources, -1 for none
    uint32_t id = 0;      // 0 for none
    std::string name;
    std::string piece;  // piece name
    int32_t piece_index = -1;
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};  // quaternion x, y, z, w
    float scale[3] = {1, 1, 1};
    bool has_origin = false;
    float origin[3] = {0, 0, 0};
    bool hidden = false;
    int32_t carried_bone = -1;  // -1 for none
    float base[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-vector 4 x 4
    bool texture_override = false;
    uint32_t texture_max = 0;
    uint32_t texture_min = 0;
    std::string light;    // placed light key text
    std::string terrain;  // terrain key text
    std::string scatter;  // scatter key text
};

// The pane's special mode, as the scene keeps it (pane.mode): none, object
// mode (a press picks an object) or pose mode (the joints' marks show).
namespace pane_modes {
enum : uint32_t {
    kNone = 0,
    kObject = 1,
    kPose = 2,
};
}  // namespace pane_modes

struct SceneState {
    ThreePointLights rig;  // light.*, gobo.*
    LookSettings look = default_look_settings();
    float mannequin_body[3] = {0.42f, 0.42f, 0.42f};
    float mannequin_joints[3] = {0.21f, 0.21f, 0.21f};
    int32_t rig_preset = -1;  // light.preset, -1 for none
    // On/off overrides of three light groups; unset leaves a group as it is.
    std::optional<bool> rig_lights;      // lights.rig
    std::optional<bool> file_lights;     // lights.file
    std::optional<bool> glowing_lights;  // lights.glowing
    std::vector<LightMember> light_members;
    uint32_t shadowed_lights = 8;  // lights that cast shadows at once
    bool contact_shadows = false;
    uint32_t soft_moving = 0;  // shadow softening while moving
    float env_yaw = 0;
    int32_t env_id = 0;
    float exposure_ev = 0;
    float gamma = 2.2f;
    int32_t tone_operator = 2;
    int32_t tone_channel = 0;
    bool floor_on = false;
    uint32_t floor_material = 0;
    uint64_t floor_user_hash = 0;  // a floor of the user's library, 0 none
    float floor_scale = 0;
    float floor_offset_u = 0;
    float floor_offset_v = 0;
    float floor_rotation = 0;
    float floor_height = 0;
    std::string model;  // scene.model
    int32_t anim_clip = 0;
    int32_t anim_frame = 0;
    bool anim_playing = false;
    bool anim_loop = false;
    bool anim_in_place = false;
    bool anim_skeleton = false;  // skeleton shown
    int32_t variant = -1;  // material variant
    uint32_t pane_mode = 0;  // a pane_modes value
    float edit_translation[3] = {0, 0, 0};
    float edit_rotation[4] = {0, 0, 0, 1};  // quaternion x, y, z, w
    float edit_scale[3] = {1, 1, 1};
    std::vector<SceneSourceEntry> sources;
    std::vector<SceneObjectEntry> objects;
    bool cam_free = false;
    float cam_azimuth = default_orbit_azimuth;
    float cam_elevation = default_orbit_elevation;
    float cam_zoom = 1;
    float cam_pivot[3] = {0, 0, 0};
    float cam_eye[3] = {0, 0, 0};  // free camera
    float cam_yaw = default_orbit_azimuth;
    float cam_pitch = default_orbit_elevation;
    float cam_fov = default_field_of_view;
    uint32_t display_mode = 0;
    uint32_t cam_parallel = 0;   // parallel projection
    uint32_t cam_near_auto = 1;  // automatic near plane
    float cam_near_scale = 1;
    float spin_rate = 0;
    float spin_elevation = 0;
    bool spin_reverse = false;
    uint32_t spin_lighting = 0;
    uint32_t spin_frames = 120;
    uint32_t record_fps = 30;
    uint32_t record_format = 0;
    uint32_t record_size = 0;
    uint32_t record_samples = 1;
    uint32_t capture_scale = 1;
    bool capture_transparent = false;
    bool capture_shadow = true;
    bool capture_large = false;
    uint32_t sprite_directions = 1;
    uint32_t sprite_frames = 8;
    uint32_t sprite_cell = 8;
    bool sprite_poles = false;
    bool sprite_parallel = true;
    bool sprite_transparent = true;
    bool sprite_snap = false;
    uint32_t sprite_maps = 0;
    uint32_t sprite_engines = 0;
    bool sprite_lock = true;
    bool sprite_scene_light = true;
    float sprite_pitch = 26.56505f;  // degrees
    uint32_t sprite_padding = 2;
};

// The number of scalar keys, each written once by write_scene_keys.
inline constexpr size_t scene_scalar_key_count = 207;

// Reads every scalar key into the record: for each key only its first line
// counts; a value that does not read by the key's form (including a real
// that is not finite) leaves its member as it was, and so does an absent
// key. Lines of other keys are ignored here. Then applies the legacy
// shadow key (read_shadow_cast).
void read_scene_keys(const SceneLines& lines, SceneState& state);
// Unless some line has the key "light.shadow_samples": the last line keyed
// "light.shadow_cast" that reads as an int sets the shadow samples to 8
// (nonzero) or 0.
void read_shadow_cast(const SceneLines& lines, SceneState& state);
// Appends the scalar lines, every key in its fixed order whatever its value.
void write_scene_keys(const SceneState& state, SceneLines& lines);

// The scalar keys in written order (for callers that list or check them).
const std::vector<std::string>& scene_scalar_keys();

// What an edit line may give a scalar key: the form's words ("0 or 1", "a
// whole number", "a number", "three numbers", "-1, 0 or 1", "a text") and
// the range each number must lie in: lo to hi, both ends kept, or above lo
// when `above`. `clamps` marks a key whose value the display panel holds to
// its range when it takes it: a value outside is taken at the nearest end
// instead of refused. A whole number's range without a further bound ends
// at its type's.
struct SceneKeyRule {
    std::string_view form;
    bool whole = false;  // the numbers are whole
    bool numbers = true;  // false for a text
    double lo = 0, hi = 0;
    bool above = false;
    bool clamps = false;
};
// The rule of a scalar key; nothing for any other key.
std::optional<SceneKeyRule> scene_key_rule(std::string_view key);

// A value an edit line gives a key, checked by its rule: `value` is what
// the key is to hold (the value as given, without blanks around it, or the
// nearest end of the range when the rule clamps, `taken` then set);
// otherwise `refusal` is "<key> holds a value like <current>: <form> from
// <lo> to <hi>" (or " above <lo>", or the form alone when it has no range).
struct SceneKeyValue {
    bool ok = false;
    bool taken = false;
    std::string value;
    std::string refusal;
};
SceneKeyValue check_scene_key_value(std::string_view key, const SceneKeyRule& rule, std::string_view value,
                                    std::string_view current);
// The form and range of a rule in words, as a refusal names them: "a number
// from 1 to 3", "a whole number from 0", "three numbers each from 0 to 1",
// "a number above 0", "0 or 1".
std::string scene_key_form_text(const SceneKeyRule& rule);

}  // namespace tarnwick::dopus
