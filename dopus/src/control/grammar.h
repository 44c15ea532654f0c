// The grammar's own description: the EDIT and READ verb tables and the help
// text that "list grammar" answers.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnwick::dopus::control {

struct VerbRow {
    std::string_view verb;
    std::string_view form;
    std::string_view example;
};

// The language version a script header names.
inline constexpr std::string_view twd_version = "1.0";

std::span<const VerbRow> edit_verbs();  // 57 rows
std::span<const VerbRow> read_verbs();  // 4 rows
std::string script_grammar_text();

}  // namespace tarnwick::dopus::control
