// The "key = value" lines of get answers, and the node lines of full reads
// kept between reads: a node whose keyed fields are what they were when its
// lines were spelled gives the kept lines instead of spelling its numbers
// again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/script/node_refs.h"

namespace tarnwick::dopus {

struct SceneObjectSource;

// A scene value as an answer line carries it: tab, line feed and carriage
// return as two-character escapes; any other control byte, DEL and a space
// first or last as \x and two hex digits.
void append_escaped_value(std::string& out, std::string_view value);
// "key = value\n", the value escaped.
void append_assignment_line(std::string& out, std::string_view key, std::string_view value);

// True when every field script::visit_node_keys reads is the same in both
// (numbers compared by their bits, so a NaN equals itself and -0 is not 0).
bool same_key_inputs(const script::ControlNode& a, const script::ControlNode& b);

// True when every field a light key is spelled from is the same in both,
// numbers compared by their bits.
bool same_light_bits(const PlacedLightSpec& a, const PlacedLightSpec& b);

// What a placed object's row was last found to hold, taken from the object
// itself: while every field of it is bit for bit the same, the node made
// from the object would give the row's lines again, so a walk need not make
// the node (copying and cleaning its names) to find that out. The object's
// own name stands raw: the same raw name gives the same cleaned one.
struct NodeRowSource {
    bool held = false;  // false: the row's lines came from a node handed over some other way
    uint32_t id = 0;
    uint32_t parent = 0;  // the parent's id, 0 for none
    bool hidden = false;
    bool lit = false;
    float t[3] = {};
    float r[4] = {};
    float s[3] = {};
    float base[16] = {};
    PlacedLightSpec light;
    std::string given_name;
};

// Per node row, the node and light record as its lines were spelled and
// those lines. A row may also be held by the changed baselines of callers:
// a held row is replaced, never changed in place, when its node changes.
struct NodeKeyLines {
    struct Kept {
        script::ControlNode from;
        bool lit = false;  // spelled with `light`
        PlacedLightSpec light;
        std::string lines;
        size_t line_count = 0;  // of `lines`
    };
    std::vector<std::shared_ptr<Kept>> rows;  // null: not spelled yet
    // Beside each row, what its placed object held (node_row_unchanged).
    std::vector<NodeRowSource> sources;
    script::NodeKeyBuffers buffers;
    script::ControlNode spelling;  // a node with its light key, while it is spelled
    // Every row's lines one after another, made again only after a row was
    // spelled again or the rows changed in number, and their line count.
    std::string text;
    size_t text_lines = 0;
    bool text_current = false;
    uint64_t text_generation = 0;  // counts the times `text` was made
};
// The rows as they were at one read, for a caller's changed baseline.
using HeldNodeRows = std::vector<std::shared_ptr<const NodeKeyLines::Kept>>;

// Makes row `row` hold the key lines of node `n`, handed over without its
// light key, and of the record that key is spelled from (null for none):
// a row whose node and record are unchanged is kept as it is, any other is
// spelled again. Returns the row's lines.
const std::string& keep_node_key_lines(NodeKeyLines& kept, size_t row, const script::ControlNode& n,
                                       const PlacedLightSpec* light);
// True when both rows were spelled from the same node and light record.
bool same_spelling(const NodeKeyLines::Kept& a, const NodeKeyLines::Kept& b);
// Each key and value of a row, as script::visit_node_keys gives them for
// the node the row was spelled from, appended to `out`.
void append_row_pairs(NodeKeyLines& kept, const NodeKeyLines::Kept& row, std::vector<script::KeyValue>& out);
// Drops the rows from `count` on (the list became shorter).
void keep_node_rows(NodeKeyLines& kept, size_t count);
// True when row `row` was last kept through note_node_row_source from an
// object whose keyed fields, light record, given name and parent's id
// (`parent_id`) are bit for bit what `object` holds now: its lines then
// stand as they are.
bool node_row_unchanged(const NodeKeyLines& kept, size_t row, const SceneObjectSource& object, uint32_t parent_id);
// Notes what `object` holds for row `row`, whose lines keep_node_key_lines
// has just made hold the object's node.
void note_node_row_source(NodeKeyLines& kept, size_t row, const SceneObjectSource& object, uint32_t parent_id);
// Every row's lines in row order (kept.text, made again when it is not
// current), with their line count in `lines`.
const std::string& node_rows_text(NodeKeyLines& kept, size_t& lines);

// True when `pattern` matches every node key: only stars after a start
// that begins "obj." (or is empty).
bool matches_every_node_key(std::string_view pattern);

}  // namespace tarnwick::dopus
