// The grammar's own description: the EDIT and READ verb tables and the help
// text that "list grammar" answers.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnwick::script {

struct VerbRow {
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

std::span<const VerbRow> edit_verbs();  // 57 rows
std::span<const VerbRow> read_verbs();  // 4 rows
// Every kind "list" answers, in the order the grammar names them (21 rows):
// the list verb's form, its usage refusal and the MCP list tool's schema
// are all made from it.
std::span<const ListKind> list_kinds();
// "list objects, boxes, ... or grammar": the refusal of a list of no known
// kind.
const std::string& list_usage_text();
std::string script_grammar_text();

}  // namespace tarnwick::script
