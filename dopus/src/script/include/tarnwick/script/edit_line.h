// One line of an Edit: a scene key set, a node leaf set, a verb statement or
// a card control set or press; the key aliases and the keys that cannot be
// set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/script/controls.h"
#include "tarnwick/script/node_refs.h"
#include "tarnwick/script/script_text.h"

namespace tarnwick::script {

enum class EditLineKind : int32_t { key = 0, node = 1, verb = 2, control = 3 };

struct EditLine {
    int32_t line = 0;
    EditLineKind kind = EditLineKind::verb;
    std::string key;  // the scene key, or the node leaf
    NodeRef node;
    std::string value;
    std::vector<std::string> words;  // a verb statement's words, the verb first
    ControlPath path;
    bool press = false;
    std::string text;  // the line as written
};

// True when the line has one of the four forms; false with a control error
// message. The record always gets the line number and text.
bool parse_edit_line(const Line& line, EditLine& out, std::string& error);
bool is_edit_verb(std::string_view word);
bool is_node_leaf(std::string_view word);
// The eleven leaves in order.
std::span<const std::string_view> node_leaves();
// "env" -> "env.id", "floor.user" -> "floor.user_hash", "variant" ->
// "scene.variant", "display" -> "scene.display_mode"; others unchanged.
std::string_view canonical_key(std::string_view key);
std::optional<std::string_view> read_only_key_reason(std::string_view key);

}  // namespace tarnwick::script
