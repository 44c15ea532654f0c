// The grammar's own description: the EDIT and READ verb tables and the help
// text that "list grammar" answers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::script {

// The EDIT verbs, in the order the grammar first names them: what a window
// keys its handlers by, so that a verb's word is spelled only in its rows.
enum class EditVerb : uint8_t {
    undo, redo, remove, duplicate, group, ungroup, attach, detach, place, turn, on, lay, select, add, scatter,
    aim, promote, light, key, unkey, time, play, stop, range, layer, drive, camera, frame, autorig, joint, bone,
    motion, actor, rig, open, still, screenshot, record, sprite, save, destination, journal, script, export_,
    paint, template_, run, set, press,
};
inline constexpr size_t edit_verb_count = size_t(EditVerb::press) + 1;

// One form of an EDIT verb; a verb of several forms has a row for each.
struct VerbRow {
    EditVerb id;
    std::string_view verb;
    std::string_view form;
    std::string_view example;
};

// One READ verb.
struct ReadVerbRow {
    std::string_view verb;
    std::string_view form;
    std::string_view example;
};

// The line that opens a script ("twd " and the language version), which the
// writers put first, and the version it names.
inline constexpr std::string_view twd_header_line = "twd 1.0";
inline constexpr std::string_view twd_version = twd_header_line.substr(4);

// One kind that "list" answers, with the words that may follow it (empty,
// "[<page>]" for controls, "x y z" for weights).
struct ListKind {
    std::string_view kind;
    std::string_view more;
};

std::span<const VerbRow> edit_verbs();      // 57 rows
std::span<const ReadVerbRow> read_verbs();  // 4 rows
// The EDIT verb a line's first word names, if it names one.
std::optional<EditVerb> edit_verb_named(std::string_view word);
// The word of an EDIT verb, as its rows spell it.
std::string_view edit_verb_word(EditVerb verb);
// True when `word` is the word of `verb`.
inline bool is_verb_word(std::string_view word, EditVerb verb) { return edit_verb_named(word) == verb; }
// Every kind "list" answers, in the order the grammar names them (21 rows):
// the list verb's form, its usage refusal and the MCP list tool's schema
// are all made from it.
std::span<const ListKind> list_kinds();
// "list objects, boxes, ... or grammar": the refusal of a list of no known
// kind.
const std::string& list_usage_text();
std::string script_grammar_text();

}  // namespace tarnwick::script
