// The records of a viewer window's scene composition beside the composed
// objects themselves (SceneObjectSource, scene/objects): the placement of a
// model being added, the options of an open and the one open parked until
// the window is ready, a request handed to the host, a composed object as
// the control language sees it, a scene tree row, what reading a scene file
// gives, and the identity and node walk of a composed object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/scene_state/scene_state.h"

namespace tarnwick::dopus {

// The placement that goes with one model added to the scene ("add model
// <path> [as <name>] [at x y z]").
struct PendingAdd {
    std::string name;  // "as <name>", empty for none
    bool at = false;   // a position was given
    Vec3 position{0, 0, 0};
    uint64_t job = 0;  // the control job that asked for the add, 0 for none
};

// The options of one open of a file into the window.
struct OpenOptions {
    // The six flag bytes of the open, carried unchanged into the open that
    // waits for its decode.
    bool options[6] = {false, true, true, true, false, false};
    // The decode renders the model's first frame with it (false: the pane
    // asks for its frame once the model is shown).
    bool first_frame = true;
    // What is shown stays until the decoded file replaces it: an open whose
    // decode fails leaves the pane, its scene and its revision as they were.
    bool keep_shown = false;
    // Runs when the open ends, with whether it succeeded. Copying clones it;
    // moving leaves the source without one.
    std::function<void(bool)> then;

    OpenOptions() = default;
    OpenOptions(const OpenOptions&) = default;
    OpenOptions& operator=(const OpenOptions&) = default;
    OpenOptions(OpenOptions&& other) noexcept;
    OpenOptions& operator=(OpenOptions&& other) noexcept;
};

// An open that arrived before the window was ready (one at most).
struct ParkedOpen {
    std::wstring path;
    OpenOptions options;
    uint64_t value = 0;  // 0 when parked by open_file

    ParkedOpen() = default;
    ParkedOpen(const ParkedOpen&) = delete;
    ParkedOpen& operator=(const ParkedOpen&) = delete;
    ParkedOpen(ParkedOpen&&) noexcept = default;
    ParkedOpen& operator=(ParkedOpen&&) noexcept = default;
};

// Parks an open while the window is not ready: false, and nothing changed,
// for an empty path; otherwise the open already parked (if any) is ended
// first by running its continuation with false, and the path with a copy of
// the options becomes the parked open.
bool park_open(std::optional<ParkedOpen>& parked, std::wstring path, const OpenOptions& options);

// A request the window hands to the host on a job thread (answered with
// message 0x14FC).
struct HostChoice {
    uint8_t kind = 1;  // 0 the host's character library, 1 add a model, 2 open a scene
    uint8_t answer = 0;
    std::wstring first_text;   // passed with kinds 1 and 2
    std::wstring second_text;  // passed with every kind
    std::wstring third_text;
    std::vector<std::wstring> list;
};

// One composed object as the control language lists and addresses it.
struct ControlNode {
    int32_t id = 0;
    int32_t parent = 0;      // the parent object's id
    std::string name;        // the given name, else the object's own
    std::string given_name;
    std::string_view kind = "model";
    std::string path;        // the source path, UTF-8
    Vec3 translation{0, 0, 0};
    Vec4 rotation{0, 0, 0, 1};
    Vec3 scale{1, 1, 1};
    Mat4 world;              // the placement composed from the base and the parent chain
    bool hidden = false;
    std::string light;       // light specification key of a generated light
    std::string terrain;     // terrain specification key
    std::string scatter;     // scatter specification key
};

// One row of the scene tree card.
struct TreeRow {
    std::wstring key;    // stable key of the row
    std::wstring label;
    int32_t object = -1;  // the object the row shows
    int32_t depth = 0;
    bool expandable[2] = {false, false};  // has children, is a group
    bool hidden = false;
    int32_t children = 0;
    int32_t values[3] = {0, 0, 0};
    int32_t value = -1;
    // The last marks a row whose object can be removed.
    bool flags[8] = {false, false, false, true, false, true, false, false};
    // The second holds "Remove from the scene" when the object can be removed.
    std::wstring texts[4];
};

// The object's identity within a composition: source path, "|", piece,
// "|", name, "|g" for a group, then "|#" and the id. The history compares
// object sets by these.
std::wstring object_identity(const SceneObjectSource& object);

// The nodes of the composed scene (of `node_count` nodes) that object
// `index` occupies, appended in walk order: nothing for an index out of the
// list or a hidden object; a group walks its members (objects whose parent
// it is, nested groups included) in object order; any other object takes
// its row (object_row) and one node when it shows a piece, else the nodes
// composition makes of its model (model_row_count), each still inside the
// node list.
void collect_object_nodes(std::span<const SceneObjectSource> objects, uint64_t node_count, int64_t index,
                          std::vector<uint64_t>& out);
// The same with the list's row table built once by the caller (row_table of
// the same list), for callers that walk many objects.
void collect_object_nodes(std::span<const SceneObjectSource> objects, const RowTable& table, uint64_t node_count,
                          int64_t index, std::vector<uint64_t>& out);

// A run of consecutive node indices.
struct NodeRange {
    uint64_t first = 0;
    uint64_t count = 0;
    bool operator==(const NodeRange&) const = default;
};

// The ranges an object acts on: its nodes sorted, repeats dropped, and runs
// of consecutive indices packed into at most `node_range_limit` ranges.
// `complete` is false when the nodes needed more ranges (the ranges then
// cover the lowest runs only).
inline constexpr size_t node_range_limit = 8;
struct NodeRanges {
    std::vector<NodeRange> ranges;
    bool complete = true;
};
NodeRanges object_node_ranges(std::span<const SceneObjectSource> objects, uint64_t node_count, int64_t index);

}  // namespace tarnwick::dopus
