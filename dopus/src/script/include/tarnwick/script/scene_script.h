// The scene as data for the script writers (SceneScript), the table of
// unique script variable names by node id (ScriptNames), and the writers:
// value forms and statements shared by both documents, the variable names,
// the terrain arguments, the whole-scene document and the step document.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::script {

// One key of an animation track, as the animation document stores it.
struct Key {
    float time = 0;
    float value = 0;
    uint8_t shape = 1;    // 0 step, 1 linear, 2 bezier, 3 bounce, 4 elastic
    uint8_t tangent = 0;  // 0 auto, 1 plateau, 2 clamped, 3 flat, 4 linear, 5 free
    float in_dt = 0, in_dv = 0, out_dt = 0, out_dv = 0;
    uint8_t ease = 1;  // 0 in, 1 out, 2 inout
    uint8_t role = 0;  // 0 key, 1 breakdown, 2 hold, 3 extreme
};
static_assert(sizeof(Key) == 32);

struct SceneScript {
    struct Node {
        int32_t id = 0;
        int32_t parent = -1;  // index in nodes, -1 for none
        std::string kind = "model";  // model, light, group, piece, terrain, scatter
        std::string name;
        std::string shown_name;
        std::string path;
        bool opens = false;
        int32_t duplicate_of = -1;
        std::string joint;
        std::string light_kind;
        std::string light_spec;
        std::string terrain_key;
        std::string scatter_key;
        std::string piece_name;
        bool piece_name_unique = true;
        bool piece_changed = false;
        float base[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float t[3] = {0, 0, 0};
        float r[4] = {0, 0, 0, 1};
        float s[3] = {1, 1, 1};
        bool hidden = false;
    };
    struct Setting {
        std::string key;
        std::string value;
    };
    struct Layer {
        std::string name;
        bool additive = false;
        float weight = 1;
        bool on = true;
    };
    struct Camera {
        std::string name;
        std::string text;  // eye, aim, lens and projection as statement words
    };
    struct KeyTrack {
        std::string target;
        std::string layer;
        std::vector<Key> keys;
    };

    std::string name;
    bool composed = false;
    std::vector<Node> nodes;
    std::vector<Setting> settings;
    std::vector<Setting> all_settings;
    std::vector<Layer> layers;
    std::string default_camera = "Camera";
    std::vector<Camera> cameras;
    bool looking = false;
    std::string look_camera;
    std::vector<KeyTrack> keys;
    std::string timeline;
    bool timeline_is_default = true;
    std::vector<std::string> motions;
    std::vector<std::string> drivers;
    std::vector<std::string> comments;
};

// Unique script variable names by node id.
struct ScriptNames {
    struct Entry {
        int32_t id = 0;
        std::string name;
    };
    std::vector<Entry> entries;
    std::vector<std::string> used;  // never shrinks
    uint32_t highest_id = 0;
    std::vector<int32_t> group_members;

    std::optional<std::string> name_of(int32_t id) const;
    bool knows(int32_t id) const;
    void add(int32_t id, std::string name);
    void remove(std::span<const int32_t> ids);
    void remove_group_members(std::span<const int32_t> ids);
};

// Value forms.
std::string format_number(float value);  // shortest float text; -0 as 0
std::string format_numbers(const float* values, size_t count);
// `text` between double quotes, a quote or backslash escaped and every
// control byte (which no quoted word can hold) turned into U+FFFD.
std::string quote_text(std::string_view text);
// A name as it goes into a comment line: control bytes turned into U+FFFD,
// so that the comment stays one line.
std::string comment_text(std::string_view text);
// format_number without its zero rule (a negative zero stays "-0").
std::string format_shortest(float value);

// Key tracks.
std::string key_text(const Key& key);
std::string key_list_text(const SceneScript::KeyTrack& track);
std::string key_track_line(const SceneScript::KeyTrack& track);
// Whether every number of the track's keys is finite.
bool track_is_finite(const SceneScript::KeyTrack& track);

// The scatter statement without variable and line feed, or empty when it
// cannot be written; `resolve` names a node id or gives empty.
std::string scatter_statement(std::string_view scatter_key, std::string_view label,
                              const std::function<std::string(uint32_t)>& resolve);
std::string layer_change_lines(const SceneScript::Layer& now, const SceneScript::Layer& before);
// Layer-adding and camera statements; whole-scene mode when `known_layers`
// is empty and `cameras` is the scene's own list.
std::string layers_and_cameras(const SceneScript& scene, std::span<const SceneScript::Layer> known_layers,
                               const std::vector<SceneScript::Camera>& cameras);
// The indices of the non-piece nodes below the node with that id.
std::vector<int32_t> group_descendants(const SceneScript& scene, int32_t group_id);

// Variable names.
std::string make_variable_name(const SceneScript::Node& node, std::vector<std::string>& used);
ScriptNames name_nodes(const SceneScript& scene);
// "#<id>" outside quoted strings replaced by "$<name>" where the table has
// the id.
std::string substitute_node_ids(std::string_view text, const ScriptNames& names);

// The words of "add terrain" after the label, beginning with a blank;
// empty when the key does not read.
std::string terrain_arguments(const std::string& terrain_key);

// The whole-scene document.
std::string write_scene_script(const SceneScript& scene);
// The line and a line feed, then "wait" when it is a motion line.
std::string motion_line(std::string_view line);
// The three angles "turn" writes when they come back to r bit for bit.
std::optional<std::array<float, 3>> turn_angles(const float (&r)[4]);

// The lines that take a scene replayed from `before` to `after`; `names`
// is updated in place. Empty when nothing changed that a line can say.
std::string write_step_script(const SceneScript& before, const SceneScript& after, ScriptNames& names);

}  // namespace tarnwick::script
