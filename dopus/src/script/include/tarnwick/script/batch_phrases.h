// One plain sentence per statement of an applied Edit batch, or per refusal
// of a refused one, for the activity record.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/script/controls.h"
#include "tarnwick/script/edit_line.h"
#include "tarnwick/script/node_refs.h"
#include "tarnwick/script/script_text.h"

namespace tarnwick::script {

struct PhraseLine {
    std::string phrase;
    std::string line;  // the statement it phrases, the whole batch, or empty
    bool refused = false;
};

// A batch's lines, each read once as an edit line.
struct BatchLines {
    std::vector<Line> lines;
    std::vector<EditLine> edits;  // one per line
    std::vector<uint8_t> read;    // 1 where the line parsed
    // A key or a node line is phrased by its value before and after the
    // batch; without one, the values are never looked at.
    bool phrases_values = false;
};
BatchLines read_batch_lines(std::string_view text);

// Never fails; a line it cannot read is skipped.
std::vector<PhraseLine> phrase_batch(std::string_view text, bool applied, std::string_view answer,
                                     std::span<const KeyValue> before, std::span<const ControlNode> nodes,
                                     std::span<const KeyValue> after, std::span<const ControlDesc> controls);
// The same with `text`'s lines already read by read_batch_lines; `before` and
// `after` are read only when `batch.phrases_values`.
std::vector<PhraseLine> phrase_batch(const BatchLines& batch, std::string_view text, bool applied,
                                     std::string_view answer, std::span<const KeyValue> before,
                                     std::span<const ControlNode> nodes, std::span<const KeyValue> after,
                                     std::span<const ControlDesc> controls);
// A node word as a person reads it: the node's display name, its reference
// text when it does not resolve, or the word itself.
std::string node_label(std::span<const ControlNode> nodes, std::string_view word);
// The part after the last "/" or "\".
std::string path_leaf(std::string_view word);
// The bone of the next "filled <bone>:" note from `position` on; empty when
// none (the position then stays).
std::string fill_note_bone(std::string_view answer, size_t& position);

}  // namespace tarnwick::script
