// The edit batch of a viewer window: every line of an apply body checked
// against the scene before anything changes, then applied whole as one
// undo step, or refused whole with one "line N: reason" per fault. Key
// lines set scene keys, node lines set a node's leaf, control lines set or
// press a card control, verb lines act on nodes. UI thread only.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/panels/display/light_rows.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/rig/fit/guide_joints.h"
#include "tarnwick/scene/animation_curves.h"
#include "tarnwick/scene/terrain.h"
#include "tarnwick/scene/timeline_clock.h"
#include "tarnwick/script/controls.h"
#include "tarnwick/script/edit_line.h"
#include "tarnwick/script/node_refs.h"
#include "viewer_window/anim/key_targets.h"
#include "viewer_window/capture/export_requests.h"

namespace tarnwick::dopus {

struct ViewerState;

// The arguments of one verb line, filled by its check and read by its
// applier.
struct VerbPlan {
    std::vector<uint32_t> nodes;  // the nodes the line names, in the order its applier needs
    int32_t joint = -1;           // the joint of the target that "attach" follows
    std::string name;             // the name after "as"
    bool has_point = false;
    std::array<float, 3> point{0, 0, 0};  // "place"'s point; "turn"'s degrees about X, Y and Z
    ExportPlan file;                      // what a file-writing line writes
    std::wstring path;                    // the file of "open" and "add model"
    bool replace = false;                 // "open ... replace"
    int32_t light_kind = 0;               // "add light": 0 point, 1 spot, 2 sun, 3 area
    bool has_aim = false;                 // the light aims at a node or a point
    uint32_t aim_node = 0;                // the node aimed at, 0 for a point
    std::array<float, 3> aim_point{0, 0, 0};
    bool switch_on = false, switch_set = false;  // "light ... on|off"
    bool shadow_on = false, shadow_set = false;  // "light ... shadow on|off"
    // "light" naming a row of the light list (the rig's, the file's or a
    // glowing light) rather than a placed light's node.
    bool has_light_row = false;
    LightRef light_row;
    // "drive light.<n>": the rig light's driving object (a scene object's
    // index, -1 for none), near and far in model radii, and the intensities
    // there; the light is `index`.
    int32_t drive_object = -1;
    float drive_near = 1, drive_far = 4, drive_at_near = 4, drive_at_far = 0;
    // "autorig": the shape fit, the guide joints placed and the landmarks.
    bool fit_shape = false;
    AutorigGuides guides;
    std::vector<Vec3> landmarks;
    // "key" and "unkey": the channel, the keys (an unkey's one time) and
    // whether every key of the channel goes.
    KeyTarget key_target;
    std::vector<CurveKey> keys;
    bool all_keys = false;
    // The clock and the timeline: "time" and "camera set ... at" seconds,
    // "range"'s settings, "layer"'s word, name, additive flag and weight.
    bool has_time = false;
    float time = 0;
    TimelineSettings timeline;
    std::string action;  // also the word of "joint", "bone" and "rig"
    std::string layer;
    bool flag = false;   // "layer add ... additive", "camera add ... unkeyed", "joint ... alone", "rig rigid on"
    float amount = 0;    // a layer's weight; a bone's reach or falloff
    // "camera": the sub-verb, the camera (-2 the cut row's, -1 the pane's
    // own view), the eye, the aim (aim_node and aim_point above), the node
    // followed, the lens and the projection.
    std::string camera_verb;
    int32_t camera = -1;
    // In: the cameras the batch's earlier "camera add" lines add, which a
    // later line may name. Out: the line names one of them, found again by
    // its name when the line is applied.
    std::vector<std::string> batch_cameras;
    bool camera_later = false;
    bool has_eye = false;
    std::array<float, 3> eye{0, 0, 0};
    bool has_camera_aim = false;
    uint32_t follow_node = 0;
    bool has_lens = false;
    float lens = 0;
    bool has_projection = false;
    int32_t parallel = 0;
    // The bone a rig line names; a character's bone range; "actor"'s clock.
    int32_t index = -1;
    int32_t character = -1, character_extent = 0;
    int32_t clip = -1;
    bool clip_set = false, start_set = false, speed_set = false, loop_set = false;
    float start = 0, speed = 1;
    bool loop = true;
    // "add terrain": the terrain its words make (with the scene's up axis).
    bool is_terrain = false;
    TerrainSpec terrain;
    // "scatter": the model copied, the terrain stood on (0 for none), the
    // copies, the area without a terrain, the seed, the turn range in
    // degrees, the scale range and whether the scene is Z-up.
    uint32_t scatter_source = 0;
    uint32_t scatter_terrain = 0;
    uint32_t scatter_count = 100;
    std::array<float, 2> scatter_size{10, 10};
    uint64_t scatter_seed = 1;
    std::array<float, 2> scatter_turn{0, 360};
    std::array<float, 2> scatter_scale{1, 1};
    bool scatter_z_up = false;
};

// What node lines ask of the batch once they are applied.
struct NodeLineEffects {
    bool pose = false;       // the objects are posed again
    bool recompose = false;  // the scene is composed again
};

// Runs one batch (an apply call's body) and answers it. With `caller`, the
// call the batch answers, an edit that runs too long for the caller's wait
// is put back whole: once nine tenths of the wait have passed between two
// lines the answer is InternalError with kBatchTooLong's text, and when the
// call was given up before the edit is committed (`ControlCall::hold`
// fails) the answer is one nobody reads. Either way nothing is changed.
platform::ControlAnswer control_edit(ViewerState& state, HWND window, const platform::ControlRequest& request,
                                     platform::ControlCall* caller = nullptr);
// A dry run's answer: "would apply N lines", then, for a verb that takes the
// whole batch, what it would have done. Nothing was changed.
platform::ControlAnswer would_apply_answer(size_t lines, std::string_view what = {});
// The answer of a batch put back for its caller's wait.
inline constexpr char kBatchTooLong[] = "the batch could not be applied within the caller's wait; nothing was changed";

// Exactly `count` words, each wholly a finite decimal number that a 32-bit
// float holds.
bool parse_numbers(std::string_view text, size_t count, float* out);

// The node's refusal of the line's value, empty when it is sound.
std::string check_node_leaf(const script::EditLine& line, const script::ControlNode& node);
// Applies a checked leaf (not "id") to the object it names.
void apply_node_leaf(struct SceneObjectSource& object, const script::EditLine& line, NodeLineEffects& effects);
// After object `index` took a new id: keeps the objects in id order with
// parents first (and `kept` in step), the picked object's index following;
// true when the order changed.
bool reorder_after_renumber(std::vector<struct SceneObjectSource>& objects, int32_t& picked_object, size_t index,
                            std::vector<struct SceneObjectSource>& kept);

// Exactly `count` words from `from` on, each a finite number (see
// parse_numbers); false when fewer are there or one does not read.
bool take_numbers(const std::vector<std::string>& words, size_t from, size_t count, float* out);
// A point of an edit line: the three words after word `index` read as
// exactly three numbers (take_numbers); on success `point` holds them and
// `index` moves on by four, past the point. False, and nothing moved, with
// fewer than three words left or a word that is not wholly a finite number.
bool read_point_words(const std::vector<std::string>& words, size_t& index, std::array<float, 3>& point);

// One refusal of a batch: "line <n>: <message>" and a newline appended to
// `errors`, and one more counted.
void note_line_error(std::string& errors, uint32_t& count, int32_t line, std::string_view message);

// The options "as <name>" and "at x y z" from word `from` on, in any order,
// into `plan.name`, `plan.has_point` and `plan.point`; false at a word that
// is neither.
bool read_name_and_point(const std::vector<std::string>& words, size_t from, VerbPlan& plan);

// A word that names one node: its id, or false with the refusal.
bool word_as_node(std::span<const script::ControlNode> nodes, std::string_view word, uint32_t& id,
                  std::string& refusal);
// The check of one verb line: empty with `plan` filled, else the refusal.
std::string plan_edit_line(const ViewerState& state, const script::EditLine& line,
                           std::span<const script::ControlNode> nodes, VerbPlan& plan);
// "+ #<id> <name>" of object `index`, the line of a node a verb made.
void write_made_line(const ViewerState& state, int32_t index, std::string& body);
// Applies a checked verb line; notes and made lines go to `body`.
void apply_scene_edit(ViewerState& state, HWND window, const script::EditLine& line, const VerbPlan& plan,
                      std::string& body);

// The display panel's card controls as the control grammar names them.
std::vector<script::ControlDesc> control_pages(const ViewerState& state);
// Sets or presses one checked control; true when the press asked the
// shell to open a file or a browser.
bool apply_control_line(ViewerState& state, HWND window, const script::ControlDesc& control,
                        const script::EditLine& line);

}  // namespace tarnwick::dopus
